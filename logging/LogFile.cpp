#include "logging/LogFile.h"

#include "platform/Result.h"
#include "platform/TextFile.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>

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

TLogFile::TLogFile() = default;

TLogFile::~TLogFile()
{
    try {
        if (autoSave_)
            SaveWhole();
    } catch (const platform::FileError& error) {
        if (DestroyErrorHandler)
            DestroyErrorHandler(error.Message());
        else
            qWarning("%s", qPrintable(error.Message()));
    }
}

void TLogFile::SetFileName(const QString& fileName)
{
    if (!fileName.isEmpty() && QFileInfo::exists(fileName))
        LoadFromFile(fileName); // throws before anything changes
    fileName_ = fileName;
    appendable_ = false;
    if (fileName_.isEmpty())
        autoSave_ = false;
}

void TLogFile::SetAutoSave(bool on)
{
    const bool value = on && !fileName_.isEmpty();
    if (value && !autoSave_)
        appendable_ = false; // what the file holds now is not known
    autoSave_ = value;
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
    Entry entry{TLogRecord{timeStamp, title, description}, 0};
    entry.length = EncodedLine(entry.record).size();
    totalLength_ += entry.length;
    records_.push_back(std::move(entry));
    ApplySizeBound();
    if (autoSave_)
        SaveAfterAdd(records_.back());
}

// Keeps the newest records up to and including the one whose line makes
// their summed length reach SizeLimit; older ones go, oldest first. Line
// lengths are kept with the records, so this costs nothing per record kept.
void TLogFile::ApplySizeBound()
{
    if (sizeLimit_ == 0)
        return;
    const auto limit = static_cast<std::int64_t>(sizeLimit_);
    while (records_.size() > 1 && totalLength_ - records_.front().length >= limit) {
        totalLength_ -= records_.front().length;
        droppedSinceRewrite_ += records_.front().length;
        records_.pop_front();
    }
}

void TLogFile::SaveAfterAdd(const Entry& added)
{
    const std::int64_t allowedExtra = batchDepth_ > 0 ? sizeLimit_ / 10 : 0;
    if (!appendable_ || droppedSinceRewrite_ > allowedExtra) {
        SaveWhole();
        return;
    }
    const platform::Result result = platform::AppendToFile(fileName_, EncodedLine(added.record));
    if (!result) {
        appendable_ = false;
        throw platform::FileError(result.error);
    }
}

void TLogFile::SaveWhole()
{
    SaveToFile(fileName_);
}

void TLogFile::Clear()
{
    records_.clear();
    totalLength_ = 0;
    if (autoSave_)
        SaveWhole();
}

void TLogFile::Delete(int index)
{
    if (index < 0 || index >= Count())
        throw platform::ListIndexError(index);
    const auto it = records_.begin() + index;
    totalLength_ -= it->length;
    records_.erase(it);
    if (autoSave_)
        SaveWhole();
}

void TLogFile::SaveToFile(const QString& fileName)
{
    QByteArray data;
    data.reserve(static_cast<qsizetype>(totalLength_));
    for (const Entry& entry : records_)
        data += EncodedLine(entry.record);
    const bool ownFile = fileName == fileName_;
    const platform::Result result = platform::WriteFileSafely(fileName, data);
    if (!result) {
        if (ownFile)
            appendable_ = false;
        throw platform::FileError(result.error);
    }
    if (ownFile) {
        appendable_ = true;
        droppedSinceRewrite_ = 0;
    }
}

void TLogFile::SaveToStream(QIODevice& stream) const
{
    for (const Entry& entry : records_) {
        const QByteArray line = EncodedLine(entry.record);
        if (stream.write(line) != line.size())
            throw platform::FileError(stream.errorString());
    }
}

void TLogFile::LoadFromFile(const QString& fileName)
{
    QByteArray bytes;
    QString error;
    if (!platform::ReadWholeFile(fileName, bytes, error))
        throw platform::FileError(error);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    LoadFromStream(buffer);
}

void TLogFile::LoadFromStream(QIODevice& stream)
{
    const QStringList lines = platform::SplitLines(platform::DecodeText(stream.readAll()));
    records_.clear();
    totalLength_ = 0;
    appendable_ = false;
    for (const QString& line : lines) {
        Entry entry;
        if (!ParseLine(line, entry.record))
            continue;
        entry.length = EncodedLine(entry.record).size();
        totalLength_ += entry.length;
        records_.push_back(std::move(entry));
    }
}

void TLogFile::BeginBatch()
{
    ++batchDepth_;
}

void TLogFile::EndBatch()
{
    if (batchDepth_ > 0 && --batchDepth_ == 0)
        Flush();
}

void TLogFile::Flush()
{
    if (autoSave_ && !FileMatches())
        SaveWhole();
}

} // namespace pgm::logging
