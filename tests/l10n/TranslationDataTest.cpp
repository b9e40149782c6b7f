// Reading the stored form of a store: fields of a line, the two text forms,
// sections, line breaks inside values, and bytes that are not a store.
#include "l10n/TranslationData.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace {

using namespace pgm::l10n;
using namespace Qt::StringLiterals;

// The character with code 1, which is what the "\1" in the test strings is.
const QChar kDelim(1);

// Builds UTF-16 little-endian bytes by hand, low byte first, with no byte-order mark; for example
// 'A' (0x0041) becomes 0x41 0x00.
QByteArray Utf16Le(const QString& text)
{
    QByteArray out;
    for (const QChar c : text) {
        out.append(static_cast<char>(c.unicode() & 0xFF));
        out.append(static_cast<char>(c.unicode() >> 8));
    }
    return out;
}

// A field counts only if a delimiter closes it. In "K\1A\1B", field 2 ("B") has no closing
// delimiter and so yields an empty string. Leading delimiters give empty fields: in "\1\1X\1",
// field 1 is empty and field 2 is "X". A negative index also yields an empty string.
TEST(FieldOfLine, ReturnsFieldsThatADelimiterCloses)
{
    struct Case
    {
        const char* line;
        int n;
        const char* expected;
    };
    const Case cases[] = {
        {"K\1A\1B\1", 0, "K"}, {"K\1A\1B\1", 1, "A"}, {"K\1A\1B\1", 2, "B"},
        {"K\1A\1B\1", 3, ""},  {"K\1A\1B", 2, ""}, // the last value has no closing delimiter
        {"K\1A\1B", 1, "A"},   {"K", 0, ""},          {"", 0, ""},
        {"\1\1X\1", 1, ""},    {"\1\1X\1", 2, "X"},   {"K\1A\1", -1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FieldOfLine(QString::fromLatin1(c.line), kDelim, c.n),
                  QString::fromLatin1(c.expected))
            << c.line << " field " << c.n;
}

TEST(DecodeWindows1252, MapsTheHighControlsAndKeepsLatin1)
{
    // Windows-1252 maps 0x80 to the euro sign and 0x9F to U+0178. The unassigned 0x81 is kept as
    // U+0081, and the Latin-1 bytes from 0xA0 up keep their code points.
    EXPECT_EQ(DecodeWindows1252("\x80\x9F\x81\xE4\xDF\x41"), u"\u20AC\u0178\u0081\u00E4\u00DF"
                                                             u"A"_s);
}

// Lines before the first section name are dropped. Section names are matched regardless of case.
// In each section, the line whose first field is exactly the owner ("TOwner", not "TOwnerX") moves
// to the front. A blank line stays as an empty entry, and a last line without a line end is still
// read.
TEST(ParseTranslationData, EightBitFormSectionsLinesAndOwnerLineFirst)
{
    const QByteArray data = "ignored before any section\r\n"
                            "stFonts\r\n"
                            "Label1\1Arial\1\r\n"
                            "TOwner\1Sans\1Sans\1\r\n"
                            "STSTRINGS\n" // case does not matter
                            "IDS_1\1Gr\xFC\xDF"
                            "e\1\r" // lone CR and LF end lines too
                            "IDS_2\1a\x19\x1A"
                            "b\1\r\n"               // stored CR LF inside a value
                            "stStrings_Unicode\r\n" // only a section in the UTF-16 form
                            "stHints\r\n"
                            "\r\n"
                            "stCaptions\r\n"
                            "TOwnerX\1not the owner\1\r\n"
                            "TOwner\1Caption\1";
    const TTranslationSections s = ParseTranslationData(data, u"TOwner"_s, kDelim);

    EXPECT_EQ(s[TStringsType::stFonts],
              QStringList({u"TOwner\1Sans\1Sans\1"_s, u"Label1\1Arial\1"_s}));
    EXPECT_EQ(
        s[TStringsType::stStrings],
        QStringList({u"IDS_1\1Gr\u00FC\u00DFe\1"_s, u"IDS_2\1a\r\nb\1"_s, u"stStrings_Unicode"_s}));
    EXPECT_EQ(s[TStringsType::stHints], QStringList({u""_s}));
    EXPECT_EQ(s[TStringsType::stCaptions],
              QStringList({u"TOwner\1Caption\1"_s, u"TOwnerX\1not the owner\1"_s}));
    EXPECT_TRUE(s[TStringsType::stOtherStrings].isEmpty());
}

// When a section name appears again, the lines collected so far for it are discarded, so "A" is
// gone while "stHints" is untouched.
TEST(ParseTranslationData, SectionLineAgainClearsTheSection)
{
    const TTranslationSections s = ParseTranslationData(
        "stStrings\r\nA\1\r\nstHints\r\nH\1\r\nstStrings\r\nB\1\r\n", u"TOwner"_s, kDelim);
    EXPECT_EQ(s[TStringsType::stStrings], QStringList({u"B\1"_s}));
    EXPECT_EQ(s[TStringsType::stHints], QStringList({u"H\1"_s}));
}

// In the UTF-16 form, "stStrings_Unicode" names the stStrings section, case is still ignored
// ("stcaptions"), and characters beyond Latin-1 come through unchanged.
TEST(ParseTranslationData, Utf16FormWithUnicodeSectionNames)
{
    const QString text = u"stStrings_Unicode\r\n"
                         u"IDS_1\u0001\u00C4\u20AC\u4E2D\u0001\r\n"
                         u"stcaptions\r\n"
                         u"TOwner\u0001Titel\u0001"_s;
    QByteArray data = Utf16Le(text);
    // The odd byte cannot form a UTF-16 unit and must not appear in any line.
    data.append('\x7F'); // an odd last byte is dropped
    const TTranslationSections s = ParseTranslationData(data, u"TOwner"_s, kDelim);
    EXPECT_EQ(s[TStringsType::stStrings], QStringList({u"IDS_1\u0001\u00C4\u20AC\u4E2D\u0001"_s}));
    EXPECT_EQ(s[TStringsType::stCaptions], QStringList({u"TOwner\1Titel\1"_s}));
}

// Zero bytes and a single byte both give all sections empty.
TEST(ParseTranslationData, TooShortIsAnEmptyStore)
{
    for (const QByteArray& data : {QByteArray(), QByteArray("s")}) {
        const TTranslationSections s = ParseTranslationData(data, u"TOwner"_s, kDelim);
        for (const QStringList& lines : s.Lines)
            EXPECT_TRUE(lines.isEmpty());
    }
}

// Every prefix of a valid store is read without reading past its end, and
// every line it yields is the start of a line of the whole store (a cut
// section name is a line of the section before it).
TEST(ParseTranslationData, EveryTruncationAndRandomBytes)
{
    const QString text = u"stCaptions\r\nTOwner\u0001Titel\u0001\r\n"
                         u"stStrings\r\nIDS_1\u0001a\u0019\u001Ab\u0001\u00E4\u0001\r\n"
                         u"IDS_2\u0001x\u0001\r\nstFonts\r\nTOwner\u0001Sans\u0001\r\n"_s;
    const QByteArray forms[] = {
        text.toLatin1(), Utf16Le(QString(text).replace(u"stStrings"_s, u"stStrings_Unicode"_s))};
    for (const QByteArray& whole : forms) {
        const TTranslationSections full = ParseTranslationData(whole, u"TOwner"_s, kDelim);
        // Section names are allowed as prefixes because a name cut short (for example "stStri") is
        // read as a line of the section before it.
        QStringList lines = {u"stStrings_Unicode"_s, u"stFonts"_s, u"stCaptions"_s};
        for (const QStringList& section : full.Lines)
            lines += section;
        // Every length from 0 to the full size is tried, so the empty input is covered too.
        for (qsizetype n = 0; n <= whole.size(); ++n) {
            // An exactly sized heap copy, so a read past the end is caught.
            std::unique_ptr<char[]> bytes(new char[static_cast<std::size_t>(n)]);
            std::copy_n(whole.constData(), n, bytes.get());
            const TTranslationSections part =
                ParseTranslationData(QByteArrayView(bytes.get(), n), u"TOwner"_s, kDelim);
            for (const QStringList& section : part.Lines)
                for (const QString& line : section) {
                    const bool prefix =
                        std::any_of(lines.begin(), lines.end(),
                                    [&](const QString& entire) { return entire.startsWith(line); });
                    EXPECT_TRUE(prefix) << "cut at " << n << ": " << line.toStdString();
                }
        }
    }

    // The fixed seed makes every run the same. Sizes run from 0 to 63 bytes. About one byte in
    // eight comes from the line ends, NUL, the delimiter and the 0x19 0x1A pair, so those paths
    // are reached often. Here only the absence of crashes and of reads past the end is checked.
    std::mt19937 random(7);
    for (int round = 0; round < 500; ++round) {
        const std::size_t size = random() % 64;
        std::unique_ptr<char[]> bytes(new char[size]);
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] =
                static_cast<char>(random() % 8 == 0 ? "\r\n\0\1\x19\x1A"[random() % 6] : random());
        ParseTranslationData(QByteArrayView(bytes.get(), static_cast<qsizetype>(size)), u"T"_s,
                             kDelim);
    }
}

