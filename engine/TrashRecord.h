#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace pgm::engine {

// "LastTrashRun" in the data folder: which trash entry each file of the
// last run into the trash became, so that the run can be undone. A text
// file of lines, every value escaped (bytes outside '!'..'~' and '%' as
// %XX), so that any name survives, line breaks and invalid UTF-8 included:
//
//   purgomat-last-trash-run 1 <time of the run's first move, seconds since the epoch>
//   folder <watched folder>
//   entry <original path> <trash folder> <name in the trash's files/>
//   ...
//   end
//
// An entry belongs to the folder line before it. The run writes the lines
// as it goes, in small batches, and "end" (synced) when it is over: a run
// cut off keeps what it wrote, and its last line, if cut, is dropped.
QString TrashRecordPathIn(const QString& dataFolder);

struct TrashRecord
{
    struct Entry
    {
        QByteArray original;    // the absolute path the file had
        QByteArray trashFolder; // the trash it went to (holding files/ and info/)
        QByteArray trashName;   // its name in that trash's files/
        std::size_t folder = 0; // index into `folders`
    };
    std::int64_t startedAt = 0; // seconds since the epoch
    std::vector<QByteArray> folders;
    std::vector<Entry> entries;
    bool ended = false; // the run wrote its "end": it was not cut off
};

// The record is read whole, up to this size.
inline constexpr qint64 MaxTrashRecordBytes = qint64{256} << 20;

struct TrashRecordRead
{
    enum class Status
    {
        Ok,
        Missing,  // no record: nothing to undo
        Unusable, // a link, a FIFO, too large, unreadable or damaged (`error`)
    };
    Status status = Status::Missing;
    TrashRecord record;
    QString error; // English, naming the file
};

// Reads the record at `path`, never through a link and never waiting on a
// FIFO. A line that is not of the form above makes the whole record
// unusable: nothing of a damaged record is trusted.
TrashRecordRead ReadTrashRecord(const QString& path);
TrashRecordRead ParseTrashRecord(const QByteArray& bytes, const QString& shownName);

// The record's text; with `ended`, the closing line too.
QByteArray FormatTrashRecord(const TrashRecord& record);

// Writes the record of one run into the trash as the run goes. Nothing is
// written before the first file has moved, so a trash run that moves
// nothing leaves the record of the last one that did. The first line
// replaces the old record (a new file renamed over its name, never written
// through a link there); later lines are appended in batches.
class TrashRunRecorder
{
public:
    TrashRunRecorder() = default;
    ~TrashRunRecorder();
    TrashRunRecorder(const TrashRunRecorder&) = delete;
    TrashRunRecorder& operator=(const TrashRunRecorder&) = delete;

    // Starts a run's record at `recordPath` (empty: record nothing).
    void Begin(const QString& recordPath);
    // The watched folder that the next entries lie in.
    void EnterFolder(const QByteArray& folder);
    // A file that moved to the trash. False when the record cannot be
    // written (Error tells why); the run goes on without it.
    bool Add(const QByteArray& original, const QByteArray& trashFolder,
             const QByteArray& trashName);
    // The run is over: the rest, the closing line, synced.
    void Finish();
    // The first write error since Begin, once; empty when there was none.
    QString TakeError();

private:
    bool Open();
    bool Flush();
    void Fail(int err);
    void CloseAll();

    QString path_;
    QByteArray folder_;
    bool folderWritten_ = false;
    bool failed_ = false;
    int fd_ = -1;
    int dirFd_ = -1;
    int pending_ = 0;
    QByteArray buffer_;
    QString error_;
    bool errorTaken_ = false;
};

} // namespace pgm::engine
