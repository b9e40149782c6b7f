#pragma once

#include "platform/Result.h"

#include <QByteArray>

#include <fcntl.h>
#include <sys/types.h>
#include <vector>

namespace pgm::platform {

// Which folder a descriptor stands for; a name can be made to point at
// another folder at any time, the device and inode cannot.
struct FolderId
{
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FolderId&) const = default;
};

// Opens `name` below `parentFd` as a folder without following a link, and
// checks what was opened (a listing's type may be stale by now): -1 with
// errno set, also for "", ".", ".." and names holding '/'. `id` receives
// its device and inode; `access` is O_RDONLY (to list it) or O_PATH.
int OpenSubfolderAt(int parentFd, const QByteArray& name, FolderId* id = nullptr,
                    int access = O_RDONLY);

// The folder `relative` (names joined by '/') leads to from `rootFd`, in one
// kernel call that refuses a link or a step outside on any level (openat2,
// O_PATH); -1 with errno set (ENOSYS and the like where the kernel lacks it).
int OpenFolderBeneathAt(int rootFd, const QByteArray& relative);

// What OpenFolderStepByStep does with a level that is missing.
enum class MissingFolders
{
    Refuse, // fail with ENOENT, and set `missing`
    Make,   // make it, mode 0700: a folder whose old mode is not known is made private
};

// The same one level at a time, each entered by name without following a
// link (O_PATH), for kernels without openat2 and for ways longer than one
// call takes; -1 with errno set. `missing`, when given, tells whether it
// failed on a missing level that it was not to make.
int OpenFolderStepByStep(int rootFd, const QByteArray& relative,
                         MissingFolders missingFolders = MissingFolders::Refuse,
                         bool* missing = nullptr);

// A chain of open folders from a watched folder down to one of its
// subfolders. Every level below the watched folder is entered by name from
// the level above without following a link, so whatever is reached through
// the chain lies inside the watched folder, however its names change.
class FolderChain
{
public:
    FolderChain() = default;
    ~FolderChain();
    FolderChain(const FolderChain&) = delete;
    FolderChain& operator=(const FolderChain&) = delete;

    // Opens the watched folder itself; a link the user chose as the watched
    // folder is followed. Paths of any length work.
    Result OpenRoot(const QByteArray& path);
    void Close();
    bool IsOpen() const { return !levels_.empty(); }

    // The watched folder's descriptor.
    int RootFd() const { return levels_.empty() ? -1 : levels_[0].fd; }
    // Levels below the watched folder.
    std::size_t Depth() const { return levels_.empty() ? 0 : levels_.size() - 1; }
    FolderId Id(std::size_t level) const { return levels_[level].id; }

    // Leaves every level below `depth`.
    void Truncate(std::size_t depth);

    // Enters the subfolder `name` of the deepest level. A link, or a folder
    // other than `expected` (when given), is refused and the chain stays
    // as it was.
    Result Enter(const QByteArray& name, const FolderId* expected = nullptr);

    // Descriptor of the deepest level, for the *at() calls; -1 (errno set)
    // when a level that was closed to save descriptors cannot be reopened
    // as the same folder.
    int Fd();

    // Opens the folder that `relative` (names joined by '/', at least one)
    // leads to from the watched folder now, without
    // following any link and without leaving it, and only when that is the
    // folder `expected`: an open level may have been moved out of the
    // watched folder since it was entered. A new descriptor (O_PATH) that
    // the caller closes, or -1 with errno set (ESTALE for another folder).
    int OpenBeneath(const QByteArray& relative, const FolderId& expected);

private:
    struct Level
    {
        QByteArray name;
        FolderId id;
        int fd = -1;
    };
    void KeepWithinBudget();
    bool Reopen(std::size_t level);

    std::vector<Level> levels_;
    std::size_t openCount_ = 0;
};

} // namespace pgm::platform
