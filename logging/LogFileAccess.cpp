#include "logging/LogFileAccess.h"

#include "platform/Result.h"
#include "platform/TextFile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace pgm::logging {
namespace {

TFileState StateOf(const struct stat& st)
{
    TFileState state;
    state.exists = S_ISREG(st.st_mode);
    state.device = static_cast<std::uint64_t>(st.st_dev);
    state.inode = static_cast<std::uint64_t>(st.st_ino);
    state.size = static_cast<std::int64_t>(st.st_size);
    state.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    state.statusChanged =
        static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return state;
}

} // namespace

std::int64_t LogReadBound(std::uint32_t sizeLimit)
{
    if (sizeLimit == 0)
        return kLogReadCap;
    return std::min<std::int64_t>(std::int64_t{2} * sizeLimit, kLogReadCap);
}

TFileState FileStateOf(const QString& fileName)
{
    struct stat st;
    if (stat(QFile::encodeName(fileName).constData(), &st) != 0)
        return {};
    return StateOf(st);
}

TLogLockFile::~TLogLockFile()
{
    CloseFile();
}

void TLogLockFile::CloseFile()
{
    if (fd_ >= 0)
        close(fd_); // also releases a lock held
    fd_ = -1;
    locked_ = false;
}

bool TLogLockFile::OpenFor(const QString& logFileName)
{
    CloseFile();
    logFileName_ = logFileName;
    const QByteArray path = QFile::encodeName(logFileName + QStringLiteral(".lock"));
    fd_ = open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK,
               0644);
    return fd_ >= 0;
}

TLogLockFile::Outcome TLogLockFile::Lock(const QString& logFileName)
{
    Unlock();
    for (int attempt = 0;; ++attempt) {
        if ((fd_ < 0 || logFileName != logFileName_) && !OpenFor(logFileName))
            return Outcome::Unlocked;
        // A writer holds the lock for one write. A lock held far longer
        // belongs to a stopped process; an error then is better than a hung
        // program.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR)
                continue;
            if (errno == EWOULDBLOCK && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            // Timed out; or a file system without locks, where the writer
            // goes on unlocked as it does without a lock file.
            const bool timedOut = errno == EWOULDBLOCK;
            CloseFile();
            return timedOut ? Outcome::TimedOut : Outcome::Unlocked;
        }
        struct stat st;
        if (attempt == 0 && fstat(fd_, &st) == 0 && st.st_nlink == 0) {
            CloseFile(); // removed meanwhile: others lock the new one
            continue;
        }
        locked_ = true;
        return Outcome::Locked;
    }
}

void TLogLockFile::Unlock()
{
    if (locked_)
        flock(fd_, LOCK_UN);
    locked_ = false;
}

TLogFileLock::TLogFileLock(const QString& logFileName) : file_(own_)
{
    timedOut_ = file_.Lock(logFileName) == TLogLockFile::Outcome::TimedOut;
}

TLogFileLock::TLogFileLock(TLogLockFile& lockFile, const QString& logFileName) : file_(lockFile)
{
    timedOut_ = file_.Lock(logFileName) == TLogLockFile::Outcome::TimedOut;
}

TLogFileLock::~TLogFileLock()
{
    file_.Unlock();
}

TLogReader::~TLogReader()
{
    if (fd_ >= 0)
        close(fd_);
}

bool TLogReader::Fail(int err)
{
    errorCode_ = err;
    error_ = platform::CannotOpenText(fileName_, platform::SystemReason(err));
    return false;
}

bool TLogReader::Open(const QString& fileName)
{
    fileName_ = fileName;
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    fd_ =
        open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0)
        return Fail(errno);
    struct stat st;
    if (fstat(fd_, &st) != 0)
        return Fail(errno);
    if (!S_ISREG(st.st_mode))
        return Fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    state_ = StateOf(st);
    return true;
}

