/*
 * Removes and measures single entries of an already open folder by name, never following a final
 * symbolic link, and reports failures as the system's reason text. The path-based functions reach
 * the entry through a ParentRef, which supplies a descriptor and a name.
 */
#include "platform/FileOps.h"

#include "platform/PathHandle.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pgm::platform {
namespace {

// The name may only mean one entry directly inside the folder: empty names, slashes, NUL, "." and
// ".." are rejected.
bool IsPlainName(const QByteArray& name)
{
    return !name.isEmpty() && !name.contains('/') && !name.contains('\0') && name != "." &&
           name != "..";
}

} // namespace

Result DeleteAt(int folderFd, const QByteArray& name, std::int64_t* size)
{
    if (size)
        *size = 0;
    // A name that is not plain is reported as ENOENT, as if nothing of that name were there.
    if (!IsPlainName(name))
        return Result::Failure(SystemReason(ENOENT));
    struct stat st;
    if (fstatat(folderFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return Result::Failure(SystemReason(errno));
    if (S_ISDIR(st.st_mode))
        return Result::Failure(SystemReason(EISDIR));
    // A link's own permission bits are not looked at; only a non-link with none of the three write
    // bits counts as read-only.
    if (!S_ISLNK(st.st_mode) && (st.st_mode & 0222) == 0)
        return Result::Failure(SystemReason(EACCES));
    if (unlinkat(folderFd, name.constData(), 0) != 0)
        return Result::Failure(SystemReason(errno));
    // The size is set only after unlink succeeded, and it stays 0 for a link.
    if (size && !S_ISLNK(st.st_mode))
        *size = static_cast<std::int64_t>(st.st_size);
    return Result::Success();
}

std::int64_t SizeAt(int folderFd, const QByteArray& name)
{
    struct stat st;
    if (!IsPlainName(name) || fstatat(folderFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return 0;
    if (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode))
        return 0;
    return static_cast<std::int64_t>(st.st_size);
}

std::int64_t PathSize(const QByteArray& path)
{
    const ParentRef parent(path);
    if (!parent.Valid())
        return 0;
    struct stat st;
    if (fstatat(parent.Fd(), parent.Name(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return 0;
    if (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode))
        return 0;
    return static_cast<std::int64_t>(st.st_size);
}

bool IsExistingFolder(const QByteArray& path)
{
    const ParentRef parent(path);
    if (!parent.Valid())
        return false;
    struct stat st;
    // Flag 0 follows a final link here, unlike the lstat-style lookups above.
    return fstatat(parent.Fd(), parent.Name(), &st, 0) == 0 && S_ISDIR(st.st_mode);
}

QString PathText(const QByteArray& path)
{
    return QFile::decodeName(path);
}

QByteArray PathBytes(const QString& text)
{
    return QFile::encodeName(text);
}

} // namespace pgm::platform
