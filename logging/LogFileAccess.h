#pragma once

#include "logging/LogLock.h"
#include "platform/Result.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace pgm::logging {

// The most a reader of the log takes from a file's end when no size bound is
// set: far more than anyone reads in a log, far less than stalls start-up.
inline constexpr std::int64_t kLogReadCap = std::int64_t{16} << 20;

// How many bytes of a log file's end are read for the size bound
// `sizeLimit`: twice the bound, so a file kept by the bound is read whole,
// and never more than kLogReadCap (also for 0, no bound).
std::int64_t LogReadBound(std::uint32_t sizeLimit);

// Which file a name referred to, and how long it was, at one moment.
struct TFileState
{
    bool exists = false; // a regular file
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified = 0;      // nanoseconds
    std::int64_t statusChanged = 0; // nanoseconds; also a change of mode or owner

    bool SameFile(const TFileState& other) const
    {
        return exists && other.exists && device == other.device && inode == other.inode;
    }
    // Nothing has touched the file since `other` was taken (a cheap test
    // that a change can fail only within one tick of the file clock).
    bool Unchanged(const TFileState& other) const
    {
        return SameFile(other) && size == other.size && modified == other.modified;
    }
};

// The state of the regular file `fileName` (exists is false for anything
// else, a link too, or when the name cannot be looked at).
TFileState FileStateOf(const QString& fileName);

// A piece of a log file's end, as read.
struct TLogChunk
{
    QString text;     // decoded, starting at a line start
    QByteArray bytes; // the raw bytes of `text` (empty for UTF-16 files)
    bool cut = false; // the bound left out lines before `text`
};

// One open log file, for reading. Refuses anything but a regular file: a
// FIFO would wait for a writer, and a device may never end. A link at the
// name is refused as well, as every writer of the log refuses it.
class TLogReader
{
public:
    TLogReader() = default;
    ~TLogReader();
    TLogReader(const TLogReader&) = delete;
    TLogReader& operator=(const TLogReader&) = delete;

    bool Open(const QString& fileName);
    // The errno of a failed Open or read, and its text naming the file.
    int ErrorCode() const { return errorCode_; }
    const QString& Error() const { return error_; }
    // As it was when opened; reads never go past this size.
    const TFileState& State() const { return state_; }

    // Reads from byte `from` to the end, but at most `maxBytes`: when there
    // is more, only the end is read and the line cut by the window's start
    // is left out.
    bool ReadTail(std::int64_t from, std::int64_t maxBytes, TLogChunk& chunk);
    // Exactly `length` bytes at `offset` (less only at the end of the file).
    bool ReadAt(std::int64_t offset, std::int64_t length, QByteArray& out);

private:
    bool Fail(int err);

    QString fileName_;
    int fd_ = -1;
    int errorCode_ = 0;
    QString error_;
    TFileState state_;
};

struct TAppendResult
{
    bool ok = false;
    QString error;      // the file's "cannot be created" text with the reason
    bool intact = true; // after a failure: the file is as it was before
    TFileState state;   // after success: the file's new state
};

// Appends `data` to the log `fileName`, which must still be the file
// `expected` (same identity and size; otherwise nothing is written and the
// result is a failure with `intact` set and an empty error). A write that
// fails part-way is cut back, so that no torn line stays in the file. A link
// at the name is never written through.
//
// Keeps the log open between appends: one writer appends record after record
// to the same file, and a reopen per record would cost more than the write.
class TLogAppender
{
public:
    TLogAppender() = default;
    ~TLogAppender();
    TLogAppender(const TLogAppender&) = delete;
    TLogAppender& operator=(const TLogAppender&) = delete;

    TAppendResult Append(const QString& fileName, const TFileState& expected,
                         const QByteArray& data);
    // Waits until what was written to `fileName` is on the disk; it must
    // still be the file `expected` (else there is nothing of ours to wait
    // for and nothing is done). On failure the text names the file.
    platform::Result SyncToDisk(const QString& fileName, const TFileState& expected);
    void Close();

private:
    QString fileName_;
    int fd_ = -1;
    TFileState opened_; // identity of fd_
    // The file's status change time after our last write: a later one
    // (new permissions, or another writer) makes the next append open the
    // file again, so a log made read-only is not written through an old
    // descriptor.
    std::int64_t lastStatusChange_ = 0;
};

// Replaces the log `fileName` as a whole by `data`: a save file made beside
// it, renamed over it once everything was written, so a failure or a crash
// leaves the previous version. Whatever is at the name must be a regular
// file we may write: a link, a folder or a FIFO there is refused. With
// `sync` the data is on the disk before the rename; without it the rename
// may reach the disk before the data, which only a crash of the whole system
// (not of the program) can show, so that is for a version that a later
// synced one replaces.
platform::Result ReplaceLogFile(const QString& fileName, const QByteArray& data, bool sync);

} // namespace pgm::logging
