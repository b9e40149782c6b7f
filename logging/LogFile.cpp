#include "logging/LogFile.h"

#include "platform/Result.h"
#include "platform/TextFile.h"

#include <QIODevice>

#include <cerrno>
#include <optional>
#include <stdexcept>

namespace pgm::logging {
namespace {

QString UnwrittenText(std::size_t count)
{
    if (count == 0)
        return QStringLiteral("Die letzte Änderung wurde nicht geschrieben.");
    if (count == 1)
        return QStringLiteral("1 Eintrag wurde nicht geschrieben.");
    return QStringLiteral("%1 Einträge wurden nicht geschrieben.").arg(count);
}

} // namespace

TLogFile::TLogFile() = default;

TLogFile::~TLogFile()
{
    try {
        if (autoSave_)
            FlushAtEnd();
    } catch (const platform::FileError& error) {
        if (DestroyErrorHandler)
            DestroyErrorHandler(error.Message());
        else
            qWarning("%s", qPrintable(error.Message()));
    }
}

void TLogFile::SetAutoSave(bool on)
{
    autoSave_ = on && !fileName_.isEmpty();
}

const TLogRecord& TLogFile::Record(int index) const
{
    if (index < 0 || index >= Count())
        throw platform::ListIndexError(index);
    return records_[static_cast<std::size_t>(index)].record;
}

void TLogFile::Add(const QString& timeStamp, const QString& title, const QString& description)
{
    if (!active_)
        return;
    Entry entry{TLogRecord{timeStamp, title, description}, {}};
    entry.line = LineOf(entry.record);
    totalLength_ += entry.length();
    records_.push_back(std::move(entry));
    ++pending_;
    ApplySizeBound();
    if (!autoSave_)
        return;
    // A buffering batch writes its records in pieces (counted as added: the
    // bound may drop some before they are written); a file that is not known
    // or not ours yet is written at once, so an error shows early.
    if (buffering_ && known_ && !dirty_ && ++unwrittenAdds_ < kBufferedRecords &&
        !pendingSince_.hasExpired(kBufferedAgeMs))
        return;
    Save(batchDepth_ > 0 ? WriteMode::Batch : WriteMode::Exact, LockWait());
    unwrittenAdds_ = 0;
    pendingSince_.start();
}

// Keeps the newest records up to and including the one whose line makes
// their summed length reach SizeLimit; older ones go, oldest first. Line
// lengths are kept with the records, so this costs nothing per record kept.
void TLogFile::ApplySizeBound()
{
    if (sizeLimit_ == 0)
        return;
    const auto limit = static_cast<std::int64_t>(sizeLimit_);
    while (records_.size() > 1 && totalLength_ - records_.front().length() >= limit) {
        totalLength_ -= records_.front().length();
        if (OnDiskCount() > 0) {
            droppedSinceRewrite_ += records_.front().length();
        } else {
            --pending_;
            // Appending the rest after the file's dropped lines would leave a
            // gap where this one was: the file is written whole instead.
            if (known_ && disk_.size > 0)
                dirty_ = true;
        }
        records_.pop_front();
    }
}

void TLogFile::RemoveAt(std::size_t index)
{
    totalLength_ -= records_[index].length();
    if (index >= OnDiskCount())
        --pending_;
    else
        dirty_ = true; // the file holds a line that is gone
    records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(index));
}

void TLogFile::NoteLock(const TLogFileLock& lock, std::chrono::milliseconds wait)
{
    if (lock.FoundBusy() && wait.count() > 0)
        ++counts_.lockWaits;
    lockBusy_ = lock.TimedOut();
}

// Whether a write may go on under `lock`. A lock still held leaves the write
// for later; a lock file's error is thrown once while it lasts.
bool TLogFile::MayWrite(const TLogFileLock& lock, std::chrono::milliseconds wait)
{
    NoteLock(lock, wait);
    if (lock.TimedOut()) {
        ++counts_.writesPutOff;
        return false;
    }
    if (lock.Failed()) {
        if (lock.Error() == lockError_)
            return false;
        lockError_ = lock.Error();
        throw platform::FileError(lockError_);
    }
    lockError_.clear();
    return true;
}

void TLogFile::Save(WriteMode mode, std::chrono::milliseconds wait)
{
    TLogFileLock lock(lockFile_, fileName_, wait);
    if (!MayWrite(lock, wait))
        return;
    Sync();
    ApplySizeBound();
    Write(mode);
}

void TLogFile::Write(WriteMode mode)
{
    const bool batch = mode == WriteMode::Batch;
    // In a batch the dropped lines stay at the file's start until the file
    // would outgrow what a reader takes whole: at the bound that is one
    // rewrite per SizeLimit bytes of records instead of one per record.
    const bool cutDropped =
        droppedSinceRewrite_ > 0 &&
        (!batch || droppedSinceRewrite_ + totalLength_ > LogReadBound(sizeLimit_));
    if (!known_ || dirty_ || cutDropped) {
        WriteWhole(!batch);
        return;
    }
    if (pending_ > 0) {
        QByteArray data;
        for (auto it = records_.end() - static_cast<std::ptrdiff_t>(pending_); it != records_.end();
             ++it)
            data += it->line;
        const TAppendResult result = appender_.Append(fileName_, disk_, data);
        if (!result.ok) {
            if (!result.intact)
                dirty_ = true; // part of a line may be in the file
            if (!result.error.isEmpty())
                throw platform::FileError(result.error);
            // Changed under us by a writer that does not lock: merge once more.
            Sync();
            ApplySizeBound();
            WriteWhole(!batch);
            return;
        }
        ++counts_.appends;
        disk_ = result.state;
        tail_ = (tail_ + data).right(kTailBytes);
        pending_ = 0;
    }
    if (!batch && unsynced_)
        SyncWritten();
}

