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
    std::string journal;   // where its journal was
    std::string infoFile;  // its install information file; empty when unknown
    std::string version;   // the version it installed; empty when unknown
    bool finished = false; // completed, rather than rolled back
    // The tree is the old or the new one and the journal is gone: this
    // install is told about exactly once.
    bool recovered = false;
    // The journal was not obeyed and nothing was changed (`outcome` says why);
    // otherwise a failed `outcome` means that the recovery began and failed.
    bool refused = false;
    // The install information file is still the one the install started
    // from (and so carries its mark), not a newer one written since.
    bool ownInfo = false;
    Outcome outcome;
};

// The sentence for an install whose `outcome` failed: "refused the install
// journal <path>: <why>" or "could not recover the install journal <path>:
// <why>".
std::string FailureText(const RecoveredInstall& install);

struct RecoveryReport
{
    // Fails when a journal was refused or could not be recovered, with their
    // FailureTexts.
    Outcome outcome;
    // The program folder's journal first, then older updaters' journals in the
    // temp folder.
    std::vector<RecoveredInstall> installs;
    std::size_t leftovers = 0; // temporary and backup files no journal named
    // Why a temp folder that is there was not used; empty when it was used
    // or is missing.
    std::string tempFolderNote;
};

// Lets a test cut a recovery off after each change it makes.
struct RecoveryHooks
{
    std::function<void(std::size_t change)> afterChange;
};

enum class TempFolderUse
{
    IfOwn, // when it is a folder of the effective user, not a link
    Never, // an older updater holds its lock and may be at work
};

// Recovers every install cut off in `programFolder`: first its journal
// (JournalPath), then the journals older updaters left in `tempFolder`.
// Each install is finished when its journal says that every rename was
// durable, and otherwise its old files are put back. Then its sources are
// removed and the mark appended to its install information file (when it
// still is that install's and has none), and its journal is removed last.
//
// A journal is obeyed only when it is the user's own (LoadJournal) and stays
// within the bounds an install keeps: it names this program folder, every
// folder and target below it and outside the temp folder, and only the
// temporary and backup names an install plans. Otherwise it is refused and
// left as it is, and so is the tree. Sources are removed and information
// files marked only within `tempFolder`, and only when that is the user's
// own folder; an empty one, a missing one or TempFolderUse::Never use none.
//
// When no journal was refused or failed, temporary and backup files that no
// journal names are removed from the program folder and its subfolders
// (Leftovers.h): an older updater whose journal was lost with the temp folder
// left them. Running it again after it was cut off ends in the same state.
// The caller holds the ProgramFolderLock (and the TempFolderLock, see
// FolderLock.h).
RecoveryReport RecoverInterruptedInstalls(const std::string& tempFolder,
                                          const std::string& programFolder,
                                          const RecoveryHooks& hooks = {},
                                          TempFolderUse use = TempFolderUse::IfOwn);

} // namespace pgm::updater
