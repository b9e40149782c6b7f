#pragma once

#include "logging/LogFileAccess.h"
#include "logging/LogLine.h"

#include <QElapsedTimer>
#include <QString>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

class QIODevice;

namespace pgm::logging {

// Keeps log records in memory, bounded by SizeLimit, and mirrors them into a
// text file while AutoSave is on. Errors of the file layer are thrown as
// pgm::platform::FileError (file name and system reason) and leave the
// records in memory as they are; the next successful save writes them.
//
// The file may have other writers (another copy of the program, a cleaner
// run from the command line). Every write happens under the lock of
// TLogFileLock; before it, what the others appended since this object's
// last read or write is read and merged into memory (in file order, before
// the records not yet written), and a file another writer replaced is read
// again. So a whole rewrite never drops another writer's records.
//
// A lock that another process holds (a cleaner run stopped in a terminal)
// is no error: a write waits kLogLockWait for it, and when it is still held
// the records wait in memory, within SizeLimit like all records, and the
// next write after it was let go writes them in order. While it stays held,
// later writes only try it, so a run is not slowed down per record. A lock
// file that cannot be used at all (a link, a folder or an unreadable file at
// its name) is thrown once; the records then wait in memory as well.
// Reading (SetFileName, LoadFromFile) goes on without a lock it did not get:
// a holder stopped for that long leaves whole lines in the file.
//
// Reading a file (SetFileName, LoadFromFile, the merge) takes only its last
// LogReadBound(SizeLimit) bytes, starting at the first whole line in them;
// the next save then rewrites the file from what was read. With SizeLimit 0
// that means a file longer than kLogReadCap loses its older lines.
class TLogFile
{
public:
    TLogFile();
    // Writes what the file does not hold yet when AutoSave is on (nothing
    // when it holds every record), as FlushAtEnd does. A destructor cannot
    // throw safely, so a failure goes to DestroyErrorHandler (or is printed
    // as a warning); call FlushAtEnd() first to see it as an exception.
    ~TLogFile();
    TLogFile(const TLogFile&) = delete;
    TLogFile& operator=(const TLogFile&) = delete;

    const QString& FileName() const { return fileName_; }
    // Stores the name; when a file of that name exists, its records replace
    // those in memory (for the name already set, records a failed write left
    // unwritten stay after them). When it cannot be read (a folder, a FIFO, no
    // permission), FileError is thrown and nothing has changed: name,
    // AutoSave and records are as before, so the object goes on keeping
    // records in memory only, and a later SetFileName and SetAutoSave work as
    // usual. When no such file exists, the records kept so far count as not
    // yet written: the first save writes them after whatever another writer
    // may have put into the file meanwhile.
    void SetFileName(const QString& fileName);

    bool Active() const { return active_; }
    void SetActive(bool active) { active_ = active; }

    bool AutoSave() const { return autoSave_; }
    // Stores `on` AND (FileName not empty).
    void SetAutoSave(bool on);

    std::uint32_t SizeLimit() const { return sizeLimit_; }
    void SetSizeLimit(std::uint32_t limit) { sizeLimit_ = limit; }

    int Count() const { return static_cast<int>(records_.size()); }
    const TLogRecord& Record(int index) const;

    void Add(const QString& timeStamp, const QString& title, const QString& description);
    // Empties the list and, with AutoSave, the file: also of what others
    // appended to it so far.
    void Clear();
    void Delete(int index); // std::out_of_range for a bad index

    void SaveToFile(const QString& fileName);
    void SaveToStream(QIODevice& stream) const;
    void LoadFromFile(const QString& fileName);
    void LoadFromStream(QIODevice& stream);

    // Many records in a row (a cleaning run): while a batch is open, Add
    // appends its line to the file, leaving the lines the size bound dropped
    // at its start, and rewrites the whole file only when it would grow past
    // LogReadBound(SizeLimit), twice the bound, which every reader still
    // takes whole. Such a rewrite is not waited for on the disk, as the next
    // one replaces it. EndBatch brings the file in line with memory and
    // waits until it is on the disk. Outside a batch the file equals the
    // records after every change.
    void BeginBatch();
    void EndBatch();

    // With `on`, the outermost batch begun after this keeps up to
    // kBufferedRecords records, and none for longer than kBufferedAge, in
    // memory before one lock, merge and append writes them together: a run
    // of a hundred thousand removals then pays the file's system calls per
    // piece and not per record. A crash loses at most that piece; the end of
    // the batch, Flush and the destructor write it as before. Off (the
    // default), every Add of a batch reaches the file at once.
    void SetBufferedBatches(bool on) { bufferedBatches_ = on; }
    static constexpr std::size_t kBufferedRecords = 256;
    static constexpr std::int64_t kBufferedAgeMs = 100;

    // Writes whatever the file still lacks (after a failed write, or dropped
    // records in a batch), so that a reader of the file sees every record;
    // while another process holds the lock, they wait in memory.
    void Flush();

