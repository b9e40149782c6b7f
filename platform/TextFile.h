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

// Reads a whole regular file, or a link to one. A folder, a FIFO, a device
// or a socket is refused without waiting on it, and so is a file of more
// than `maxBytes` bytes.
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

// Replaces `fileName` as a whole: the data goes to a temporary file beside it
// that is renamed over the old one only when everything was written, so a
// crash or a full disk leaves the previous version.
Result WriteFileSafely(const QString& fileName, const QByteArray& data);

// Writes all of `data` to `fd`, going on after interrupted and partial
// writes. False with errno set when the system refused the rest.
bool WriteAll(int fd, const QByteArray& data);

// Appends to `fileName`, creating it when missing.
Result AppendToFile(const QString& fileName, const QByteArray& data);

} // namespace pgm::platform
