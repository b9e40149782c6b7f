/*
 * Records one run into the trash as lines of escaped text and reads such a record back for an
 * undo. TrashRunRecorder is driven as Begin, then EnterFolder before each watched folder's entries
 * and Add for each moved file, then Finish. The first Add creates a hidden temporary file beside
 * the record, writes the header and renames it over the record's name. Later lines gather in
 * buffer_ and are appended in batches. A write failure sets failed_, keeps the first error for
 * TakeError and closes both descriptors, so further Adds return false. ReadTrashRecord rejects
 * links, non-regular and oversized files before ParseTrashRecord checks every line.
 */
#include "engine/TrashRecord.h"

#include "platform/FileOps.h"
#include "platform/PercentCodec.h"
#include "platform/RegularFile.h"
#include "platform/Result.h"
#include "platform/TextFile.h"

#include <QList>

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace pgm::engine {
namespace {

constexpr char kHeader[] = "purgomat-last-trash-run";
constexpr int kVersion = 1;
// A run cut off loses at most this many of its newest lines.
constexpr int kBatchEntries = 64;
// Add flushes once either 64 entries or 64 KiB are buffered, whichever comes first; one very long
// entry line can still make a single batch larger than this.
constexpr qsizetype kBatchBytes = 64 * 1024;

// Every value is one field of its line: any bytes, line breaks and invalid
// UTF-8 included, survive as %XX.
QByteArray Escaped(const QByteArray& value)
{
    return platform::PercentEncode(value, platform::PercentKeep::Printable);
}

// False on anything our own writer never writes.
bool Unescape(const QByteArray& text, QByteArray& value)
{
    // On failure `value` is left untouched and the caller marks the whole record damaged.
    std::optional<QByteArray> decoded =
        platform::PercentDecode(text, platform::PercentInput::Strict);
    if (!decoded)
        return false;
    value = std::move(*decoded);
    return true;
}

// Three space-separated fields, which the parser demands exactly: a startedAt of 42 gives
// "purgomat-last-trash-run 1 42".
QByteArray HeaderLine(std::int64_t startedAt)
{
    return QByteArray(kHeader) + ' ' + QByteArray::number(kVersion) + ' ' +
           QByteArray::number(startedAt) + '\n';
}

QByteArray FolderLine(const QByteArray& folder)
{
    return "folder " + Escaped(folder) + '\n';
}

// The parser splits on ' ' and demands exactly four fields, so the escaping must leave no space
// inside a value.
QByteArray EntryLine(const QByteArray& original, const QByteArray& trashFolder,
                     const QByteArray& trashName)
{
    return "entry " + Escaped(original) + ' ' + Escaped(trashFolder) + ' ' + Escaped(trashName) +
           '\n';
}

// A trash name must be one path component: empty, ".", "..", or any slash or NUL is rejected.
bool ValidName(const QByteArray& name)
{
    return !name.isEmpty() && !name.contains('/') && !name.contains('\0') && name != "." &&
           name != "..";
}

} // namespace

// A slash is added only when missing, so "data" and "data/" both give "data/LastTrashRun".
QString TrashRecordPathIn(const QString& dataFolder)
{
    QString folder = dataFolder;
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder + QStringLiteral("LastTrashRun");
}

TrashRecordRead ParseTrashRecord(const QByteArray& bytes, const QString& shownName)
{
    TrashRecordRead read;
    // Every failure clears the record, so an Unusable result never carries part of one; `line` is
    // 1-based.
    auto damaged = [&](qsizetype line, const QString& what) {
        read.status = TrashRecordRead::Status::Unusable;
        read.error = shownName + QStringLiteral(": damaged at line %1: ").arg(line) + what;
        read.record = TrashRecord();
        return read;
    };
    // For "h\nend\n" the pieces are "h", "end" and "", and the empty last piece is dropped; for
    // "h\nen" only "h" remains.
    QList<QByteArray> lines = bytes.split('\n');
    // The text ends with a line break; what follows the last one is a line
    // that a cut-off run did not finish.
    lines.removeLast();
    // Empty input splits into one empty piece, removed above, so it ends here too, as does text
    // without any line break.
    if (lines.isEmpty()) {
        read.status = TrashRecordRead::Status::Unusable;
        read.error = shownName + QStringLiteral(": no record of a run (empty or cut off)");
        return read;
    }
    const QList<QByteArray> header = lines[0].split(' ');
    bool numeric = false;
    if (header.size() != 3 || header[0] != kHeader)
        return damaged(1, QStringLiteral("not a record of a run into the trash"));
    // Compared as text, so "01" is not version 1.
    if (header[1] != QByteArray::number(kVersion))
        return damaged(1, QStringLiteral("a version this program does not know"));
    read.record.startedAt = header[2].toLongLong(&numeric);
    if (!numeric)
        return damaged(1, QStringLiteral("no start time"));
    for (qsizetype n = 1; n < lines.size(); ++n) {
        const QList<QByteArray> fields = lines[n].split(' ');
        const qsizetype line = n + 1;
        // Once "end" is read any further line is damage, so "end" can only be last.
        if (read.record.ended)
            return damaged(line, QStringLiteral("a line after the end"));
        // split always yields at least one piece, so fields[0] exists; an empty line falls through
        // to "an unknown line".
        if (fields[0] == "end" && fields.size() == 1) {
            read.record.ended = true;
        } else if (fields[0] == "folder" && fields.size() == 2) {
            QByteArray folder;
            if (!Unescape(fields[1], folder) || !folder.startsWith('/') || folder.contains('\0'))
                return damaged(line, QStringLiteral("a folder that is no absolute path"));
            read.record.folders.push_back(folder);
        } else if (fields[0] == "entry" && fields.size() == 4) {
            if (read.record.folders.empty())
                return damaged(line, QStringLiteral("an entry before any folder"));
            TrashRecord::Entry entry;
            if (!Unescape(fields[1], entry.original) || !Unescape(fields[2], entry.trashFolder) ||
                !Unescape(fields[3], entry.trashName) || !entry.original.startsWith('/') ||
                entry.original.contains('\0') || !entry.trashFolder.startsWith('/') ||
                entry.trashFolder.contains('\0') || !ValidName(entry.trashName))
                return damaged(line, QStringLiteral("an entry that is not a path, a trash "
                                                    "folder and a name"));
            // An entry binds to the latest folder line; a repeated folder line gets its own index.
            entry.folder = read.record.folders.size() - 1;
            read.record.entries.push_back(std::move(entry));
        } else {
            return damaged(line, QStringLiteral("an unknown line"));
        }
    }
    read.status = TrashRecordRead::Status::Ok;
    return read;
}

TrashRecordRead ReadTrashRecord(const QString& path)
{
    TrashRecordRead read;
    auto unusable = [&](const QString& why) {
        read.status = TrashRecordRead::Status::Unusable;
        read.error = path + QStringLiteral(": ") + why;
        return read;
    };
    using platform::FileStatus;
    const platform::RegularFileRead file =
        platform::ReadRegularFile(path, {.maxBytes = MaxTrashRecordBytes});
    switch (file.status) {
    case FileStatus::Missing:
        // Missing is not an error: `error` stays empty and the caller sees nothing to undo.
        read.status = TrashRecordRead::Status::Missing;
        return read;
    case FileStatus::Link:
        return unusable(QStringLiteral("is a symbolic link, not a record of ours"));
    case FileStatus::Folder:
    case FileStatus::NotRegular:
        return unusable(QStringLiteral("is not a regular file (a FIFO, a device or a folder)"));
    case FileStatus::TooLarge:
        return unusable(QStringLiteral("is larger than any record of a run (%1 bytes)")
                            .arg(static_cast<qint64>(file.size)));
    case FileStatus::Failed:
        return unusable(platform::SystemReason(file.err));
    case FileStatus::Ok:
        break;
    }
    // The path is passed as the shown name, so every damage message names the file.
    return ParseTrashRecord(file.bytes, path);
}

QByteArray FormatTrashRecord(const TrashRecord& record)
{
    QByteArray text = HeaderLine(record.startedAt);
    // Starting from an index no entry can have forces a folder line before the first entry; after
    // that one is written only when the index changes. Entries of folders 0, 0, 1 give folder 0,
    // two entries, folder 1, one entry. Folders no entry points to are not written, and each
    // entry's index must lie within `folders`.
    std::size_t folder = record.folders.size();
    for (const TrashRecord::Entry& entry : record.entries) {
        if (entry.folder != folder) {
            folder = entry.folder;
            text += FolderLine(record.folders[folder]);
        }
        text += EntryLine(entry.original, entry.trashFolder, entry.trashName);
    }
    if (record.ended)
        text += "end\n";
    return text;
}

TrashRunRecorder::~TrashRunRecorder()
{
    // A recorder dropped without Finish still ends its record; an error found here stays only in
    // error_.
    Finish();
}

void TrashRunRecorder::Begin(const QString& recordPath)
{
    // Descriptors of an earlier run are closed without its "end" line; nothing touches the disk
    // until the first Add.
    CloseAll();
    path_ = recordPath;
    folder_.clear();
    folderWritten_ = false;
    failed_ = false;
    pending_ = 0;
    buffer_.clear();
    error_.clear();
    errorTaken_ = false;
}

void TrashRunRecorder::EnterFolder(const QByteArray& folder)
{
    // The folder line is only written into the buffer by the next Add, so a folder from which no
    // file moved leaves no line.
    folder_ = folder;
    folderWritten_ = false;
}

void TrashRunRecorder::Fail(int err)
{
    failed_ = true;
    // Only the first error is kept; later failures just close again.
    if (error_.isEmpty())
        error_ = platform::CannotCreateText(path_, platform::SystemReason(err));
    CloseAll();
}

void TrashRunRecorder::CloseAll()
{
    if (fd_ >= 0)
        close(fd_);
    if (dirFd_ >= 0)
        close(dirFd_);
    // Reset to -1 so later calls to CloseAll, Fail or Finish do not close the descriptors twice.
    fd_ = dirFd_ = -1;
}

bool TrashRunRecorder::Open()
{
    const QByteArray path = QFile::encodeName(path_);
    const qsizetype slash = path.lastIndexOf('/');
    // A record directly under the root, such as "/LastTrashRun", has its slash at 0 and takes "/"
    // as its folder.
    const QByteArray folder = slash <= 0 ? QByteArray("/") : path.left(slash);
    const QByteArray name = path.mid(slash + 1);
    // The folder's descriptor is kept so that creation, rename and unlink all happen in the same
    // folder.
    dirFd_ = open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd_ < 0) {
        Fail(errno);
        return false;
    }
    QByteArray temporary;
    // Up to 100 random names are tried; only EEXIST retries, and any other error stops at once.
    // O_EXCL with O_NOFOLLOW never reuses or follows a name that already exists.
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        temporary =
            '.' + name + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 16);
        fd_ = openat(dirFd_, temporary.constData(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC, 0600);
        if (fd_ < 0 && errno != EEXIST)
            break;
    }
    if (fd_ < 0) {
        Fail(errno);
        return false;
    }
    // The header goes in before the name is taken: a reader never sees a
    // record without one. The rename replaces whatever is at the name, a
    // link as the link.
    const QByteArray header = HeaderLine(static_cast<std::int64_t>(std::time(nullptr)));
    if (!platform::WriteAll(fd_, header) ||
        renameat(dirFd_, temporary.constData(), dirFd_, name.constData()) != 0) {
        const int err = errno;
        // The temporary file is removed so that a failed start leaves no stray file beside the
        // record.
        unlinkat(dirFd_, temporary.constData(), 0);
        Fail(err);
        return false;
    }
    return true;
}

