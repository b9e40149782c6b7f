#pragma once

#include "updater/Installer.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace pgm::updater {

// The command line the program starts the updater with, as an argument vector:
//   <program path> <install info file> <mode 0|1> <launch 0|1> <close 0|1>
//   +<launch argument> +<setup argument>
struct UpdaterArguments
{
    std::string programPath;
    std::string infoFile;
    bool externalSetup = false; // mode 1: run a setup program instead of copying files
    bool launch = false;        // start the program afterwards
    bool waitForClose = false;  // wait until the program has ended
    std::string launchArgument;
    std::string setupArgument;
};

enum ExitCode
{
    ExitInstalled = 0,
    ExitFailed = 1,
    ExitUsage = 2,
};

// The second form, which the program runs at its start:
//   --recover <program path> <temp folder>
// undoes or finishes any install that was cut off (RecoverInterruptedInstalls)
// and says on standard output, one line each, what it did:
//   finished <version>   an install had made every rename durable; completed
//   restored <version>   the old files were put back (also for an install
//                        handed over that never began)
//   leftovers <count>    files an older updater left without a journal, removed
//   busy                 another updater works in the program folder; nothing
//                        was done
// <version> is the version the install brought (may be empty), control
// characters replaced by '?'. Nothing to do: no output. Exit 0 when all was
// recovered or nothing was cut off (or busy), 1 when a journal was refused or
// could not be recovered (one line each on standard error, and the journal is
// left as it is), 2 for wrong arguments.

// Parses the arguments after the updater's own name; false on a wrong
// number of them or a mode or flag other than "0" or "1".
bool ParseArguments(const std::vector<std::string>& arguments, UpdaterArguments& parsed);

// The whole run, holding the program folder's lock: the recovery of an install
// that was cut off, the plan and its checks, the journal in the program folder
// (its appearance tells the program that it may end), waiting, the install,
// the mark in the install information file ("Completed", or "Failed: " and
// the reason), the removal of the journal and the restart. A failure before
// the journal only marks. Without arguments it prints what it is; wrong ones
// get a usage line.
int RunUpdater(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
               const InstallHooks& hooks = {});

} // namespace pgm::updater
