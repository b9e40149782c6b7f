#pragma once

#include "platform/Result.h"

#include <QString>

#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace pgm::platform {

// Key-by-key access to an INI file, in the way of the classic profile
// functions: section and key names compare without regard to case, blanks
// around keys and values do not count, a value is read as at most 2047
// characters, and writing one key replaces its value in place, creating the
// file and the section when they are missing. Every call opens, reads or
// writes, and closes the file; a write replaces the file safely.
class IniFile
{
public:
    explicit IniFile(QString fileName) : fileName_(std::move(fileName)) {}

    const QString& FileName() const { return fileName_; }

    // The value, or nothing when the file, the section or the key is missing.
    std::optional<QString> ReadString(const QString& section, const QString& key) const;
    // The value as an integer (see ParseInteger), or `fallback`.
    int ReadInteger(const QString& section, const QString& key, int fallback) const;

    Result WriteString(const QString& section, const QString& key, const QString& value) const;
    // Several keys in order, as WriteString would one after the other, with
    // the file read and replaced once.
    Result WriteStrings(const QString& section,
                        const std::vector<std::pair<QString, QString>>& values) const;

private:
    static void SetValue(QStringList& lines, const QString& section, const QString& key,
                         const QString& value);

    QString fileName_;
};

// Converts text to a signed 32-bit integer: leading blanks and a sign are
// allowed, then decimal digits, or hexadecimal digits after "$", "0x" or
// "0X". Anything else, or a value that does not fit, gives nothing.
std::optional<int> ParseInteger(const QString& text);

} // namespace pgm::platform
