#pragma once

#include <QString>

#include <chrono>

namespace pgm::logging {

// How long one write waits for the lock of a log that another process holds.
// A writer holds it for one write; what a stopped process holds is waited
// for again at the next write, while the records wait in memory.
inline constexpr std::chrono::milliseconds kLogLockWait{250};

// The lock file "<log>.lock" beside a log, kept open by a writer for as long
// as it writes that log, so that taking the lock per record is one system
// call and not an open, a lock and a close.
class TLogLockFile
{
public:
    TLogLockFile() = default;
    ~TLogLockFile();
    TLogLockFile(const TLogLockFile&) = delete;
    TLogLockFile& operator=(const TLogLockFile&) = delete;

    enum class Outcome
    {
        Locked,
        // No lock file could be made (a missing or read-only folder, no room
        // for it), or no locks on its file system: the writer goes on
        // unlocked, and a write then reports the folder's problem itself.
        Unlocked,
        TimedOut, // another process held the lock for all of `wait`
        // Something that is no usable lock file is at its name (a link, a
        // folder, a FIFO, a file we may neither write nor read): see Error().
        Failed,
    };
    // Takes the exclusive lock for the log `logFileName`, opening the lock
    // file anew for another name, after a failed open, or when the kept one
    // was removed (a lock on a removed file would exclude nobody).
    Outcome Lock(const QString& logFileName, std::chrono::milliseconds wait = kLogLockWait);
    void Unlock();

    // After Failed: the "cannot be opened" text naming the lock file.
    const QString& Error() const { return error_; }
    // The last Lock found the lock held by another process.
    bool FoundBusy() const { return foundBusy_; }

private:
    Outcome OpenFor(const QString& logFileName);
    void CloseFile();

    QString logFileName_;
    int fd_ = -1;
    bool locked_ = false;
    bool foundBusy_ = false;
    QString error_;
};

// Serialises the writers of one log, also across processes: an exclusive
// advisory lock on "<log>.lock" beside it, held for the life of this guard.
// The log itself is replaced by a rename on a whole rewrite, so a lock on its
// own inode would not hold.
class TLogFileLock
{
public:
    // With a lock file of its own, opened and closed with this guard.
    explicit TLogFileLock(const QString& logFileName,
                          std::chrono::milliseconds wait = kLogLockWait);
    // With a lock file the caller keeps open.
    TLogFileLock(TLogLockFile& lockFile, const QString& logFileName,
                 std::chrono::milliseconds wait = kLogLockWait);
    ~TLogFileLock();
    TLogFileLock(const TLogFileLock&) = delete;
    TLogFileLock& operator=(const TLogFileLock&) = delete;

    TLogLockFile::Outcome Outcome() const { return outcome_; }
    // Another process held the lock for all of the wait.
    bool TimedOut() const { return outcome_ == TLogLockFile::Outcome::TimedOut; }
    bool Failed() const { return outcome_ == TLogLockFile::Outcome::Failed; }
    const QString& Error() const { return file_.Error(); }
    bool FoundBusy() const { return file_.FoundBusy(); }

private:
    TLogLockFile own_;
    TLogLockFile& file_;
    TLogLockFile::Outcome outcome_;
};

// "Die Datei ist eine symbolische Verknüpfung.": the reason a log or its
// lock is not written through a link planted at its name.
QString LinkReason();

// "Die Sperrdatei <log>.lock wird von einem anderen Prozess gehalten."
QString LockBusyReason(const QString& logFileName);

} // namespace pgm::logging
