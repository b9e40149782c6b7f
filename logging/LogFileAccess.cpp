/*
 * Gives the log POSIX-level file access in three parts: TLogReader reads a window at the end of a
 * file, TLogAppender appends only while the file is still the one the caller last saw, and
 * ReplaceLogFile swaps in a whole new file through a temporary file and rename. Identity and
 * change checks rest on TFileState, built from stat: device, inode, size and nanosecond modify and
 * status-change times. Failures come back as texts built from errno, where ELOOP on a link becomes
 * LinkReason. A reader must be opened before it reads. The appender keeps one descriptor across
 * calls and reopens by name when the name, the file's identity or its status-change time differ.
 */
#include "logging/LogFileAccess.h"

#include "platform/RegularFile.h"
#include "platform/Result.h"
#include "platform/TextFile.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pgm::logging {
namespace {

bool IsLink(const QString& fileName)
{
    struct stat st;
    // lstat looks at the name itself, so a link is seen as a link; a failed lstat counts as no
    // link.
    return lstat(QFile::encodeName(fileName).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

QString ReasonOf(const QString& fileName, int err)
{
    // ELOOP from an O_NOFOLLOW open usually means the final name is a link, but lstat confirms it
    // so that other ELOOP causes keep the system's own reason.
    return err == ELOOP && IsLink(fileName) ? LinkReason() : platform::SystemReason(err);
}

TFileState StateOf(const struct stat& st)
{
    TFileState state;
    // Only a regular file counts as existing; a folder or FIFO still fills the other fields.
    state.exists = S_ISREG(st.st_mode);
    state.device = static_cast<std::uint64_t>(st.st_dev);
    state.inode = static_cast<std::uint64_t>(st.st_ino);
    state.size = static_cast<std::int64_t>(st.st_size);
    // Nanoseconds since the epoch: 5 s and 7 ns give 5000000007.
    state.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    state.statusChanged =
        static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return state;
}

} // namespace

std::int64_t LogReadBound(std::uint32_t sizeLimit)
{
    // A limit of 0 reads up to the cap; otherwise twice the limit, capped, so a limit of 1000
    // reads 2000 bytes unless kLogReadCap is smaller.
    if (sizeLimit == 0)
        return kLogReadCap;
    return std::min<std::int64_t>(std::int64_t{2} * sizeLimit, kLogReadCap);
}

TFileState FileStateOf(const QString& fileName)
{
    struct stat st;
    if (lstat(QFile::encodeName(fileName).constData(), &st) != 0)
        return {};
    return StateOf(st);
}

TLogReader::~TLogReader()
{
    if (fd_ >= 0)
        close(fd_);
}

bool TLogReader::Fail(int err)
{
    // Returns false so callers can write `return Fail(err)`.
    errorCode_ = err;
    error_ = platform::CannotOpenText(fileName_, ReasonOf(fileName_, err));
    return false;
}

bool TLogReader::Open(const QString& fileName)
{
    using platform::FileStatus;
    fileName_ = fileName;
    const platform::RegularFileOpening opening =
        platform::OpenRegularFileAt(AT_FDCWD, QFile::encodeName(fileName));
    // Each refusal maps to an errno, so ReasonOf builds the message; TooLarge is treated like a
    // file that is not regular.
    switch (opening.status) {
    case FileStatus::Ok:
        break;
    case FileStatus::Link:
        return Fail(ELOOP);
    case FileStatus::Folder:
        return Fail(EISDIR);
    case FileStatus::NotRegular:
    case FileStatus::TooLarge: // no bound on an open
        return Fail(EINVAL);
    case FileStatus::Missing:
    case FileStatus::Failed:
        return Fail(opening.err);
    }
    fd_ = opening.fd;
    struct stat st;
    if (fstat(fd_, &st) != 0)
        return Fail(errno);
    // The size is fixed here, so later reads never go past the length the file had at open.
    state_ = StateOf(st);
    return true;
}

bool TLogReader::ReadAt(std::int64_t offset, std::int64_t length, QByteArray& out)
{
    out.clear();
    if (fd_ < 0)
        return Fail(EBADF);
    // Bounds the read to the bytes between offset and the size known at open: size 100, offset 90,
    // length 20 reads 10; an offset past the end reads 0.
    length = std::clamp<std::int64_t>(length, 0, std::max<std::int64_t>(state_.size - offset, 0));
    out.resize(static_cast<qsizetype>(length));
    std::int64_t done = 0;
    // pread may return fewer bytes or be interrupted, so the loop goes on until the request is
    // met.
    while (done < length) {
        const ssize_t n = pread(fd_, out.data() + done, static_cast<size_t>(length - done),
                                static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            out.clear();
            return Fail(err);
        }
        if (n == 0)
            break; // shrunk since it was opened
        done += n;
    }
    // A file that shrank yields a shorter result, not an error.
    out.resize(static_cast<qsizetype>(done));
    return true;
}

bool TLogReader::ReadTail(std::int64_t from, std::int64_t maxBytes, TLogChunk& chunk)
{
    chunk = {};
    // The window ends at the size seen at open and holds at most maxBytes: size 1000, from 0,
    // maxBytes 300 gives start 700 and cut.
    const std::int64_t end = state_.size;
    from = std::clamp<std::int64_t>(from, 0, end);
    maxBytes = std::max<std::int64_t>(maxBytes, 0);
    std::int64_t start = from;
    if (end - from > maxBytes) {
        start = end - maxBytes;
        chunk.cut = true;
    }

    // A UTF-16 file says so in its first two bytes only.
    QByteArray bom;
    // Only a window that skips the file's start needs the head read separately; at 0 the bytes
    // take the 8-bit path below unchanged.
    if (start > 0) {
        QByteArray head;
        if (!ReadAt(0, 2, head))
            return false;
        if (head == QByteArray("\xFF\xFE", 2) || head == QByteArray("\xFE\xFF", 2))
            bom = head;
    }
    if (!bom.isEmpty()) {
        // Moving forward to an even offset keeps the window aligned to whole two-byte characters.
        if (start % 2 != 0)
            ++start; // its characters start at even offsets
        QByteArray raw;
        if (!ReadAt(start, end - start, raw))
            return false;
        // Putting the head before the window gives it the same first two bytes the file itself
        // has.
        QString text = platform::DecodeText(bom + raw);
        // The text before the first line end belongs to a line cut by the window and is dropped;
        // with no line end, nothing is kept.
        if (chunk.cut) {
            qsizetype lineEnd = text.indexOf(u'\n');
            if (lineEnd < 0)
                lineEnd = text.indexOf(u'\r');
            text = lineEnd < 0 ? QString() : text.sliced(lineEnd + 1);
        }
        chunk.text = text;
        return true;
    }

    if (!chunk.cut) {
        if (!ReadAt(start, end - start, chunk.bytes))
            return false;
    } else {
        // With the byte before the window, a window that starts right at a
        // line start keeps that line.
        QByteArray raw;
        // cut implies start is at least 1. For start 700, byte 699 being '\n' gives lineEnd 0, so
        // the line starting at 700 stays whole.
        if (!ReadAt(start - 1, end - start + 1, raw))
            return false;
        qsizetype lineEnd = raw.indexOf('\n');
        if (lineEnd < 0)
            lineEnd = raw.indexOf('\r');
        chunk.bytes = lineEnd < 0 ? QByteArray() : raw.sliced(lineEnd + 1);
    }
    chunk.text = platform::DecodeText(chunk.bytes);
    return true;
}

TLogAppender::~TLogAppender()
{
    Close();
}

void TLogAppender::Close()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    // Clearing opened_ keeps a stale identity from matching after the descriptor is gone.
    opened_ = {};
}

TAppendResult TLogAppender::Append(const QString& fileName, const TFileState& expected,
                                   const QByteArray& data)
{
    TAppendResult result;
    const auto failure = [&](int err) {
        result.ok = false;
        result.error = platform::CannotCreateText(fileName, ReasonOf(fileName, err));
        return result;
    };
    // A cached descriptor of another name, or of a file other than the expected one, is dropped
    // before anything is checked.
    if (fd_ >= 0 && (fileName != fileName_ || !opened_.SameFile(expected)))
        Close();
    struct stat st;
    if (fd_ >= 0) {
        if (fstat(fd_, &st) != 0) {
            const int err = errno;
            Close();
            return failure(err);
        }
        // A status change since our own last append means something else touched the file, so it
        // is opened again by name to check what that name now holds.
        if (StateOf(st).statusChanged != lastStatusChange_)
            Close();
    }
    if (fd_ < 0) {
        // O_NOFOLLOW fails on a link with ELOOP, O_NONBLOCK keeps a FIFO from blocking the open,
        // and O_APPEND puts each write at the current end.
        fd_ = open(QFile::encodeName(fileName).constData(),
                   O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
        if (fd_ < 0)
            return failure(errno);
        fileName_ = fileName;
        if (fstat(fd_, &st) != 0) {
            const int err = errno;
            Close();
            return failure(err);
        }
        opened_ = StateOf(st);
    }
    const TFileState before = StateOf(st);
    // Another file, or the same one at a different size, returns without writing and without an
    // error text, which the caller reads as a change to merge.
    if (!before.SameFile(expected) || before.size != expected.size) {
        Close();
        return result; // not the file the caller knows: nothing written
    }
    if (!platform::WriteAll(fd_, data)) {
        const int err = errno;
        // Truncating back to the expected size removes a partial line; intact reports whether that
        // worked.
        result.intact = ftruncate(fd_, static_cast<off_t>(expected.size)) == 0;
        Close();
        return failure(err);
    }
    if (fstat(fd_, &st) != 0) {
        const int err = errno;
        Close();
        // Once the write succeeded, a failed fstat leaves unknown what the file now holds.
        result.intact = false;
        return failure(err);
    }
    result.ok = true;
    result.state = StateOf(st);
    // Our own append's status-change time is kept, so the next call reuses the descriptor unless
    // someone else has changed the file since.
    lastStatusChange_ = result.state.statusChanged;
    return result;
}

platform::Result TLogAppender::SyncToDisk(const QString& fileName, const TFileState& expected)
{
    const auto failure = [&](int err) {
        return platform::Result::Failure(
            platform::CannotCreateText(fileName, platform::SystemReason(err)));
    };
    int fd = -1;
    bool own = false;
    // The cached descriptor is used only when it is the expected file; otherwise the name is
    // opened read-only just to sync.
    if (fd_ >= 0 && fileName == fileName_ && opened_.SameFile(expected)) {
        fd = fd_;
    } else {
        fd = open(QFile::encodeName(fileName).constData(),
                  O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
        // Gone, or a link now: nothing of ours to wait for.
        if (fd < 0)
            return errno == ENOENT || errno == ELOOP ? platform::Result::Success() : failure(errno);
        own = true;
        struct stat st;
        if (fstat(fd, &st) != 0 || !StateOf(st).SameFile(expected)) {
            close(fd);
            return platform::Result::Success(); // replaced: not ours to wait for
        }
    }
    // An interrupted fdatasync is retried; any other error is returned.
    while (fdatasync(fd) != 0) {
        if (errno == EINTR)
            continue;
        const int err = errno;
        if (own)
            close(fd);
        return failure(err);
    }
    if (own)
        close(fd);
    return platform::Result::Success();
}

platform::Result ReplaceLogFile(const QString& fileName, const QByteArray& data, bool sync)
{
    const QByteArray path = QFile::encodeName(fileName);
    const auto failure = [&](const QString& reason) {
        return platform::Result::Failure(platform::CannotCreateText(fileName, reason));
    };
    struct stat st;
    // lstat, so a link at the name is refused below instead of followed.
    const bool exists = lstat(path.constData(), &st) == 0;
    if (!exists && errno != ENOENT)
        return failure(platform::SystemReason(errno));
    if (exists) {
        if (S_ISLNK(st.st_mode))
            return failure(LinkReason());
        if (S_ISDIR(st.st_mode))
            return failure(platform::SystemReason(EISDIR));
        if (!S_ISREG(st.st_mode))
            return failure(platform::NotAFileReason());
        // A log made read-only stays as it is, though its folder would let
        // a rename replace it.
        if (faccessat(AT_FDCWD, path.constData(), W_OK, AT_EACCESS) != 0)
            return failure(platform::SystemReason(errno));
    }

    // The save file is made anew (O_EXCL, not through a link), so nothing
    // planted at its name is written; a new log gets the usual permissions.
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        // The suffix is the last 8 base-36 digits of a random number; a name already taken is
        // retried, up to 101 attempts in all.
        temp =
            path + '.' + QByteArray::number(QRandomGenerator::global()->generate64(), 36).right(8);
        fd = open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                  exists ? 0600 : 0666);
        if (fd < 0 && (errno != EEXIST || attempt >= 100))
            return failure(platform::SystemReason(errno));
    }
    const auto discard = [&](int err) {
        close(fd);
        unlink(temp.constData());
        return failure(platform::SystemReason(err));
    };
    if (exists) {
        // A rewrite by a run as root leaves the log its owner's, so that the
        // owner's next append still works; where we may not, it stays ours.
        if ((st.st_uid != geteuid() || st.st_gid != getegid()) &&
            fchown(fd, st.st_uid, st.st_gid) != 0) {
            // not allowed: the save file keeps our owner
        }
        // Copies the old file's permission bits, including the special bits, to the replacement.
        if (fchmod(fd, st.st_mode & 07777) != 0)
            return discard(errno);
    }
    if (!platform::WriteAll(fd, data))
        return discard(errno);
    // Without sync the data may still sit in the cache when the rename makes it visible.
    if (sync) {
        while (fdatasync(fd) != 0) {
            if (errno != EINTR)
                return discard(errno);
        }
    }
    // A close error can report a failed write, so the save file is discarded then as well.
    if (close(fd) != 0) {
        const int err = errno;
        unlink(temp.constData());
        return failure(platform::SystemReason(err));
    }
    // rename replaces the name itself, never what a link there points to.
    if (rename(temp.constData(), path.constData()) != 0) {
        const int err = errno;
        unlink(temp.constData());
        return failure(platform::SystemReason(err));
    }
    return platform::Result::Success();
}

} // namespace pgm::logging
