/*
 * Keeps a walk's folders and collected entries as two index tables over one shared byte string of
 * names, and reopens those folders on demand. Each folder row points to its parent by index, so a
 * full path is rebuilt only when asked, by climbing parents to folder 0, which SetRoot stores
 * under the user's path. FolderCursor keeps a chain of open descriptors plus levels_, the table
 * index of each open level. The walk moves it with Follow, a removal asks ReachFromRoot for a
 * freshly checked descriptor, and Prefix caches the last folder's path strings. Open has to
 * succeed before Follow or ReachFromRoot, which give -1 otherwise.
 */
#include "engine/CollectedFiles.h"

#include <algorithm>

#include <unistd.h>

namespace pgm::engine {

void CollectedFiles::Clear()
{
    folders_.clear();
    entries_.clear();
    measures_.clear();
    names_.clear();
}

std::uint64_t CollectedFiles::Store(const QByteArray& name)
{
    // Names are packed back to back with no separator, so each row keeps an offset and a length:
    // with names_ holding "abc", storing "de" returns 3 and leaves "abcde".
    const std::uint64_t offset = names_.size();
    names_.append(name.constData(), static_cast<std::size_t>(name.size()));
    return offset;
}

void CollectedFiles::SetRoot(const QByteArray& path, platform::FolderId id)
{
    Clear();
    // The root row has no parent, and its name is the whole path with its slashes, which
    // FolderPrefix puts at the start of every path.
    folders_.push_back({kNoFolder, static_cast<std::uint32_t>(path.size()), Store(path), id});
}

CollectedFiles::FolderIndex CollectedFiles::AddFolder(FolderIndex parent, const QByteArray& name,
                                                      platform::FolderId id)
{
    folders_.push_back({parent, static_cast<std::uint32_t>(name.size()), Store(name), id});
    // The returned index is the row's position, which stays valid because rows are only appended
    // until Clear.
    return static_cast<FolderIndex>(folders_.size() - 1);
}

void CollectedFiles::Add(FolderIndex folder, const QByteArray& name)
{
    entries_.push_back({folder, static_cast<std::uint32_t>(name.size()), Store(name)});
}

void CollectedFiles::Add(FolderIndex folder, const QByteArray& name, std::int64_t size,
                         std::int64_t changedNs)
{
    Add(folder, name);
    // measures_ stays parallel to entries_ only while every entry comes through this overload;
    // Measured compares the two sizes.
    measures_.push_back({size, changedNs});
}

QByteArray CollectedFiles::Name(std::size_t entry) const
{
    const Entry& e = entries_[entry];
    return QByteArray(names_.data() + e.nameOffset, e.nameLength);
}

QByteArray CollectedFiles::FolderName(FolderIndex folder) const
{
    const Folder& f = folders_[folder];
    return QByteArray(names_.data() + f.nameOffset, f.nameLength);
}

QByteArray CollectedFiles::FolderPrefix(FolderIndex folder) const
{
    std::vector<FolderIndex> chain;
    qsizetype length = 0;
    // Climbs parent links to the root, whose parent is kNoFolder, counting each name plus one '/'
    // so the reserve below fits.
    for (FolderIndex f = folder; f != kNoFolder; f = folders_[f].parent) {
        chain.push_back(f);
        length += folders_[f].nameLength + 1;
    }
    QByteArray prefix;
    prefix.reserve(length);
    // Root first: a root "/data" with folders "a" and "b" gives "/data/a/b/", and a root of "/"
    // gets no second slash.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const Folder& f = folders_[*it];
        prefix.append(names_.data() + f.nameOffset, f.nameLength);
        // The watched folder keeps the form the user gave it ("/" stays "/").
        if (!prefix.endsWith('/'))
            prefix += '/';
    }
    return prefix;
}

QByteArray CollectedFiles::Path(std::size_t entry) const
{
    return FolderPrefix(entries_[entry].folder) + Name(entry);
}

std::size_t CollectedFiles::MemoryBytes() const
{
    // Counts capacity, not size, so reserved but unused slots are included.
    return folders_.capacity() * sizeof(Folder) + entries_.capacity() * sizeof(Entry) +
           measures_.capacity() * sizeof(Measure) + names_.capacity();
}