bool TrashRunRecorder::Add(const QByteArray& original, const QByteArray& trashFolder,
                           const QByteArray& trashName)
{
    // With an empty path (Begin given none) nothing is recorded and success is reported; after a
    // failure false is returned with no new attempt.
    if (path_.isEmpty() || failed_)
        return !failed_;
    // Only the first Add opens, and thereby replaces the previous record.
    if (fd_ < 0 && !Open())
        return false;
    if (!folderWritten_) {
        buffer_ += FolderLine(folder_);
        folderWritten_ = true;
    }
    buffer_ += EntryLine(original, trashFolder, trashName);
    // pending_ counts entries only, not folder lines: the 64th Add since the last flush writes the
    // batch.
    if (++pending_ >= kBatchEntries || buffer_.size() >= kBatchBytes)
        return Flush();
    return true;
}

bool TrashRunRecorder::Flush()
{
    // The count is reset even when nothing is written.
    pending_ = 0;
    // Not yet opened, or closed after a failure: nothing is written and only the failure state is
    // reported.
    if (buffer_.isEmpty() || fd_ < 0)
        return !failed_;
    if (!platform::WriteAll(fd_, buffer_)) {
        Fail(errno);
        return false;
    }
    buffer_.clear();
    return true;
}

void TrashRunRecorder::Finish()
{
    // With no open descriptor, either no file moved, so the previous record stays as it was, or a
    // failure closed it, so the record has no "end" and reads as not ended.
    if (fd_ < 0)
        return;
    buffer_ += "end\n";
    if (!Flush())
        return;
    // The record must outlast a crash right after the run, with its name.
    if (fsync(fd_) != 0) {
        Fail(errno);
        return;
    }
    // errno is taken before fd_ is reset, and fd_ is set to -1 either way so that Fail does not
    // close it again.
    const int err = close(fd_) == 0 ? 0 : errno;
    fd_ = -1;
    if (err != 0) {
        Fail(err);
        return;
    }
    // Syncing the folder makes the renamed name itself reach the disk.
    fsync(dirFd_);
    CloseAll();
}

QString TrashRunRecorder::TakeError()
{
    // Each error is handed out once; Begin resets errorTaken_ for the next run.
    if (errorTaken_ || error_.isEmpty())
        return QString();
    errorTaken_ = true;
    return error_;
}

} // namespace pgm::engine
