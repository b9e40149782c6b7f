#include "logging/LogFile.h"

#include "platform/Result.h"
#include "platform/TextFile.h"

#include <QFileInfo>
#include <QIODevice>

#include <cerrno>
#include <optional>
#include <stdexcept>

namespace pgm::logging {
namespace {

// A line break inside a text would split the record on disk and could make
// the piece after it look like a record of its own; it is written as a blank.
QString WithoutLineBreaks(const QString& text)
{
    if (!text.contains(u'\r') && !text.contains(u'\n'))
        return text;
    QString out = text;
    out.replace(u'\r', u' ');
    out.replace(u'\n', u' ');
    return out;
}

QByteArray EncodedLine(const TLogRecord& record)
{
    return platform::EncodeText(record.AsLine());
}

bool ParseLine(const QString& line, TLogRecord& record)
{
    const qsizetype open = line.indexOf(u'[');
    if (open < 0)
        return false;
    const qsizetype close = line.indexOf(u']', open + 1);
    if (close < 0)
        return false;
    record.TimeStamp = line.mid(open + 1, close - open - 1);
    const QString tail = line.mid(close + 1);
    qsizetype separator = -1;
    for (qsizetype i = 0; i < tail.size(); ++i) {
        if (tail[i] != u'>')
            continue;
        if (i + 1 < tail.size() && tail[i + 1] == u'>') {
            ++i; // an escaped pair
            continue;
        }
        separator = i;
        break;
    }
    if (separator >= 0) {
        record.Title = tail.left(separator);
        record.Description = tail.mid(separator + 1);
    } else {
        record.Title = tail;
        record.Description.clear();
    }
    record.Title.replace(QStringLiteral(">>"), QStringLiteral(">"));
    return true;
}

} // namespace

QString TLogRecord::AsLine() const
{
    QString title = Title;
    title.replace(u'>', QStringLiteral(">>"));
    return u'[' + WithoutLineBreaks(TimeStamp) + u']' + WithoutLineBreaks(title) + u'>' +
           WithoutLineBreaks(Description) + QStringLiteral("\r\n");
}

namespace {

// The last bytes of the file as this object last saw it: enough to tell a
// new file that got the freed inode number of the old one.
constexpr qsizetype kTailBytes = 64;

[[noreturn]] void ThrowLockTimeout(const QString& fileName, bool reading)
{
    const QString reason = platform::SystemReason(EWOULDBLOCK);
    throw platform::FileError(reading ? platform::CannotOpenText(fileName, reason)
                                      : platform::CannotCreateText(fileName, reason));
}

} // namespace

TLogFile::TLogFile() = default;

TLogFile::~TLogFile()
{
    try {
        if (autoSave_)
            Flush();
    } catch (const platform::FileError& error) {
        if (DestroyErrorHandler)
            DestroyErrorHandler(error.Message());
        else
            qWarning("%s", qPrintable(error.Message()));
    }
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
        Entry entry;
        if (!ParseLine(line, entry.record)) {
            exact = false;
            continue;
        }
        entry.line = EncodedLine(entry.record);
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
    if (FileStateOf(fileName).exists)
        lock.emplace(lockFile_, fileName);
    if (lock && lock->TimedOut())
        ThrowLockTimeout(fileName, true);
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
}

void TLogFile::SetFileName(const QString& fileName)
{
    if (!fileName.isEmpty() && QFileInfo::exists(fileName)) {
        std::optional<TLogFileLock> lock;
        TLogReader reader;
        ReadRecords read = ReadWholeLocked(fileName, lock, reader); // throws before any change
        // The same name again keeps what a failed write left unwritten.
        if (fileName != fileName_)
            pending_ = 0;
        fileName_ = fileName;
        AdoptFile(reader, std::move(read));
        return;
    }
    fileName_ = fileName;
    ForgetFile();
    if (fileName_.isEmpty())
        autoSave_ = false;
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
    entry.line = EncodedLine(entry.record);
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
    Save(batchDepth_ > 0 ? WriteMode::Batch : WriteMode::Exact);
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

// Merges what other writers did to the file since this object's last read
// or write of it. True when the file was read anew (another writer replaced
// or shortened it), so the records that were in it may have moved.
bool TLogFile::Sync()
{
    // The common case, nobody else wrote, costs one stat.
    if (known_ && FileStateOf(fileName_).Unchanged(disk_))
        return false;
    TLogReader reader;
    if (!reader.Open(fileName_)) {
        const int err = reader.ErrorCode();
        if (err == ENOENT || err == ENOTDIR) {
            ForgetFile(); // nothing of ours is in the file any more
            return false;
        }
        if (err == EISDIR || err == EINVAL) {
            dirty_ = true; // not a file: the whole write replaces it or says why not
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

void TLogFile::Save(WriteMode mode)
{
    TLogFileLock lock(lockFile_, fileName_);
    if (lock.TimedOut())
        ThrowLockTimeout(fileName_, false);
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
    TLogFileLock lock(lockFile_, fileName_);
    if (lock.TimedOut())
        ThrowLockTimeout(fileName_, false);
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
    TLogFileLock lock(lockFile_, fileName_);
    if (lock.TimedOut())
        ThrowLockTimeout(fileName_, false);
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
    TLogFileLock lock(lockFile_, fileName);
    if (lock.TimedOut())
        ThrowLockTimeout(fileName, false);
    if (!fileName_.isEmpty() && fileName == fileName_) {
        Sync();
        ApplySizeBound();
        WriteWhole(true);
        return;
    }
    QByteArray data;
    data.reserve(static_cast<qsizetype>(totalLength_));
    for (const Entry& entry : records_)
        data += entry.line;
    const platform::Result result = platform::WriteFileSafely(fileName, data);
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
    if (autoSave_ && !FileMatches())
        Save(WriteMode::Exact);
}

} // namespace pgm::logging