// A failed whole write leaves the previous file, so what this object knows
// of the file still holds then.
void TLogFile::WriteWhole(bool sync)
{
    QByteArray data;
    data.reserve(static_cast<qsizetype>(totalLength_));
    for (const Entry& entry : records_)
        data += entry.line;
    const platform::Result result = ReplaceLogFile(fileName_, data, sync);
    if (!result)
        throw platform::FileError(result.error);
    ++counts_.wholeWrites;
    if (sync)
        ++counts_.syncs;
    unsynced_ = !sync;
    clearPending_ = false;
    disk_ = FileStateOf(fileName_);
    known_ = disk_.exists && disk_.size == data.size();
    tail_ = data.right(kTailBytes);
    dirty_ = false;
    pending_ = 0;
    droppedSinceRewrite_ = 0;
}

// Waits for the disk to hold the file a whole write without sync left,
// with what was appended since.
void TLogFile::SyncWritten()
{
    const platform::Result result = appender_.SyncToDisk(fileName_, disk_);
    if (!result)
        throw platform::FileError(result.error);
    ++counts_.syncs;
    unsynced_ = false;
}

void TLogFile::Clear()
{
    records_.clear();
    totalLength_ = 0;
    pending_ = 0;
    droppedSinceRewrite_ = 0;
    dirty_ = true;
    if (!autoSave_)
        return;
    clearPending_ = true;
    const std::chrono::milliseconds wait = LockWait();
    TLogFileLock lock(lockFile_, fileName_, wait);
    if (MayWrite(lock, wait))
        WriteWhole(true);
}

void TLogFile::Delete(int index)
{
    if (index < 0 || index >= Count())
        throw platform::ListIndexError(index);
    const auto wanted = static_cast<std::size_t>(index);
    if (!autoSave_) {
        RemoveAt(wanted);
        return;
    }
    const std::chrono::milliseconds wait = LockWait();
    TLogFileLock lock(lockFile_, fileName_, wait);
    bool mayWrite = false;
    try {
        mayWrite = MayWrite(lock, wait);
    } catch (const platform::FileError&) {
        RemoveAt(wanted);
        throw;
    }
    if (!mayWrite) {
        RemoveAt(wanted); // the next write brings the file in line
        return;
    }
    // The merge may add records before the one meant, or read the file anew.
    const std::size_t countBefore = records_.size();
    const bool written = wanted < OnDiskCount();
    const TLogRecord record = records_[wanted].record;
    bool reread = false;
    try {
        reread = Sync();
    } catch (const platform::FileError&) {
        RemoveAt(wanted);
        throw;
    }
    std::optional<std::size_t> at;
    if (!written) {
        at = records_.size() - (countBefore - wanted);
    } else if (!reread) {
        at = wanted;
    } else {
        for (std::size_t i = OnDiskCount(); i-- > 0;)
            if (records_[i].record == record) {
                at = i;
                break;
            }
    }
    if (at)
        RemoveAt(*at);
    ApplySizeBound();
    Write(WriteMode::Exact);
}

void TLogFile::SaveToFile(const QString& fileName)
{
    const std::chrono::milliseconds wait = LockWait();
    TLogFileLock lock(lockFile_, fileName, wait);
    const bool own = !fileName_.isEmpty() && fileName == fileName_;
    if (own && autoSave_) {
        if (!MayWrite(lock, wait)) {
            dirty_ = true; // the next write rewrites the whole file
            return;
        }
    } else if (lock.TimedOut()) {
        // No later write would do it: the save fails.
        throw platform::FileError(platform::CannotCreateText(fileName, LockBusyReason(fileName)));
    } else if (lock.Failed()) {
        throw platform::FileError(lock.Error());
    }
    if (own) {
        Sync();
        ApplySizeBound();
        WriteWhole(true);
        return;
    }
    QByteArray data;
    data.reserve(static_cast<qsizetype>(totalLength_));
    for (const Entry& entry : records_)
        data += entry.line;
    const platform::Result result = ReplaceLogFile(fileName, data, true);
    if (!result)
        throw platform::FileError(result.error);
}

void TLogFile::SaveToStream(QIODevice& stream) const
{
    for (const Entry& entry : records_) {
        if (stream.write(entry.line) != entry.line.size())
            throw platform::FileError(stream.errorString());
    }
}

void TLogFile::BeginBatch()
{
    if (batchDepth_++ == 0) {
        buffering_ = bufferedBatches_;
        unwrittenAdds_ = 0;
        pendingSince_.start();
    }
}

void TLogFile::EndBatch()
{
    if (batchDepth_ > 0 && --batchDepth_ == 0) {
        buffering_ = false;
        Flush();
    }
}

void TLogFile::Flush()
{
    // Called once in a while (a batch's end, before the log is shown), so
    // it waits for a held lock again.
    if (autoSave_ && !FileMatches())
        Save(WriteMode::Exact, kLogLockWait);
}

void TLogFile::FlushAtEnd()
{
    if (!autoSave_ || FileMatches())
        return;
    Save(WriteMode::Exact, endLockWait_);
    if (FileMatches())
        return;
    const QString unwritten = UnwrittenText(pending_);
    if (lockBusy_)
        throw platform::FileError(
            platform::CannotCreateText(fileName_, LockBusyReason(fileName_) + u' ' + unwritten));
    if (!lockError_.isEmpty())
        throw platform::FileError(lockError_ + u' ' + unwritten);
}

} // namespace pgm::logging
