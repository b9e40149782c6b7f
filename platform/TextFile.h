#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace pgm::platform {

// Decodes a whole text file's bytes: a byte-order mark selects UTF-8,
// UTF-16 LE or UTF-16 BE and is dropped; without one the bytes are in the
// system encoding (UTF-8). Never fails; undecodable bytes become U+FFFD.
QString DecodeText(const QByteArray& bytes);

// Splits text into lines at CR LF, a lone CR or a lone LF. A line end after
// the last line does not start another (empty) line.
QStringList SplitLines(const QString& text);

// The system encoding for the text files the program writes (UTF-8, no BOM).
QByteArray EncodeText(const QString& text);

// Bounds on what one read takes in, so that a huge or endless file cannot
// stall the program or exhaust its memory.
inline constexpr qint64 MaxSmallFileBytes = qint64{1} << 20;  // options, version file
inline constexpr qint64 MaxListFileBytes = qint64{16} << 20;  // list and state files
inline constexpr qint64 MaxLargeFileBytes = qint64{64} << 20; // anything else (the log)

struct ReadBytesResult
{
    bool ok = false;
    // The file does not exist (nor does a link's target, nor a folder on the
    // way): callers that have a default for a missing file use it.
    bool missing = false;
    QByteArray bytes;
    QString error; // "Datei … kann nicht geöffnet werden. …"
};

// Reads a whole regular file, or a link to one (ReadRegularFile with the
// program's texts). A folder, a FIFO, a device or a socket is refused
// without waiting on it, and so is a file of more than `maxBytes` bytes.
ReadBytesResult ReadFileBytes(const QString& fileName, qint64 maxBytes);

struct ReadLinesResult
{
    bool ok = false;
    bool missing = false; // as for ReadFileBytes
    QStringList lines;
    QString error; // "Datei … kann nicht geöffnet werden. …"
};

// Reads a whole text file into lines.
ReadLinesResult ReadTextLines(const QString& fileName, qint64 maxBytes = MaxSmallFileBytes);

// Reads a whole file's bytes; on failure `error` holds the open-error text.
bool ReadWholeFile(const QString& fileName, QByteArray& bytes, QString& error,
                   qint64 maxBytes = MaxLargeFileBytes);

// Replaces `fileName` as a whole: the data goes to a new temporary file
// beside it, is synced, and only then renamed over the old one, so a crash or
// a full disk leaves the previous version. The name itself is never opened
// for writing: a symbolic link, a folder, a FIFO or anything else that is not
// a regular file at the name is refused and left as it is (a link's target
// too), and so is a regular file we may not write. A new file gets mode 0600,
// a replaced one keeps its permission bits. No temporary file is left behind
// on failure. A failure carries "Datei "<name>" kann nicht erstellt werden.
// <reason>".
Result WriteFileSafely(const QString& fileName, const QByteArray& data);

// WriteFileSafely for callers with a failure text of their own: `reason` is
// the system's or one of ours, without the file name.
struct SaveOutcome
{
    bool ok = false;
    QString reason;
};
SaveOutcome SaveWholeFile(const QString& fileName, const QByteArray& data);

// "Der Name ist eine symbolische Verknüpfung.": the refusal to write through
// a link planted at the name of one of our files.
QString SymbolicLinkReason();

// Writes all of `data` to `fd`, going on after interrupted and partial
// writes. False with errno set when the system refused the rest.
bool WriteAll(int fd, const QByteArray& data);

// Appends to `fileName`, creating it when missing. As with WriteFileSafely,
// a link or anything else that is not a regular file at the name is refused.
Result AppendToFile(const QString& fileName, const QByteArray& data);

} // namespace pgm::platform
