#pragma once

#include "updater/Outcome.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace pgm::updater {

struct InstallPlace
{
    std::string programFolder; // folder of the program file
    std::string tempFolder;    // folder of the install information file
    std::string infoFile;      // the install information file itself
};

// The points an install passes; a test can cut the install off at each.
enum class InstallStep
{
    AfterJournal,    // the journal is durable; nothing else changed yet
    Waited,          // the program has ended; nothing else changed yet
    BeforeTemporary, // file `index`
    AfterTemporary,
    Swapping, // the journal says that renames may follow
    BeforeBackup,
    AfterBackup,
    BeforeRename,
    AfterRename,
    BeforeFinish,
    Done,         // the journal says that every rename is durable
    AfterRemoval, // a backup or source is gone (`index` counts them)
    AfterMark,    // the caller marked the install information file
};

struct InstallHooks
{
    // Lets a test make the step that puts file `index` in place fail with an
    // error number (0: no failure).
    std::function<int(std::size_t index)> beforeReplace;
    std::function<void(InstallStep step, std::size_t index)> step;
};

// Puts the new files in place, all or nothing. `pathLines` are pairs of a
// source path and a target path. Every source is a regular file below the temp
// folder, every target lies below the program folder and outside the temp
// folder, and no link is followed on the way to either. When any step fails,
// the program folder is left as it was: replaced files are put back, new
// files, temporary files and created folders removed. On success the replaced
// files and the sources are removed.
//
// Once every file is checked and planned, and before the first change, it
// writes a journal (JournalPath(place.programFolder)) from which
// RecoverInterruptedInstalls undoes or finishes an install that was cut off;
// also for an empty list, so that the journal always tells the program that
// its updater runs. Only then does it call `beforeChanges` (the wait for the
// program to end); a failure there ends the install with nothing changed.
// `journaled` says whether it created the journal. The journal is left in
// place: the caller removes it once it has marked the install information
// file with the outcome.
Outcome InstallFiles(const InstallPlace& place, const std::vector<std::string>& pathLines,
                     bool& journaled, const InstallHooks& hooks = {},
                     const std::function<Outcome()>& beforeChanges = {});

// The mode a file gets: a replaced file keeps its permission bits; a new one
// gets 0644, with the execute bits when it starts as a program does ("\x7fELF"
// or "#!"), both less `umask`.
unsigned NewFileMode(bool existed, unsigned oldMode, const std::string& head, unsigned umask);

} // namespace pgm::updater
