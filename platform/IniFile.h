#pragma once

#include "platform/Result.h"
#include "platform/TextFile.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace pgm::platform {

// The lines of an INI file as read once, queried key by key: section and key
// names compare without regard to case, blanks around keys and values do not
// count, and a value is read as at most 2047 characters.
class IniContent
{
public:
    IniContent() = default;
    explicit IniContent(QStringList lines) : lines_(std::move(lines)) {}

    // The value, or nothing when the section or the key is missing.
    std::optional<QString> ReadString(const QString& section, const QString& key) const;
    // The value as an integer (see ParseInteger), or `fallback`.
    int ReadInteger(const QString& section, const QString& key, int fallback) const;

    const QStringList& Lines() const { return lines_; }

private:
    QStringList lines_;
};

struct IniLoadResult
{
    // False when the file exists but cannot be read whole (see `error`). A
    // missing file is no failure: it reads as empty, with `missing` set.
    bool ok = false;
    bool missing = false;
    QString error; // "Datei … kann nicht geöffnet werden. …"
    IniContent content;
};

// Key-by-key access to an INI file, in the way of the classic profile
// functions: writing one key replaces its value in place, creating the file
// and the section when they are missing. Every call opens, reads or writes,
// and closes the file; a write replaces the file safely. A file larger than
// the bound is not read, and never written over: a write keeps every line
// it does not change, so it refuses a file it cannot read whole.
class IniFile
{
public:
    explicit IniFile(QString fileName, qint64 maxBytes = MaxSmallFileBytes)
        : fileName_(std::move(fileName)), maxBytes_(maxBytes)
    {}

    const QString& FileName() const { return fileName_; }

    // Reads the file once, for several keys.
    IniLoadResult Load() const;

    // The value, or nothing when the file, the section or the key is missing
    // or the file cannot be read.
    std::optional<QString> ReadString(const QString& section, const QString& key) const;
    // The value as an integer (see ParseInteger), or `fallback`.
    int ReadInteger(const QString& section, const QString& key, int fallback) const;

    // A file that cannot be replaced gives "In <name> kann nicht geschrieben
    // werden. <reason>"; a link at the name is never written through.
    Result WriteString(const QString& section, const QString& key, const QString& value) const;
    // Several keys in order, as WriteString would one after the other, with
    // the file read and replaced once. An existing file that cannot be read
    // is left as it is, and the failure carries its open-error text.
    Result WriteStrings(const QString& section,
                        const std::vector<std::pair<QString, QString>>& values) const;

private:
    static void SetValue(QStringList& lines, const QString& section, const QString& key,
                         const QString& value);

    QString fileName_;
    qint64 maxBytes_;
};

// Converts text to a signed 32-bit integer: leading blanks and a sign are
// allowed, then decimal digits, or hexadecimal digits after "$", "0x" or
// "0X". Anything else, or a value that does not fit, gives nothing.
std::optional<int> ParseInteger(const QString& text);

} // namespace pgm::platform
