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
// and prints nothing unless that fails: exit 0 when nothing was cut off or
// all was recovered, 1 when a recovery failed, 2 for wrong arguments.

// Parses the arguments after the updater's own name; false on a wrong
// number of them or a mode or flag other than "0" or "1".
bool ParseArguments(const std::vector<std::string>& arguments, UpdaterArguments& parsed);

// The whole run: the recovery of an install that was cut off, waiting, the install, the mark in the
// install information file ("Completed", or "Failed: " and the reason), and the restart. Without
// arguments it prints what it is; wrong ones get a usage line.
int RunUpdater(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
               const InstallHooks& hooks = {});

} // namespace pgm::updater
