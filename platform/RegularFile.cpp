/*
 * Opens and reads regular files relative to a folder descriptor without opening anything else that
 * stands at the name. OpenRegularFileAt looks with fstatat, opens with O_NONBLOCK and then checks
 * the mode of the open descriptor. ReadRegularFileAt builds on it: it reads up to a bound plus one
 * byte, can hash the bytes and keep them, and closes the descriptor on every path. ReadRegularFile
 * only encodes a QString path against the working folder.
 */
#include "platform/RegularFile.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace pgm::platform {
namespace {

// Anything but a regular file, by its mode.
std::optional<FileStatus> RefusedMode(mode_t mode)
{
    if (S_ISREG(mode))
        return std::nullopt;
    if (S_ISLNK(mode))
        return FileStatus::Link;
    return S_ISDIR(mode) ? FileStatus::Folder : FileStatus::NotRegular;
}

RegularFileOpening Refusal(FileStatus status, int err = 0)
{
    RegularFileOpening opening;
    opening.status = status;
    opening.err = err;
    return opening;
}

RegularFileOpening SystemRefusal(int err)
{
    // ENOENT is Missing; every other errno, ENOTDIR included, is Failed.
    return Refusal(err == ENOENT ? FileStatus::Missing : FileStatus::Failed, err);
}

} // namespace

RegularFileOpening OpenRegularFileAt(int folderFd, const QByteArray& name, AtLink link)
{
    // A zero byte would end the name early for the kernel, so such a name is treated as missing.
    if (name.isEmpty() || name.contains('\0'))
        return SystemRefusal(ENOENT);
    const int noFollow = link == AtLink::Refuse ? AT_SYMLINK_NOFOLLOW : 0;
    struct stat st = {};
    if (fstatat(folderFd, name.constData(), &st, noFollow) != 0)
        return SystemRefusal(errno);
    if (const std::optional<FileStatus> refused = RefusedMode(st.st_mode))
        return Refusal(*refused);

    const int flags =
        O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (link == AtLink::Refuse ? O_NOFOLLOW : 0);
    const int fd = openat(folderFd, name.constData(), flags);
    if (fd < 0) {
        const int err = errno;
        // Swapped for a link since the look; ELOOP alone may also be a loop
        // in the folders on the way.
        if (err == ELOOP && link == AtLink::Refuse &&
            fstatat(folderFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(st.st_mode))
            return Refusal(FileStatus::Link);
        return SystemRefusal(err);
    }
    if (fstat(fd, &st) != 0) {
        const int err = errno;
        close(fd);
        return SystemRefusal(err);
    }
    // The check is made on what was really opened; a refusal closes the descriptor, because only
    // an Ok result hands it to the caller.
    if (const std::optional<FileStatus> refused = RefusedMode(st.st_mode)) {
        close(fd);
        return Refusal(*refused);
    }
    RegularFileOpening opening;
    opening.status = FileStatus::Ok;
    opening.fd = fd;
    opening.size = static_cast<std::int64_t>(st.st_size);
    return opening;
}

RegularFileRead ReadRegularFileAt(int folderFd, const QByteArray& name,
                                  const RegularFileReadOptions& options)
{
    RegularFileRead read;
    // A negative maxBytes counts as 0, so at most the one probe byte is read.
    const std::int64_t bound = std::max<std::int64_t>(options.maxBytes, 0);
    const RegularFileOpening opening = OpenRegularFileAt(folderFd, name, options.link);
    read.status = opening.status;
    read.err = opening.err;
    read.size = opening.size;
    if (opening.status != FileStatus::Ok)
        return read;
    const int fd = opening.fd;
    // A file whose stated size is already past the bound is refused without a read, unless its
    // head is wanted.
    if (opening.size > bound && !options.takeHead) {
        close(fd);
        read.status = FileStatus::TooLarge;
        return read;
    }

    // One byte past the bound tells a file that is longer than it stated
    // (it grew, or it lives under /proc and states 0).
    const std::int64_t want = bound + 1;
    std::optional<QCryptographicHash> hash;
    if (options.sha256)
        hash.emplace(QCryptographicHash::Sha256);
    QByteArray buffer;
    // Kept bytes start at the stated size plus one (capped at want), so a file that does not grow
    // fits one buffer; otherwise a 64 KiB buffer is reused from offset 0.
    if (options.keepBytes)
        buffer.resize(static_cast<qsizetype>(std::min(opening.size + 1, want)));
    else
        buffer.resize(static_cast<qsizetype>(std::min<std::int64_t>(64 * 1024, want)));
    std::int64_t total = 0;
    while (total < want) {
        qsizetype at = 0;
        if (options.keepBytes) {
            if (total == buffer.size())
                buffer.resize(static_cast<qsizetype>(std::min(total * 2 + 4096, want)));
            at = static_cast<qsizetype>(total);
        }
        const std::int64_t room = std::min<std::int64_t>(buffer.size() - at, want - total);
        const ssize_t n = ::read(fd, buffer.data() + at, static_cast<size_t>(room));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            close(fd);
            read.status = FileStatus::Failed;
            read.err = err;
            return read;
        }
        if (n == 0)
            break;
        // The byte past the bound is never part of what was read.
        const std::int64_t inside = std::min<std::int64_t>(n, bound - total);
        if (hash && inside > 0)
            hash->addData(QByteArrayView(buffer.constData() + at, static_cast<qsizetype>(inside)));
        // With bound 10, total 8 and n 3, inside is 2, so the hash takes bytes 9 and 10, while
        // total becomes 11 and marks the file as longer than the bound.
        total += n;
    }
    close(fd);
    if (total > bound) {
        if (!options.takeHead) {
            read.status = FileStatus::TooLarge;
            return read;
        }
        // Because want caps each read, total is at most bound + 1 here; the probe byte is dropped
        // from the length and from the kept bytes.
        read.cut = true;
        total = bound;
    }
    read.length = total;
    if (options.keepBytes) {
        buffer.truncate(static_cast<qsizetype>(total));
        read.bytes = std::move(buffer);
    }
    if (hash)
        read.sha256 = hash->result();
    return read;
}

RegularFileRead ReadRegularFile(const QString& path, const RegularFileReadOptions& options)
{
    // Relative paths resolve against the working folder through AT_FDCWD.
    return ReadRegularFileAt(AT_FDCWD, QFile::encodeName(path), options);
}

} // namespace pgm::platform
