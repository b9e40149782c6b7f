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

struct ReadLinesResult
{
    bool ok = false;
    QStringList lines;
    QString error; // "Datei … kann nicht geöffnet werden. …"
};

// Reads a whole text file into lines.
ReadLinesResult ReadTextLines(const QString& fileName);

// Reads a whole file's bytes; on failure `error` holds the open-error text.
bool ReadWholeFile(const QString& fileName, QByteArray& bytes, QString& error);

// Replaces `fileName` as a whole: the data goes to a temporary file beside it
// that is renamed over the old one only when everything was written, so a
// crash or a full disk leaves the previous version.
Result WriteFileSafely(const QString& fileName, const QByteArray& data);

// Appends to `fileName`, creating it when missing.
Result AppendToFile(const QString& fileName, const QByteArray& data);

} // namespace pgm::platform