// Keys compare without regard to case, character by character, returning -1, 0 or 1. "IDS_10"
// sorts before "IDS_2" because '1' < '2', and a prefix sorts first. The "a_" case gives 1, which
// matches comparing upper-cased text, where '_' lies above 'Z'.
TEST(StringIndex, SortsAndFindsWithoutRegardToCase)
{
    struct Case
    {
        const char* a;
        const char* b;
        int expected;
    };
    const Case compare[] = {
        {"ids_3", "IDS_3", 0},   {"IDS_10", "IDS_2", -1},
        {"IDS_1", "IDS_10", -1}, {"a_", "aB", 1}, // '_' sorts after the upper-case letters
        {"", "A", -1},
    };
    for (const Case& c : compare)
        EXPECT_EQ(TStringIndex::CompareKeys(QString::fromLatin1(c.a), QString::fromLatin1(c.b)),
                  c.expected)
            << c.a << " vs " << c.b;

    // The last argument is two value fields per entry. A line with fewer closed fields pads with
    // empty strings: "ids_10\1zehn\1\1" gives "zehn" and "", and "Beta\1b\1" gives "b" and "".
    // Keys keep their stored case.
    const TStringIndex index({u"IDS_2\1zwei\1two\1"_s, u"ids_10\1zehn\1\1"_s,
                              u"IDS_1\1eins\1one\1"_s, u"Beta\1b\1"_s, u"alpha\1a\1"_s},
                             kDelim, 2);
    ASSERT_EQ(index.Size(), 5u);
    struct Lookup
    {
        const char* id;
        const char* key; // nullptr: not found
        QStringList values;
    };
    const Lookup lookups[] = {
        {"IDS_10", "ids_10", {u"zehn"_s, u""_s}},
        {"ids_2", "IDS_2", {u"zwei"_s, u"two"_s}},
        {"iDs_1", "IDS_1", {u"eins"_s, u"one"_s}},
        {"ALPHA", "alpha", {u"a"_s, u""_s}},
        {"beta", "Beta", {u"b"_s, u""_s}},
        {"IDS_3", nullptr, {}},
        {"", nullptr, {}},
        {"zzz", nullptr, {}},
    };
    for (const Lookup& l : lookups) {
        // The lookup ignores case, returns the entry with its stored key, and returns nullptr for
        // unknown or empty ids.
        const TStringIndex::Entry* entry = index.Find(QString::fromLatin1(l.id));
        if (!l.key) {
            EXPECT_EQ(entry, nullptr) << l.id;
            continue;
        }
        ASSERT_NE(entry, nullptr) << l.id;
        EXPECT_EQ(entry->Key, QString::fromLatin1(l.key));
        EXPECT_EQ(entry->Values, l.values);
    }
}

} // namespace
