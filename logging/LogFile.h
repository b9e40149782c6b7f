#pragma once

#include <QString>

#include <cstdint>
#include <deque>
#include <functional>

class QIODevice;

namespace pgm::logging {

// One line of the log: three texts, kept exactly as the caller gave them.
struct TLogRecord
{
    QString TimeStamp;
    QString Title;
    QString Description;

    // "[" TimeStamp "]" Title-with-">"-doubled ">" Description "\r\n"
    QString AsLine() const;

    bool operator==(const TLogRecord&) const = default;
};

// Keeps log records in memory, bounded by SizeLimit, and mirrors them into a
// text file while AutoSave is on. Errors of the file layer are thrown as
// pgm::platform::FileError (file name and system reason) and leave the
// records in memory as they are; the next successful save writes them.
class TLogFile
{
public:
    TLogFile();
    // Saves once more when AutoSave is on. A destructor cannot throw safely,
    // so a failure of this last save goes to DestroyErrorHandler (or is
    // printed as a warning); call Flush() first to see it as an exception.
    ~TLogFile();
    TLogFile(const TLogFile&) = delete;
    TLogFile& operator=(const TLogFile&) = delete;

    const QString& FileName() const { return fileName_; }
    // Stores the name; when a file of that name exists it is loaded
    // (LoadFromFile). A failing load throws and leaves the records as before.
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
    void Clear();
    void Delete(int index); // std::out_of_range for a bad index

    void SaveToFile(const QString& fileName);
    void SaveToStream(QIODevice& stream) const;
    void LoadFromFile(const QString& fileName);
    void LoadFromStream(QIODevice& stream);

    // Many records in a row (a cleaning run): while a batch is open, Add
    // appends its line to the file and rewrites the whole file only when the
    // records dropped by the size bound since the last rewrite exceed a
    // tenth of SizeLimit. EndBatch brings the file in line with memory.
    // Outside a batch the file equals the records after every change.
    void BeginBatch();
    void EndBatch();

    // Writes whatever the file still lacks (after a failed write, or dropped
    // records in a batch), so that a reader of the file sees every record.
    void Flush();

    std::function<void(const QString&)> DestroyErrorHandler;

private:
    struct Entry
    {
        TLogRecord record;
        std::int64_t length; // bytes of the encoded line
    };

    void ApplySizeBound();
    void SaveAfterAdd(const Entry& added);
    void SaveWhole();
    bool FileMatches() const { return appendable_ && droppedSinceRewrite_ == 0; }

    std::deque<Entry> records_;
    std::int64_t totalLength_ = 0;
    QString fileName_;
    bool active_ = true;
    bool autoSave_ = false;
    std::uint32_t sizeLimit_ = 0;

    int batchDepth_ = 0;
    // The file ends with exactly the lines of the records, so a new line can
    // be appended; before them it holds droppedSinceRewrite_ bytes of lines
    // that the size bound has already dropped from memory.
    bool appendable_ = false;
    std::int64_t droppedSinceRewrite_ = 0;
};

} // namespace pgm::logging
