/*
 * Reads and writes single keys of an INI file held as a list of text lines. IniFile::Load reads at
 * most maxBytes_ bytes, decodes them and splits them into lines, which IniContent then scans for
 * each query. IniFile's ReadString and ReadInteger load the file again on every call. WriteStrings
 * loads the file once, applies each pair to the lines through SetValue in the given order, and
 * saves the whole file.
 */
#include "platform/IniFile.h"

#include "platform/TextFile.h"

#include <cstdint>

namespace pgm::platform {
namespace {

constexpr int MaxValueLength = 2047;

bool IsSectionLine(const QString& line, QString* name)
{
    const QString trimmed = line.trimmed();
    // A line such as "[a] x" still counts as section "a", because text after ']' is ignored.
    if (!trimmed.startsWith(u'['))
        return false;
    const qsizetype close = trimmed.indexOf(u']');
    if (close < 0)
        return false;
    if (name)
        *name = trimmed.mid(1, close - 1).trimmed();
    return true;
}

// The key of a "key=value" line, or an empty string.
QString KeyOf(const QString& line)
{
    const qsizetype equals = line.indexOf(u'=');
    return equals < 0 ? QString() : line.left(equals).trimmed();
}

QString ValueOf(const QString& line)
{
    // Quotes are stripped only when both ends carry the same kind, so 'x" keeps both. The cut to
    // the maximum length comes after the quotes are stripped.
    QString value = line.mid(line.indexOf(u'=') + 1).trimmed();
    if (value.size() >= 2 && ((value.startsWith(u'"') && value.endsWith(u'"')) ||
                              (value.startsWith(u'\'') && value.endsWith(u'\''))))
        value = value.mid(1, value.size() - 2);
    return value.left(MaxValueLength);
}

} // namespace

std::optional<int> ParseInteger(const QString& text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    // Only spaces are skipped, not tabs. Trailing text of any kind fails, though ReadString has
    // already trimmed the value.
    while (i < n && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i < n && text[i] == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    // A sign or a prefix with no digits after it, as in "-" or "0x", gives nothing.
    if (i >= n)
        return std::nullopt;
    std::int64_t value = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return std::nullopt;
        // The check after each digit keeps value at most 0xFFFFFFFF * 16 + 15, well inside 64
        // bits.
        value = value * base + digit;
        // Hexadecimal may spell the full 32 bits (0xFFFFFFFF is -1).
        if (value > (base == 16 ? 0xFFFFFFFFLL : 0x80000000LL))
            return std::nullopt;
    }
    // Example: "0xFFFFFFFF" is 4294967295 here and becomes -1; "-0xFFFFFFFF" then gives 1.
    if (base == 16 && value > 0x7FFFFFFF)
        value -= 0x100000000LL;
    if (negative)
        value = -value;
    // Decimal "-2147483648" reaches 0x80000000 and becomes INT32_MIN after negation, while
    // "2147483648" passes the loop and is refused here.
    if (value > INT32_MAX || value < INT32_MIN)
        return std::nullopt;
    return static_cast<int>(value);
}

std::optional<QString> IniContent::ReadString(const QString& section, const QString& key) const
{
    bool inSection = false;
    for (const QString& line : lines_) {
        QString name;
        if (IsSectionLine(line, &name)) {
            inSection = name.compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        // A line with no '=' has an empty key, so the empty check stops an empty key from matching
        // it. The first match in the section wins.
        if (inSection && KeyOf(line).compare(key, Qt::CaseInsensitive) == 0 &&
            !KeyOf(line).isEmpty())
            return ValueOf(line);
    }
    return std::nullopt;
}

int IniContent::ReadInteger(const QString& section, const QString& key, int fallback) const
{
    const std::optional<QString> text = ReadString(section, key);
    if (!text)
        return fallback;
    return ParseInteger(*text).value_or(fallback);
}

IniLoadResult IniFile::Load() const
{
    IniLoadResult result;
    const ReadBytesResult file = ReadFileBytes(fileName_, maxBytes_);
    result.missing = file.missing;
    // A missing file counts as success with empty content.
    result.ok = file.ok || file.missing;
    if (file.ok)
        result.content = IniContent(SplitLines(DecodeText(file.bytes)));
    else if (!file.missing)
        result.error = file.error;
    return result;
}

std::optional<QString> IniFile::ReadString(const QString& section, const QString& key) const
{
    // Each call reads the file again; Load once when reading several keys.
    return Load().content.ReadString(section, key);
}

int IniFile::ReadInteger(const QString& section, const QString& key, int fallback) const
{
    return Load().content.ReadInteger(section, key, fallback);
}

Result IniFile::WriteString(const QString& section, const QString& key, const QString& value) const
{
    return WriteStrings(section, {{key, value}});
}

Result IniFile::WriteStrings(const QString& section,
                             const std::vector<std::pair<QString, QString>>& values) const
{
    const IniLoadResult existing = Load();
    // An unreadable or oversized file stops the write, because saving only the lines read would
    // drop the rest.
    if (!existing.ok)
        return Result::Failure(existing.error);
    QStringList lines = existing.content.Lines();
    for (const auto& [key, value] : values)
        SetValue(lines, section, key, value);
    QByteArray data;
    for (const QString& line : lines)
        data += EncodeText(line) + "\r\n";
    const SaveOutcome saved = SaveWholeFile(fileName_, data);
    if (!saved.ok)
        return Result::Failure(
            QStringLiteral("In %1 kann nicht geschrieben werden. %2").arg(fileName_, saved.reason));
    return Result::Success();
}

void IniFile::SetValue(QStringList& lines, const QString& section, const QString& key,
                       const QString& value)
{
    qsizetype sectionStart = -1;
    qsizetype insertAt = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString name;
        if (IsSectionLine(lines[i], &name)) {
            // Only the first section with a matching name is searched; the next header ends the
            // search.
            if (sectionStart >= 0)
                break; // the next section: the key was not there
            if (name.compare(section, Qt::CaseInsensitive) == 0) {
                sectionStart = i;
                insertAt = i + 1;
            }
            continue;
        }
        if (sectionStart < 0)
            continue;
        if (KeyOf(lines[i]).compare(key, Qt::CaseInsensitive) == 0) {
            lines[i] = KeyOf(lines[i]) + u'=' + value; // the key keeps its spelling
            return;
        }
        // insertAt follows the last non-blank line. For [s], a=1 and a blank line, the new key
        // goes at index 2, before the blank.
        if (!lines[i].trimmed().isEmpty())
            insertAt = i + 1;
    }
    const QString entry = key + u'=' + value;
    if (sectionStart < 0) {
        lines.append(u'[' + section + u']');
        lines.append(entry);
    } else {
        lines.insert(insertAt, entry);
    }
}

} // namespace pgm::platform