bool FolderCursor::Open(const QByteArray& path, CollectedFiles& files)
{
    Close();
    // The table is emptied before the root is tried, so a failed open leaves it empty instead of
    // holding an earlier walk.
    files.Clear();
    if (!chain_.OpenRoot(path))
        return false;
    files.SetRoot(path, chain_.Id(0));
    levels_.push_back(0);
    return true;
}

void FolderCursor::Close()
{
    CloseChecked();
    chain_.Close();
    levels_.clear();
    describedFolder_ = CollectedFiles::kNoFolder;
    describedFiles_ = nullptr;
}

void FolderCursor::LeaveTo(std::size_t depth)
{
    chain_.Truncate(depth);
    // levels_ keeps one entry more than depth because its index 0 is the watched folder itself.
    if (levels_.size() > depth + 1)
        levels_.resize(depth + 1);
}

int FolderCursor::Follow(const CollectedFiles& files, FolderIndex folder)
{
    if (levels_.empty() || folder >= files.FolderCount())
        return -1;
    // Up from `folder` to the nearest folder open on the chain, usually its
    // parent: the walk goes in order.
    std::vector<FolderIndex> down;
    std::size_t depth = levels_.size();
    // Example: with levels_ {0, 3, 7} and folder 9 whose parent is 3, folder 9 is not open and
    // goes to down, and 3 is found at index 1, so depth is 1; the cursor leaves 7 and enters 9,
    // giving {0, 3, 9}.
    for (FolderIndex at = folder;; at = files.Parent(at)) {
        const auto open = std::find(levels_.rbegin(), levels_.rend(), at);
        if (open != levels_.rend()) {
            depth = static_cast<std::size_t>(levels_.rend() - open) - 1;
            break;
        }
        // Reaching folder 0 without finding it open ends the climb, so it never follows the root's
        // kNoFolder parent.
        if (at == 0)
            return -1; // not in this table
        down.push_back(at);
    }
    LeaveTo(depth);
    for (auto at = down.rbegin(); at != down.rend(); ++at) {
        const platform::FolderId id = files.Id(*at);
        // Each level is entered by name, with the identity the table recorded, so the chain can
        // refuse a folder that was replaced since the walk.
        if (!chain_.Enter(files.FolderName(*at), &id))
            return -1;
        levels_.push_back(*at);
    }
    return chain_.Fd();
}

void FolderCursor::CloseChecked()
{
    if (checkedFd_ >= 0)
        close(checkedFd_);
    checkedFd_ = -1;
}

int FolderCursor::ReachFromRoot(const CollectedFiles& files, FolderIndex folder)
{
    // Only one checked descriptor is held at a time, and the previous one is closed first, which
    // is why a result lasts only until the next call.
    CloseChecked();
    if (levels_.empty() || folder >= files.FolderCount())
        return -1;
    if (folder == 0)
        return chain_.RootFd();
    Describe(files, folder);
    checkedFd_ = chain_.OpenBeneath(relative_, files.Id(folder));
    return checkedFd_;
}

void FolderCursor::Describe(const CollectedFiles& files, FolderIndex folder)
{
    // The strings are rebuilt only when the table or the folder differs from the previous call.
    if (describedFiles_ == &files && describedFolder_ == folder)
        return;
    prefix_ = files.FolderPrefix(folder);
    // The prefix without the watched folder's own and without its last '/'.
    const qsizetype rootLength = folder == 0 ? 0 : files.FolderPrefix(0).size();
    // For root "/data" and folder path "/data/a/b/", rootLength is 6 and relative_ is "a/b".
    relative_ = folder == 0 ? QByteArray() : prefix_.sliced(rootLength).chopped(1);
    describedFolder_ = folder;
    describedFiles_ = &files;
}

const QByteArray& FolderCursor::Prefix(const CollectedFiles& files, FolderIndex folder)
{
    Describe(files, folder);
    return prefix_;
}

} // namespace pgm::engine