    // The last write of this object's life (the destructor calls it): waits
    // up to the end wait for a lock another process holds, and throws
    // FileError, naming the file and how many records stay unwritten, when
    // that lock is still held or the lock file cannot be used.
    void FlushAtEnd();
    static constexpr std::chrono::milliseconds kEndLockWait{5000};
    void SetEndLockWait(std::chrono::milliseconds wait) { endLockWait_ = wait; }

    // Records wait in memory for the lock (held by another process, or a
    // lock file that cannot be used): a caller with a timer may Flush.
    bool WaitingForLock() const
    {
        return autoSave_ && !FileMatches() && (lockBusy_ || !lockError_.isEmpty());
    }

    std::function<void(const QString&)> DestroyErrorHandler;

    // What this object did to its file so far, for tests and measurements.
    struct TWriteCounts
    {
        int wholeWrites = 0; // the file replaced by a new one with every record
        int syncs = 0;       // waits until written data was on the disk
        int appends = 0;
        int lockWaits = 0;    // waits for a lock that another process held
        int writesPutOff = 0; // writes left for later, as the lock was still held
    };
    const TWriteCounts& WriteCounts() const { return counts_; }

private:
    // Exact: the file equals the records afterwards, on the disk. Batch:
    // the file holds every record afterwards, maybe after dropped lines.
    enum class WriteMode
    {
        Exact,
        Batch,
    };

    struct Entry
    {
        TLogRecord record;
        // The encoded line, made once: appends and whole writes only copy it.
        QByteArray line;
        std::int64_t length() const { return line.size(); }
    };
    struct ReadRecords
    {
        std::deque<Entry> entries;
        std::int64_t length = 0;
        bool exact = false; // the bytes read are exactly the entries' lines
        bool cut = false;   // lines before them were left unread
        QByteArray tail;    // the last bytes read
    };

    // The last bytes of the file as this object last saw it: enough to tell
    // a new file that got the freed inode number of the old one.
    static constexpr qsizetype kTailBytes = 64;

    static QByteArray LineOf(const TLogRecord& record);
    static ReadRecords Parse(const TLogChunk& chunk);
    ReadRecords ReadFrom(TLogReader& reader, std::int64_t from) const;
    // Reads the whole of `fileName` under its lock, which `lock` still holds
    // on return, so that what was read can be adopted before anyone writes.
    ReadRecords ReadWholeLocked(const QString& fileName, std::optional<TLogFileLock>& lock,
                                TLogReader& reader);
    void AdoptFile(TLogReader& reader, ReadRecords&& read);
    std::size_t OnDiskCount() const { return records_.size() - pending_; }

    void ApplySizeBound();
    std::chrono::milliseconds LockWait() const
    {
        return lockBusy_ ? std::chrono::milliseconds(0) : kLogLockWait;
    }
    void NoteLock(const TLogFileLock& lock, std::chrono::milliseconds wait);
    bool MayWrite(const TLogFileLock& lock, std::chrono::milliseconds wait);
    void Save(WriteMode mode, std::chrono::milliseconds wait);
    bool Sync();
    void Write(WriteMode mode);
    void WriteWhole(bool sync);
    void SyncWritten();
    void RemoveAt(std::size_t index);
    void ForgetFile();
    bool FileMatches() const
    {
        return known_ && !dirty_ && pending_ == 0 && droppedSinceRewrite_ == 0 && !unsynced_;
    }

    std::deque<Entry> records_;
    std::int64_t totalLength_ = 0;
    QString fileName_;
    bool active_ = true;
    bool autoSave_ = false;
    std::uint32_t sizeLimit_ = 0;
    int batchDepth_ = 0;
    bool bufferedBatches_ = false;
    bool buffering_ = false; // the open batch buffers
    // Records added and the time since the last write of a buffering batch.
    std::size_t unwrittenAdds_ = 0;
    QElapsedTimer pendingSince_;

    // What the file held at this object's last read or write of it. While
    // known_ and not dirty_, its bytes are droppedSinceRewrite_ bytes of
    // lines the size bound has dropped, then the lines of all records but
    // the newest pending_ ones, which are not in the file yet; `tail_` is
    // its last bytes, which tell the same file from a new one that got the
    // freed inode number.
    bool known_ = false;
    TFileState disk_;
    QByteArray tail_;
    bool dirty_ = true;
    std::size_t pending_ = 0;
    std::int64_t droppedSinceRewrite_ = 0;
    // A whole write of ours was not waited for on the disk yet.
    bool unsynced_ = false;
    // A Clear whose lock was held: the next write empties the file without
    // reading back what it held.
    bool clearPending_ = false;

    // The last lock attempt found it held past its wait.
    bool lockBusy_ = false;
    // The lock file's error, thrown once while it lasts.
    QString lockError_;
    std::chrono::milliseconds endLockWait_ = kEndLockWait;

    TLogLockFile lockFile_;
    TLogAppender appender_;
    TWriteCounts counts_;
};

} // namespace pgm::logging
