/*
 * Opens folders and prepares targets for the *at() calls for paths of any length. A path under
 * PATH_MAX goes to the kernel in one call; a longer one is walked from / or the working folder by
 * WalkComponents, each component opened with openat on the descriptor of the one before, which is
 * then closed. OpenFolderFd tries the direct open first and walks only when that is not possible,
 * while ParentRef walks just to the parent, keeps the leaf name and closes the descriptor it
 * opened.
 */
#include "platform/PathHandle.h"

#include <QList>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <unistd.h>

namespace pgm::platform {
namespace {

QByteArray WithoutTrailingSlashes(QByteArray path)
{
    // A lone "/" is kept so the root stays a path, while "a//" becomes "a".
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

// Walks `path` component by component from / (or the working folder).
int WalkComponents(const QByteArray& path, bool noFollowLast)
{
    int fd = open(path.startsWith('/') ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const QList<QByteArray> parts = path.split('/');
    // Counting the non-empty components first tells the loop which one is last; empty parts from
    // leading or doubled slashes are skipped.
    int remaining = 0;
    for (const QByteArray& part : parts)
        if (!part.isEmpty())
            ++remaining;
    for (const QByteArray& part : parts) {
        if (part.isEmpty())
            continue;
        --remaining;
        int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
        if (remaining == 0 && noFollowLast)
            flags |= O_NOFOLLOW;
        const int next = openat(fd, part.constData(), flags);
        // errno is saved before close, which may change it, so the caller sees why openat failed.
        const int err = errno;
        close(fd);
        if (next < 0) {
            errno = err;
            return -1;
        }
        fd = next;
    }
    return fd;
}

} // namespace

int OpenFolderFd(const QByteArray& path, bool noFollow)
{
    if (path.isEmpty() || path.contains('\0')) {
        errno = ENOENT;
        return -1;
    }
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (noFollow)
        flags |= O_NOFOLLOW;
    if (path.size() < PATH_MAX) {
        // O_NOFOLLOW only looks at the last component, and a trailing slash
        // would make the kernel resolve a link before it checks; drop it.
        const QByteArray clean = noFollow ? WithoutTrailingSlashes(path) : path;
        const int fd = open(clean.constData(), flags);
        if (fd >= 0 || errno != ENAMETOOLONG)
            return fd;
    }
    return WalkComponents(path, noFollow);
}

ParentRef::ParentRef(const QByteArray& path) : fd_(AT_FDCWD)
{
    if (path.isEmpty() || path.contains('\0'))
        return;
    const QByteArray clean = WithoutTrailingSlashes(path);
    if (clean.size() < PATH_MAX) {
        name_ = clean;
        valid_ = true;
        return;
    }
    const qsizetype slash = clean.lastIndexOf('/');
    if (slash < 0)
        return; // one component longer than PATH_MAX names nothing
    // With the only slash at the front, the parent is the root itself.
    const QByteArray parent = slash == 0 ? QByteArray("/") : clean.left(slash);
    fd_ = WalkComponents(parent, false);
    // After a failed walk fd_ is AT_FDCWD again and owned_ stays false, so the destructor closes
    // nothing and Valid() reports false.
    if (fd_ < 0) {
        fd_ = AT_FDCWD;
        return;
    }
    owned_ = true;
    name_ = clean.mid(slash + 1);
    valid_ = true;
}

ParentRef::~ParentRef()
{
    if (owned_)
        close(fd_);
}

} // namespace pgm::platform
