#pragma once

#include "clean/Texts.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

namespace pgm::clean {

// Exit statuses of purgomat-clean.
enum ExitStatus : int
{
    ExitDone = 0,        // everything removed, or nothing to do
    ExitSomeFailed = 1,  // some removals failed, or the run ended early
    ExitBadUsage = 2,    // bad usage or settings that cannot be read
    ExitLockBusy = 3,    // another run of this account is in progress
    ExitSignalBase = 128 // + the signal that ended the run
};

// What the command takes from its process.
struct CommandEnvironment
{
    QString defaultDataFolder; // the account's data folder
    QString version;
    Language language = Language::English;
    bool terminal = false; // standard output is a terminal: progress, quoted paths
    // The signal (SIGINT, SIGTERM, SIGHUP) that asked the process to end, or 0. Asked
    // between two folders and two files.
    std::function<int()> pendingSignal;
    // The clock ages are judged by, in nanoseconds since the epoch; the
    // system's when empty.
    std::function<std::int64_t()> clock;
};

// Runs purgomat-clean with the arguments after the program name; outcome
// lines, the progress and the summary go to `out`, problems to `err`.
// Returns the exit status.
int RunCommand(const std::vector<QByteArray>& args, const CommandEnvironment& environment,
               std::FILE* out, std::FILE* err);

} // namespace pgm::clean
