#include "logging/LogLock.h"

#include "platform/Result.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace pgm::logging {

QString LinkReason()
{
    return QStringLiteral("Die Datei ist eine symbolische Verknüpfung.");
}

QString LockBusyReason(const QString& logFileName)
{
    return QStringLiteral("Die Sperrdatei %1.lock wird von einem anderen Prozess gehalten.")
        .arg(logFileName);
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

TLogLockFile::Outcome TLogLockFile::OpenFor(const QString& logFileName)
{
    CloseFile();
    logFileName_ = logFileName;
    error_.clear();
    const QString name = logFileName + QStringLiteral(".lock");
    const QByteArray path = QFile::encodeName(name);
    // Never through a link at the name; O_NONBLOCK: a FIFO must not wait.
    constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
    fd_ = open(path.constData(), O_RDWR | O_CREAT | kFlags, 0644);
    int err = fd_ < 0 ? errno : 0;
    // A lock file another user made (a run as root) may be ours to read
    // only; flock locks through a read-only descriptor as well.
    if (fd_ < 0 && (err == EACCES || err == EPERM || err == EROFS)) {
        fd_ = open(path.constData(), O_RDONLY | kFlags);
        if (fd_ < 0)
            err = errno == ENOENT ? err : errno; // ENOENT: absent, and cannot be made
    }
    if (fd_ < 0) {
        // The folder's problems: the log's own write reports them.
        if (err == ENOENT || err == ENOTDIR || err == EACCES || err == EPERM || err == EROFS ||
            err == ENOSPC || err == EDQUOT) {
            struct stat st;
            if (lstat(path.constData(), &st) != 0)
                return Outcome::Unlocked;
        }
        struct stat st;
        const bool link = err == ELOOP && lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode);
        error_ = platform::CannotOpenText(name, link ? LinkReason() : platform::SystemReason(err));
        return Outcome::Failed;
    }
    struct stat st;
    if (fstat(fd_, &st) != 0) {
        err = errno;
        CloseFile();
        error_ = platform::CannotOpenText(name, platform::SystemReason(err));
        return Outcome::Failed;
    }
    if (!S_ISREG(st.st_mode)) {
        CloseFile();
        error_ = platform::CannotOpenText(name, platform::NotAFileReason());
        return Outcome::Failed;
    }
    return Outcome::Locked;
}

TLogLockFile::Outcome TLogLockFile::Lock(const QString& logFileName, std::chrono::milliseconds wait)
{
    Unlock();
    foundBusy_ = false;
    for (int attempt = 0;; ++attempt) {
        if (fd_ < 0 || logFileName != logFileName_) {
            const Outcome opened = OpenFor(logFileName);
            if (opened != Outcome::Locked)
                return opened;
        }
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR)
                continue;
            if (errno == EWOULDBLOCK) {
                foundBusy_ = true;
                if (std::chrono::steady_clock::now() < deadline) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                return Outcome::TimedOut; // the file stays open for the next try
            }
            // A file system without locks: the writer goes on unlocked, as
            // it does without a lock file.
            CloseFile();
            return Outcome::Unlocked;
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

TLogFileLock::TLogFileLock(const QString& logFileName, std::chrono::milliseconds wait)
    : file_(own_), outcome_(file_.Lock(logFileName, wait))
{}

TLogFileLock::TLogFileLock(TLogLockFile& lockFile, const QString& logFileName,
                           std::chrono::milliseconds wait)
    : file_(lockFile), outcome_(file_.Lock(logFileName, wait))
{}

TLogFileLock::~TLogFileLock()
{
    file_.Unlock();
}

} // namespace pgm::logging
