#pragma once

#include "updater/Outcome.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pgm::updater {

// The mark a recovery that put the old files back leaves in the install
// information file.
inline constexpr std::string_view InterruptedMark =
    "Failed: the install was interrupted; the previous version was restored";

// What became of one install that was cut off.
struct RecoveredInstall
{
    std::string journal;
    std::string infoFile;
    bool finished = false; // completed, rather than rolled back
    // The install information file is still the one the install started
    // from (and so carries its mark), not a newer one written since.
    bool ownInfo = false;
    Outcome outcome;
};

struct RecoveryReport
{
    Outcome outcome; // fails when one of the journals could not be recovered
    std::vector<RecoveredInstall> installs;
};

// Lets a test cut a recovery off after each change it makes.
struct RecoveryHooks
{
    std::function<void(std::size_t change)> afterChange;
};

// Held by an updater at work in a temp folder from its recovery to the
// removal of its own journal, so that a recovery started meanwhile (the
// program's own, at its start) never takes a live install for one that was
// cut off. The system drops it when the updater dies.
class TempFolderLock
{
public:
    // `busy` when another process holds it; a missing folder holds nothing
    // and needs no lock.
    Outcome Take(const std::string& tempFolder, bool& busy);

private:
    Fd fd_;
};

// Finds every install journal in `tempFolder` and, for each, finishes the
// install when the journal says every rename was durable and otherwise puts
// the old files back. Then it removes the sources, appends the mark to the
// install information file (when it still is that install's and has none)
// and removes the journal last. A journal that names folders other than
// these two, names that the install never plans, or a path outside the
// folders is refused and left as it is, and so is the tree. Running it again
// after it was cut off ends in the same state. The caller holds the
// TempFolderLock.
RecoveryReport RecoverInterruptedInstalls(const std::string& tempFolder,
                                          const std::string& programFolder,
                                          const RecoveryHooks& hooks = {});

} // namespace pgm::updater
