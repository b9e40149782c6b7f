/*
 * Opens folders one level at a time by descriptor, refusing links and any name that is not a
 * single step, and checks each level against a recorded device and inode. FolderChain keeps a
 * stack of levels, root first, each with its name, id and descriptor. Enter pushes a level and
 * Truncate pops levels. KeepWithinBudget closes middle levels once more than kOpenLevels are open,
 * and Fd and Reopen reopen them from the nearest open ancestor, verifying the id again. openCount_
 * counts levels whose descriptor is open.
 */
#include "platform/FolderChain.h"

#include "platform/PathHandle.h"

#include <QList>

#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace pgm::platform {
namespace {

// A very deep tree must not use up the process's descriptors; levels in the
// middle are closed and reopened (and checked again) when the walk returns.
constexpr std::size_t kOpenLevels = 64;

// One level down: never "", "." or "..", nor more than one level.
bool IsStepName(const QByteArray& name)
{
    return !name.isEmpty() && !name.contains('/') && !name.contains('\0') && name != "." &&
           name != "..";
}

} // namespace

// O_NOFOLLOW together with O_DIRECTORY refuses a link. The fstat confirms a folder and records its
// device and inode for later comparisons.
int OpenSubfolderAt(int parentFd, const QByteArray& name, FolderId* id, int access)
{
    if (!IsStepName(name)) {
        errno = ENOENT;
        return -1;
    }
    const int fd =
        openat(parentFd, name.constData(), access | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        // When fstat succeeded but the entry is not a folder, errno may be 0, hence the fallback
        // to ENOTDIR.
        const int err = errno ? errno : ENOTDIR;
        close(fd);
        errno = err;
        return -1;
    }
    if (id)
        *id = {st.st_dev, st.st_ino};
    return fd;
}

int OpenFolderBeneathAt(int rootFd, const QByteArray& relative)
{
    struct open_how how = {};
    how.flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    // openat2 may return EAGAIN when a rename races the lookup, so the call is retried until it
    // gives another result.
    long fd;
    do
        fd = syscall(SYS_openat2, rootFd, relative.constData(), &how, sizeof how);
    while (fd < 0 && errno == EAGAIN);
    return static_cast<int>(fd);
}

int OpenFolderStepByStep(int rootFd, const QByteArray& relative, MissingFolders missingFolders,
                         bool* missing)
{
    if (missing)
        *missing = false;
    int parent = rootFd;
    // Splitting on '/' makes "a//b" or an empty path yield an empty step, which is refused with
    // ENOENT and never reported as missing.
    for (const QByteArray& name : relative.split('/')) {
        int next = OpenSubfolderAt(parent, name, nullptr, O_PATH);
        // A name that is no step is refused, never taken for a missing one.
        if (next < 0 && errno == ENOENT && IsStepName(name)) {
            if (missingFolders == MissingFolders::Refuse) {
                if (missing)
                    *missing = true;
                errno = ENOENT;
            } else if (mkdirat(parent, name.constData(), 0700) == 0 || errno == EEXIST) {
                next = OpenSubfolderAt(parent, name, nullptr, O_PATH);
            }
        }
        // errno is saved before close, which may change it. rootFd itself is never closed here.
        const int err = errno;
        if (parent != rootFd)
            close(parent);
        if (next < 0) {
            errno = err;
            return -1;
        }
        parent = next;
    }
    return parent;
}

FolderChain::~FolderChain()
{
    Close();
}

Result FolderChain::OpenRoot(const QByteArray& path)
{
    // Close comes first, so opening a root replaces any previous chain.
    Close();
    const int fd = OpenFolderFd(path, false);
    if (fd < 0)
        return Result::Failure(SystemReason(errno));
    struct stat st;
    if (fstat(fd, &st) != 0) {
        const int err = errno;
        close(fd);
        return Result::Failure(SystemReason(err));
    }
    levels_.push_back({path, {st.st_dev, st.st_ino}, fd});
    openCount_ = 1;
    return Result::Success();
}

void FolderChain::Close()
{
    // Truncate(0) leaves only the root, which is then closed separately.
    Truncate(0);
    if (!levels_.empty()) {
        if (levels_[0].fd >= 0)
            close(levels_[0].fd);
        levels_.clear();
    }
    openCount_ = 0;
}

void FolderChain::Truncate(std::size_t depth)
{
    // Keeps depth + 1 levels, the root plus depth levels below it. Only levels with an open
    // descriptor lower openCount_.
    while (levels_.size() > depth + 1) {
        if (levels_.back().fd >= 0) {
            close(levels_.back().fd);
            --openCount_;
        }
        levels_.pop_back();
    }
}

Result FolderChain::Enter(const QByteArray& name, const FolderId* expected)
{
    const int parent = Fd();
    if (parent < 0)
        return Result::Failure(SystemReason(errno));
    FolderId id;
    const int fd = OpenSubfolderAt(parent, name, &id);
    if (fd < 0)
        return Result::Failure(SystemReason(errno));
    // A folder that is not the one expected, for example one renamed in its place, is refused with
    // ESTALE.
    if (expected && !(id == *expected)) {
        close(fd);
        return Result::Failure(SystemReason(ESTALE));
    }
    levels_.push_back({name, id, fd});
    ++openCount_;
    KeepWithinBudget();
    return Result::Success();
}

int FolderChain::Fd()
{
    if (levels_.empty()) {
        errno = EBADF;
        return -1;
    }
    // After a Truncate the new deepest level may be one the budget had closed, so it is reopened
    // and checked here.
    if (levels_.back().fd < 0 && !Reopen(levels_.size() - 1))
        return -1;
    return levels_.back().fd;
}

int FolderChain::OpenBeneath(const QByteArray& relative, const FolderId& expected)
{
    if (levels_.empty()) {
        errno = EBADF;
        return -1;
    }
    // The descriptor returned is not part of the chain; the caller owns it and must close it.
    const int rootFd = levels_[0].fd;
    int fd = OpenFolderBeneathAt(rootFd, relative);
    // The step-by-step walk stands in where openat2 is unavailable (ENOSYS) or rejects the path's
    // length.
    if (fd < 0 && (errno == ENOSYS || errno == ENAMETOOLONG || errno == E2BIG))
        fd = OpenFolderStepByStep(rootFd, relative);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) ||
        !(FolderId{st.st_dev, st.st_ino} == expected)) {
        close(fd);
        errno = ESTALE;
        return -1;
    }
    return fd;
}

void FolderChain::KeepWithinBudget()
{
    // The watched folder and the deepest level always stay open.
    for (std::size_t i = 1; openCount_ > kOpenLevels && i + 1 < levels_.size(); ++i) {
        if (levels_[i].fd >= 0) {
            close(levels_[i].fd);
            levels_[i].fd = -1;
            --openCount_;
        }
    }
}

// On a failure, the levels from the failing one down stay closed, and errno tells why (ESTALE for
// a changed id).
bool FolderChain::Reopen(std::size_t level)
{
    std::size_t open = level;
    while (levels_[open].fd < 0)
        --open; // the watched folder is always open
    for (std::size_t i = open + 1; i <= level; ++i) {
        FolderId id;
        const int fd = OpenSubfolderAt(levels_[i - 1].fd, levels_[i].name, &id);
        if (fd < 0)
            return false;
        if (!(id == levels_[i].id)) {
            close(fd);
            errno = ESTALE;
            return false;
        }
        levels_[i].fd = fd;
        ++openCount_;
    }
    // Reopening may push the count over the budget again, so middle levels may be closed once
    // more; the deepest level stays open.
    KeepWithinBudget();
    return true;
}

} // namespace pgm::platform
