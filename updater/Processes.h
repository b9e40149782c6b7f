#pragma once

#include "updater/Outcome.h"

#include <chrono>
#include <string>

namespace pgm::updater {

// Waits until the program has ended: while it runs, opening its file for
// writing fails with ETXTBSY. Any other failure cannot change by waiting and
// ends the wait as a failure. The file is opened without truncation and never
// written.
Outcome WaitForProgramEnd(const std::string& programPath,
                          std::chrono::milliseconds poll = std::chrono::milliseconds(100));

// Runs the setup program in a session of its own with `argument` as its one
// argument (none when empty) and waits for it; success is exit status 0. The
// setup must be a regular file below `tempFolder`, reached without links.
Outcome RunSetup(const std::string& tempFolder, const std::string& setupPath,
                 const std::string& argument);

// Starts the program in a session of its own with `argument` as its one
// argument (none when empty), its standard streams on /dev/null, and does
// not wait for it.
Outcome LaunchDetached(const std::string& programPath, const std::string& argument);

} // namespace pgm::updater
