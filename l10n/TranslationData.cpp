/*
 * Parses stored translation data into sections of lines and builds a sorted string index that
 * ignores ASCII case. Input whose second byte is zero is read as UTF-16 little endian, any other
 * as Windows-1252. The text is split at CR, LF and CRLF; a line naming a section starts it, and
 * the lines that follow go to it. Each field of a line ends with the delimiter: field 0 is the
 * key, field n the value of language n. The index sorts by CompareKeys and Find searches with the
 * same comparison, so both must keep one order.
 */
#include "l10n/TranslationData.h"

#include <algorithm>

namespace pgm::l10n {

namespace {

// SectionOfLine returns the position here as the section number, and SectionName indexes by the
// enum's value, so this order must follow TStringsType.
constexpr std::array<const char*, kSectionCount> kSectionNames = {
    "stCaptions",   "stHints",        "stDisplayLabels", "stFonts",
    "stMultiLines", "stDlgsCaptions", "stStrings",       "stOtherStrings",
    "stLocales",    "stCollections",  "stCharSets",      "stListView_TreeView_Items",
};

// 0x80..0x9F of Windows-1252; the rest of the page equals Latin-1.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

QString DecodeUtf16Le(QByteArrayView bytes)
{
    // Assembled byte by byte: the buffer need not be aligned, and an odd
    // last byte is dropped.
    QString text;
    // Example: 5 bytes give 2 units; the fifth byte is dropped.
    const qsizetype units = bytes.size() / 2;
    text.resize(units);
    for (qsizetype i = 0; i < units; ++i) {
        const auto lo = static_cast<unsigned char>(bytes[2 * i]);
        const auto hi = static_cast<unsigned char>(bytes[2 * i + 1]);
        text[i] = QChar(static_cast<char16_t>(lo | (hi << 8)));
    }
    return text;
}

QStringList SplitLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            lines.append(text.mid(start, i - start));
            // CRLF is one break, a lone CR or LF is one each: "a\r\rb" gives "a", "" and "b". A
            // break at the end adds no empty line.
            i += (c == u'\r' && i + 1 < size && text[i + 1] == u'\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < size)
        lines.append(text.mid(start));
    return lines;
}

int SectionOfLine(const QString& line, bool wide)
{
    for (std::size_t s = 0; s < kSectionCount; ++s) {
        const QLatin1StringView name(kSectionNames[s]);
        if (line.compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(s);
        // Wide data may name a section with "_Unicode" appended. Example: "stHints_Unicode" has 7
        // + 8 characters.
        if (wide && line.size() == name.size() + 8 && line.startsWith(name, Qt::CaseInsensitive) &&
            line.endsWith(QLatin1StringView("_Unicode"), Qt::CaseInsensitive))
            return static_cast<int>(s);
    }
    return -1;
}

char16_t UpperAscii(char16_t c)
{
    // Only ASCII letters are folded; other letters compare by their code unit.
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - (u'a' - u'A')) : c;
}

} // namespace

QString SectionName(TStringsType type)
{
    return QString::fromLatin1(kSectionNames[static_cast<std::size_t>(type)]);
}

QString FieldOfLine(const QString& line, QChar delimiter, int n)
{
    qsizetype start = 0;
    // Field n exists only when a delimiter follows it. Example with '|': "K|a|b" gives "K" for 0,
    // "a" for 1 and empty for 2. A negative n never matches and gives empty text.
    for (int i = 0;; ++i) {
        const qsizetype end = line.indexOf(delimiter, start);
        if (end < 0)
            return {};
        if (i == n)
            return line.mid(start, end - start);
        start = end + 1;
    }
}

QString DecodeWindows1252(QByteArrayView bytes)
{
    QString text;
    text.resize(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        // Bytes below 0x80 and from 0xA0 up keep their value as the code point.
        text[i] = QChar(b >= 0x80 && b <= 0x9F ? kHighControls[b - 0x80] : char16_t(b));
    }
    return text;
}

TTranslationSections ParseTranslationData(QByteArrayView data, const QString& ownerClassName,
                                          QChar delimiter)
{
    TTranslationSections sections;
    // Fewer than 2 bytes give all sections empty.
    if (data.size() < 2)
        return sections;
    const bool wide = data[1] == '\0';
    const QString text = wide ? DecodeUtf16Le(data) : DecodeWindows1252(data);
    // The delimiter belongs to the key, so "TOnlineUpdateX" is not the owner's line.
    const QString ownerKey = ownerClassName + delimiter;

    QStringList* current = nullptr;
    for (QString& line : SplitLines(text)) {
        const int section = SectionOfLine(line, wide);
        if (section >= 0) {
            // A repeated header clears its section, so the later lines replace the earlier ones.
            current = &sections.Lines[static_cast<std::size_t>(section)];
            current->clear();
            continue;
        }
        // Lines before the first header belong to no section and are dropped.
        if (!current)
            continue;
        // After splitting, 0x19 and 0x1A become CR and LF again, so values can hold line breaks.
        line.replace(QChar(0x19), u'\r').replace(QChar(0x1A), u'\n');
        // The owner's lines, matched by case, go to the front, where ApplyToForm looks. Prepending
        // puts several such lines in reverse order.
        if (!ownerClassName.isEmpty() && line.startsWith(ownerKey))
            current->prepend(line);
        else
            current->append(line);
    }
    return sections;
}

int TStringIndex::CompareKeys(const QString& a, const QString& b)
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t x = UpperAscii(a[i].unicode());
        const char16_t y = UpperAscii(b[i].unicode());
        if (x != y)
            return x < y ? -1 : 1;
    }
    // On an equal prefix the shorter key sorts first: "ab" before "ABC".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

TStringIndex::TStringIndex(const QStringList& lines, QChar delimiter, int numOfLanguages)
{
    entries_.reserve(static_cast<std::size_t>(lines.size()));
    for (const QString& line : lines) {
        // With numOfLanguages 0 or less, an entry has no values.
        Entry entry{FieldOfLine(line, delimiter, 0), {}};
        for (int language = 1; language <= numOfLanguages; ++language)
            entry.Values.append(FieldOfLine(line, delimiter, language));
        entries_.push_back(std::move(entry));
    }
    // The stable sort keeps equal keys in input order, and lower_bound finds the first of them, so
    // the earliest line wins.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const Entry& a, const Entry& b) { return CompareKeys(a.Key, b.Key) < 0; });
}

const TStringIndex::Entry* TStringIndex::Find(const QString& id) const
{
    const auto it = std::lower_bound(
        entries_.begin(), entries_.end(), id,
        [](const Entry& entry, const QString& key) { return CompareKeys(entry.Key, key) < 0; });
    // lower_bound gives the first key not below id; only an equal key is a match.
    if (it == entries_.end() || CompareKeys(it->Key, id) != 0)
        return nullptr;
    return &*it;
}

} // namespace pgm::l10n