bool TLogReader::ReadAt(std::int64_t offset, std::int64_t length, QByteArray& out)
{
    out.clear();
    if (fd_ < 0)
        return Fail(EBADF);
    length = std::clamp<std::int64_t>(length, 0, std::max<std::int64_t>(state_.size - offset, 0));
    out.resize(static_cast<qsizetype>(length));
    std::int64_t done = 0;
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
    out.resize(static_cast<qsizetype>(done));
    return true;
}

bool TLogReader::ReadTail(std::int64_t from, std::int64_t maxBytes, TLogChunk& chunk)
{
    chunk = {};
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
    if (start > 0) {
        QByteArray head;
        if (!ReadAt(0, 2, head))
            return false;
        if (head == QByteArray("\xFF\xFE", 2) || head == QByteArray("\xFE\xFF", 2))
            bom = head;
    }
    if (!bom.isEmpty()) {
        if (start % 2 != 0)
            ++start; // its characters start at even offsets
        QByteArray raw;
        if (!ReadAt(start, end - start, raw))
            return false;
        QString text = platform::DecodeText(bom + raw);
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
    opened_ = {};
}

TAppendResult TLogAppender::Append(const QString& fileName, const TFileState& expected,
                                   const QByteArray& data)
{
    TAppendResult result;
    const auto failure = [&](int err) {
        result.ok = false;
        result.error = platform::CannotCreateText(fileName, platform::SystemReason(err));
        return result;
    };
    if (fd_ >= 0 && (fileName != fileName_ || !opened_.SameFile(expected)))
        Close();
    struct stat st;
    if (fd_ >= 0) {
        if (fstat(fd_, &st) != 0) {
            const int err = errno;
            Close();
            return failure(err);
        }
        if (StateOf(st).statusChanged != lastStatusChange_)
            Close();
    }
    if (fd_ < 0) {
        fd_ = open(QFile::encodeName(fileName).constData(),
                   O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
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
    if (!before.SameFile(expected) || before.size != expected.size) {
        Close();
        return result; // not the file the caller knows: nothing written
    }
    if (!platform::WriteAll(fd_, data)) {
        const int err = errno;
        result.intact = ftruncate(fd_, static_cast<off_t>(expected.size)) == 0;
        Close();
        return failure(err);
    }
    if (fstat(fd_, &st) != 0) {
        const int err = errno;
        Close();
        result.intact = false;
        return failure(err);
    }
    result.ok = true;
    result.state = StateOf(st);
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
    if (fd_ >= 0 && fileName == fileName_ && opened_.SameFile(expected)) {
        fd = fd_;
    } else {
        fd = open(QFile::encodeName(fileName).constData(),
                  O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return errno == ENOENT ? platform::Result::Success() : failure(errno);
        own = true;
        struct stat st;
        if (fstat(fd, &st) != 0 || !StateOf(st).SameFile(expected)) {
            close(fd);
            return platform::Result::Success(); // replaced: not ours to wait for
        }
    }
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
    struct stat st;
    // A new file, or a link, takes the general way, which also gets the
    // permissions and the link right.
    if (sync || lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return platform::WriteFileSafely(fileName, data);
    const auto failure = [&](int err) {
        return platform::Result::Failure(
            platform::CannotCreateText(fileName, platform::SystemReason(err)));
    };
    QByteArray temp = path + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return failure(errno);
    const auto discard = [&](int err) {
        close(fd);
        unlink(temp.constData());
        return failure(err);
    };
    if (fchmod(fd, st.st_mode & 07777) != 0)
        return discard(errno);
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return discard(errno);
        }
        p += n;
        left -= n;
    }
    if (close(fd) != 0) {
        const int err = errno;
        unlink(temp.constData());
        return failure(err);
    }
    if (rename(temp.constData(), path.constData()) != 0) {
        const int err = errno;
        unlink(temp.constData());
        return failure(err);
    }
    return platform::Result::Success();
}

} // namespace pgm::logging
