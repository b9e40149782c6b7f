#pragma once

#include "platform/FolderChain.h"

#include <QByteArray>

#include <cstdint>
#include <string>
#include <vector>

namespace pgm::engine {

// What the walk of one watched folder collected, kept small: a table of the
// folders that were entered (parent, name, device and inode) and per match
// its folder and name. Full paths are built only to show or log them.
class CollectedFiles
{
public:
    using FolderIndex = std::uint32_t;
    static constexpr FolderIndex kNoFolder = UINT32_MAX;

    void Clear();
    // Folder 0 is the watched folder, under the path the user chose.
    void SetRoot(const QByteArray& path, platform::FolderId id);
    FolderIndex AddFolder(FolderIndex parent, const QByteArray& name, platform::FolderId id);
    void Add(FolderIndex folder, const QByteArray& name);
    // An entry with its size and change time (see EntryFacts), for a walk
    // that measures every entry it collects.
    void Add(FolderIndex folder, const QByteArray& name, std::int64_t size, std::int64_t changedNs);

    std::size_t Size() const { return entries_.size(); }
    FolderIndex FolderOf(std::size_t entry) const { return entries_[entry].folder; }
    QByteArray Name(std::size_t entry) const;
    // The full path of an entry, for showing and logging.
    QByteArray Path(std::size_t entry) const;
    // Every entry was collected with its size and change time.
    bool Measured() const { return !entries_.empty() && measures_.size() == entries_.size(); }
    std::int64_t SizeOf(std::size_t entry) const { return measures_[entry].size; }
    std::int64_t ChangedNs(std::size_t entry) const { return measures_[entry].changedNs; }

    std::size_t FolderCount() const { return folders_.size(); }
    FolderIndex Parent(FolderIndex folder) const { return folders_[folder].parent; }
    QByteArray FolderName(FolderIndex folder) const;
    platform::FolderId Id(FolderIndex folder) const { return folders_[folder].id; }
    // The folder's path followed by one '/'.
    QByteArray FolderPrefix(FolderIndex folder) const;

    // What the table holds in memory, in bytes.
    std::size_t MemoryBytes() const;

private:
    struct Folder
    {
        FolderIndex parent;
        std::uint32_t nameLength;
        std::uint64_t nameOffset;
        platform::FolderId id;
    };
    struct Entry
    {
        FolderIndex folder;
        std::uint32_t nameLength;
        std::uint64_t nameOffset;
    };
    struct Measure
    {
        std::int64_t size;
        std::int64_t changedNs;
    };
    std::uint64_t Store(const QByteArray& name);

    std::vector<Folder> folders_;
    std::vector<Entry> entries_;
    std::vector<Measure> measures_; // empty unless the walk measured
    std::string names_;
};

// Reaches the folders of a CollectedFiles table from its watched folder:
// the walk enters them through it without following a link, and the
// removal reaches each one again from the watched folder before every file,
// checking that it is still the folder the walk saw.
class FolderCursor
{
public:
    using FolderIndex = CollectedFiles::FolderIndex;

    FolderCursor() = default;
    ~FolderCursor() { Close(); }
    FolderCursor(const FolderCursor&) = delete;
    FolderCursor& operator=(const FolderCursor&) = delete;

    // Opens the watched folder and makes it folder 0 of a cleared `files`.
    bool Open(const QByteArray& path, CollectedFiles& files);
    void Close();

    // Goes back up to `depth` levels below the watched folder.
    void LeaveTo(std::size_t depth);
    // For the walk: moves to `folder` of `files`, entering each level anew
    // where it is not open yet and checking that it is still the folder the
    // table holds; the descriptor of `folder`, or -1 when it cannot be
    // reached.
    int Follow(const CollectedFiles& files, FolderIndex folder);
    // The deepest folder's descriptor, for listing it.
    int Fd() { return chain_.Fd(); }

    // The path of `folder` followed by '/', kept for the next call.
    const QByteArray& Prefix(const CollectedFiles& files, FolderIndex folder);

    // For a removal: the descriptor of `folder` reached anew from the
    // watched folder in one step, without following a link, and checked to
    // be the folder the walk saw. Asked before every removal: a folder that
    // was open since the walk may have been moved out of the watched folder
    // meanwhile. Valid until the next call or Close; -1 on a mismatch.
    int ReachFromRoot(const CollectedFiles& files, FolderIndex folder);

private:
    void CloseChecked();
    // Makes prefix_ and relative_ those of `folder`.
    void Describe(const CollectedFiles& files, FolderIndex folder);

    platform::FolderChain chain_;
    std::vector<FolderIndex> levels_; // the folder of each open level
    int checkedFd_ = -1;
    FolderIndex describedFolder_ = CollectedFiles::kNoFolder;
    const CollectedFiles* describedFiles_ = nullptr;
    QByteArray prefix_;
    QByteArray relative_; // the names below the watched folder, joined by '/'
};

} // namespace pgm::engine
