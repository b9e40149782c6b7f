#pragma once

// The recovery of one journal, for RecoverInterruptedInstalls.
#include "updater/Journal.h"
#include "updater/Recovery.h"
#include "updater/SafePath.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace pgm::updater {

// The folders a recovery works in, opened once by the caller.
struct RecoveryRoots
{
    PathParts programParts;
    int programFd = -1;
    PathParts tempParts; // the temp folder given, also when it is not used
    int tempFd = -1;     // -1: no source or information file there is ours to touch
};

class JournalRecovery
{
public:
    // The journal is `journalName` in the folder `journalFolderFd`, at
    // `journalPath`; `legacy` when an older updater left it in the temp folder.
    JournalRecovery(const RecoveryRoots& roots, int journalFolderFd, std::string journalName,
                    std::string journalPath, bool legacy, const RecoveryHooks& hooks,
                    std::size_t& changes)
        : roots_(roots), journalFolderFd_(journalFolderFd), journalName_(std::move(journalName)),
          journalPath_(std::move(journalPath)), legacy_(legacy), hooks_(hooks), changes_(changes)
    {}

    // Checks the journal, then finishes or rolls back its install, marks its
    // information file and removes the journal.
    RecoveredInstall Run(const Journal& journal);

private:
    struct Place
    {
        const JournalFile* file = nullptr;
        std::shared_ptr<Folder> folder; // null when the folder is gone
        std::string sourceName;
        std::shared_ptr<Folder> sourceFolder; // null when the source is not ours to remove
    };

    Outcome Check(const Journal& journal);
    Outcome Reach(const std::shared_ptr<Folder>& root, const PathParts& rootParts,
                  const PathParts& parts, std::size_t depth, std::shared_ptr<Folder>& folder);
    Outcome Open(const Journal& journal);
    Outcome Finish();
    Outcome RollBack(JournalState state);
    void RemoveSourcesAndFolders(const Journal& journal, bool rolledBack);
    void SyncAll();
    Outcome MarkInfo(const Journal& journal, RecoveredInstall& result);
    void Changed()
    {
        if (hooks_.afterChange)
            hooks_.afterChange(changes_++);
    }

    const RecoveryRoots& roots_;
    const int journalFolderFd_;
    const std::string journalName_;
    const std::string journalPath_;
    const bool legacy_;
    const RecoveryHooks& hooks_;
    std::size_t& changes_;
    PathParts infoParts_;
    FolderWalker walker_;
    std::shared_ptr<Folder> programRoot_;
    std::shared_ptr<Folder> tempRoot_;
    std::vector<Place> places_;
    std::vector<std::shared_ptr<Folder>> touched_;
};

} // namespace pgm::updater
