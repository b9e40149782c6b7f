// Reading the log: what the file holds, merged into the records in memory.
#include "logging/LogFile.h"
#include "logging/LogLine.h"

#include "platform/Result.h"
#include "platform/TextFile.h"

#include <QFileInfo>
#include <QIODevice>

#include <cerrno>
#include <optional>

namespace pgm::logging {
namespace {

// Something is at the name, also a link that leads nowhere.
bool SomethingAt(const QString& fileName)
{
    const QFileInfo info(fileName);
    return info.exists() || info.isSymLink();
}

} // namespace

QByteArray TLogFile::LineOf(const TLogRecord& record)
{
    return platform::EncodeText(record.AsLine());
}

TLogFile::ReadRecords TLogFile::Parse(const TLogChunk& chunk)
{
    ReadRecords out;
    out.cut = chunk.cut;
    out.tail = chunk.bytes.right(kTailBytes);
    // Exact when the bytes are our own lines, which can be appended to.
    const QByteArrayView bytes(chunk.bytes);
    bool exact = !chunk.bytes.isEmpty() || chunk.text.isEmpty();
    qsizetype at = 0;
    for (const QString& line : platform::SplitLines(chunk.text)) {
        std::optional<TLogRecord> record = ParseLogLine(line);
        if (!record) {
            exact = false;
            continue;
        }
        Entry entry;
        entry.record = std::move(*record);
        entry.line = LineOf(entry.record);
        if (exact && bytes.sliced(at).startsWith(entry.line))
            at += entry.line.size();
        else
            exact = false;
        out.length += entry.length();
        out.entries.push_back(std::move(entry));
    }
    out.exact = exact && at == bytes.size();
    return out;
}

TLogFile::ReadRecords TLogFile::ReadWholeLocked(const QString& fileName,
                                                std::optional<TLogFileLock>& lock,
                                                TLogReader& reader)
{
    // Without the lock when it is held past the wait or cannot be used: see
    // the class comment. The first write reports a lock file's error.
    if (FileStateOf(fileName).exists) {
        const std::chrono::milliseconds wait = LockWait();
        lock.emplace(lockFile_, fileName, wait);
        NoteLock(*lock, wait);
    }
    if (!reader.Open(fileName))
        throw platform::FileError(reader.Error());
    return ReadFrom(reader, 0);
}

TLogFile::ReadRecords TLogFile::ReadFrom(TLogReader& reader, std::int64_t from) const
{
    TLogChunk chunk;
    if (!reader.ReadTail(from, LogReadBound(sizeLimit_), chunk))
        throw platform::FileError(reader.Error());
    return Parse(chunk);
}

// The file `reader` holds is read whole and becomes what this object knows
// of its own file; the records not yet written follow its records.
void TLogFile::AdoptFile(TLogReader& reader, ReadRecords&& read)
{
    std::deque<Entry> entries = std::move(read.entries);
    std::int64_t length = read.length;
    for (auto it = records_.end() - static_cast<std::ptrdiff_t>(pending_); it != records_.end();
         ++it) {
        length += it->length();
        entries.push_back(std::move(*it));
    }
    records_ = std::move(entries);
    totalLength_ = length;
    known_ = true;
    disk_ = reader.State();
    tail_ = read.tail;
    dirty_ = read.cut || !read.exact;
    droppedSinceRewrite_ = 0;
    unsynced_ = false; // not our version of the file any more
    clearPending_ = false;
}

// Nothing of the records is known to be in the file.
void TLogFile::ForgetFile()
{
    known_ = false;
    dirty_ = true;
    tail_.clear();
    pending_ = records_.size();
    droppedSinceRewrite_ = 0;
    unsynced_ = false;
    clearPending_ = false;
}

void TLogFile::SetFileName(const QString& fileName)
{
    if (!fileName.isEmpty() && SomethingAt(fileName)) {
        std::optional<TLogFileLock> lock;
        TLogReader reader;
        ReadRecords read = ReadWholeLocked(fileName, lock, reader); // throws before any change
        // The same name again keeps what a failed write left unwritten.
        if (fileName != fileName_) {
            pending_ = 0;
            lockError_.clear(); // another lock file
        }
        fileName_ = fileName;
        AdoptFile(reader, std::move(read));
        return;
    }
    if (fileName != fileName_)
        lockError_.clear();
    fileName_ = fileName;
    ForgetFile();
    if (fileName_.isEmpty())
        autoSave_ = false;
}

// Merges what other writers did to the file since this object's last read
// or write of it. True when the file was read anew (another writer replaced
// or shortened it), so the records that were in it may have moved.
bool TLogFile::Sync()
{
    // The common case, nobody else wrote, costs one stat. After a Clear that
    // waited for the lock, what the file holds goes anyway.
    if (clearPending_ || (known_ && FileStateOf(fileName_).Unchanged(disk_)))
        return false;
    TLogReader reader;
    if (!reader.Open(fileName_)) {
        const int err = reader.ErrorCode();
        if (err == ENOENT || err == ENOTDIR) {
            ForgetFile(); // nothing of ours is in the file any more
            return false;
        }
        if (err == EISDIR || err == EINVAL || err == ELOOP) {
            dirty_ = true; // not a file: the whole write says why not
            return false;
        }
        throw platform::FileError(reader.Error());
    }
    const TFileState now = reader.State();
    if (known_ && now.SameFile(disk_) && now.size >= disk_.size &&
        now.size - disk_.size <= LogReadBound(sizeLimit_)) {
        QByteArray tail;
        const auto tailSize = static_cast<std::int64_t>(tail_.size());
        const bool sameBytes =
            disk_.size == 0 ||
            (tailSize > 0 && reader.ReadAt(disk_.size - tailSize, tailSize, tail) && tail == tail_);
        if (sameBytes) {
            if (now.size == disk_.size)
                return false;
            ReadRecords extra = ReadFrom(reader, disk_.size);
            const auto at = records_.begin() + static_cast<std::ptrdiff_t>(OnDiskCount());
            records_.insert(at, std::make_move_iterator(extra.entries.begin()),
                            std::make_move_iterator(extra.entries.end()));
            totalLength_ += extra.length;
            dirty_ = dirty_ || !extra.exact;
            disk_ = now;
            tail_ = (tail_ + extra.tail).right(kTailBytes);
            return false;
        }
    }
    AdoptFile(reader, ReadFrom(reader, 0));
    return true;
}

void TLogFile::LoadFromFile(const QString& fileName)
{
    std::optional<TLogFileLock> lock;
    TLogReader reader;
    ReadRecords read = ReadWholeLocked(fileName, lock, reader);
    if (!fileName_.isEmpty() && fileName == fileName_) {
        pending_ = 0;
        AdoptFile(reader, std::move(read));
        return;
    }
    records_ = std::move(read.entries);
    totalLength_ = read.length;
    pending_ = records_.size(); // none of them is in our own file
    dirty_ = true;
}

void TLogFile::LoadFromStream(QIODevice& stream)
{
    TLogChunk chunk;
    chunk.text = platform::DecodeText(stream.readAll());
    ReadRecords read = Parse(chunk);
    records_ = std::move(read.entries);
    totalLength_ = read.length;
    pending_ = records_.size();
    dirty_ = true;
}

} // namespace pgm::logging
