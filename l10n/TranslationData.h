#pragma once

#include <QByteArrayView>
#include <QChar>
#include <QString>
#include <QStringList>

#include <array>
#include <cstddef>
#include <vector>

namespace pgm::l10n {

// The sections of a store, in their stored order.
enum class TStringsType
{
    stCaptions,
    stHints,
    stDisplayLabels,
    stFonts,
    stMultiLines,
    stDlgsCaptions,
    stStrings,
    stOtherStrings,
    stLocales,
    stCollections,
    stCharSets,
    stListView_TreeView_Items,
};
inline constexpr std::size_t kSectionCount = 12;

// The name a section line carries ("stCaptions", ...).
QString SectionName(TStringsType type);

// Field n of a translation line: 0 is the key, i the value of language i. A
// field exists only when a delimiter follows it; anything else reads as empty.
QString FieldOfLine(const QString& line, QChar delimiter, int n);

// 8-bit text in the Windows-1252 code page as wide text. The five codes that
// page leaves undefined keep their byte value.
QString DecodeWindows1252(QByteArrayView bytes);

struct TTranslationSections
{
    std::array<QStringList, kSectionCount> Lines;

    QStringList& operator[](TStringsType type) { return Lines[static_cast<std::size_t>(type)]; }
    const QStringList& operator[](TStringsType type) const
    {
        return Lines[static_cast<std::size_t>(type)];
    }
};

// Reads the stored form of a store: UTF-16 little-endian when the second byte
// is 0, Windows-1252 otherwise. Takes any bytes: what is not a section or a
// line of one is ignored. ownerClassName's own line goes first in its section;
// delimiter is the store's field delimiter as stored.
TTranslationSections ParseTranslationData(QByteArrayView data, const QString& ownerClassName,
                                          QChar delimiter);

// The string table, sorted by id without regard to case, for binary search.
class TStringIndex
{
public:
    struct Entry
    {
        QString Key;
        QStringList Values; // Values[i - 1] is language i's
    };

    TStringIndex() = default;
    TStringIndex(const QStringList& lines, QChar delimiter, int numOfLanguages);

    // nullptr when the id is not in the table.
    const Entry* Find(const QString& id) const;
    std::size_t Size() const { return entries_.size(); }

    // Letters compared as upper case (ASCII only), then by character code.
    static int CompareKeys(const QString& a, const QString& b);

private:
    std::vector<Entry> entries_;
};

} // namespace pgm::l10n
