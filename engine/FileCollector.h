#pragma once

#include "engine/CollectedFiles.h"
#include "engine/Conditions.h"

#include <QByteArray>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <unordered_set>

namespace pgm::engine {

struct FolderIdHash
{
    std::size_t operator()(const platform::FolderId& id) const noexcept
    {
        return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(id.ino) * 0x9E3779B97F4A7C15u ^
                                          static_cast<std::uint64_t>(id.dev));
    }
};
// Folders by device and inode.
using WalkedFolders = std::unordered_set<platform::FolderId, FolderIdHash>;

// What a walk obeys besides the filters, and what it records.
struct CollectOptions
{
    // Exception folders are not entered (nor is a watched folder that lies
    // in one), and entries that an exception pattern, the minimum age or the
    // minimum size keeps are not collected. Null: no conditions.
    const Conditions* conditions = nullptr;
    // Record every collected entry's size and change time (CollectedFiles::
    // Measured), also when no condition needs them: what a preview shows.
    bool measure = false;
    // The clock ages are taken against, in nanoseconds since the epoch;
    // NowNs when empty.
    std::function<std::int64_t()> clock;
    // Threads that open and list folders beside the walk's own thread; the
    // table is the one the walk makes alone. 0: the walk lists every folder
    // itself; below 0: DefaultListingThreads().
    int listingThreads = -1;
    // Folders that earlier walks of the same run took in, with all that lies
    // below them: not entered again (a watched folder among them yields
    // nothing), so that nested or repeated watched folders yield each entry
    // once. Null or empty: none.
    const WalkedFolders* walkedBefore = nullptr;
};

// Collects every entry under `folder` (the folder and all of its subfolders)
// that the mask of one of `filters` matches, replacing what `files` held.
// Folders are never collected, whatever their name: they are walked.
// Order: depth-first, a folder before its subfolders; within a folder grouped
// by term in the order of `filters`, each group in listing order; a name
// that several terms match is collected once, in the group of the first.
// Subfolders whose name begins with a dot are not entered, nor are links to
// folders; "." and ".." are never collected. A folder that cannot be read adds
// nothing. The watched folder is entered even when it is a link (the user
// chose it); every subfolder is entered through its parent without following
// a link, and `cursor` is left open on the watched folder for the removal.
// `keepGoing` runs once per folder entered, before it is entered; when it
// returns false, the walk ends there. Returns false when the watched folder
// cannot be opened.
//
// Other threads may open and list folders ahead (CollectOptions::
// listingThreads); `keepGoing` and the clock run on the calling thread, and
// no thread outlives the call.
//
// Without conditions and without `measure`, no entry is looked at beyond
// the listing. With them, each match is measured once (statx), and each
// subfolder once more only while there are exception folders or folders
// walked before.
bool GetAllFiles(const QByteArray& folder, CollectedFiles& files, const QStringList& filters,
                 FolderCursor& cursor, const std::function<bool()>& keepGoing = {},
                 const CollectOptions& options = {});

// True when the open folder `folderFd` is one of `excepted` or lies below
// one of them, found by going up through ".." to the root of the file system.
bool InExceptedFolder(int folderFd, const std::vector<platform::FolderId>& excepted);

} // namespace pgm::engine
