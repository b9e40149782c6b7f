// The line format of the log file: writing a record, reading lines back, and
// reading files that were not written by us.
#include "tests/logging/LogTestSupport.h"

#include <QTemporaryDir>

#include <optional>

#include <random>

namespace {

using namespace pgm::logging;
using namespace pgm::logging::test;

// Builds the bytes of a UTF-16 file: a two-byte byte-order mark for the chosen order, then each
// QChar as two bytes, low byte first for little endian. For example, "ü" (U+00FC) becomes FF FE FC
// 00 in little endian and FE FF 00 FC in big endian.
QByteArray Utf16(const QString& text, bool littleEndian)
{
    QByteArray out = littleEndian ? QByteArray("\xFF\xFE", 2) : QByteArray("\xFE\xFF", 2);
    for (const QChar c : text) {
        const char lo = static_cast<char>(c.unicode() & 0xFF);
        const char hi = static_cast<char>(c.unicode() >> 8);
        out.append(littleEndian ? lo : hi);
        out.append(littleEndian ? hi : lo);
    }
    return out;
}

// The writer's rules, checked by these cases: the time stamp goes in brackets, every ">" in the
// title is doubled, one single ">" follows, and the description comes unchanged. CR and LF in any
// field each become one blank, so "1\r\n2" gives "1  2" with two blanks.
TEST(LogRecordAsLine, BuildsBracketTitleSeparatorDescriptionAndCrLf)
{
    struct Case
    {
        TLogRecord record;
        const char* line;
    };
    const Case cases[] = {
        {Rec("06.12.2026 14:18:27", " File successfully deleted ", " /tmp/old.tmp"),
         "[06.12.2026 14:18:27] File successfully deleted > /tmp/old.tmp\r\n"},
        {Rec("06.12.2026 14:18:27", " Purgomat started ", ""),
         "[06.12.2026 14:18:27] Purgomat started >\r\n"},
        {Rec("t", "", ""), "[t]>\r\n"},
        {Rec("", "", ""), "[]>\r\n"},
        // ">" is doubled in the title only, so the first single ">" separates
        {Rec("t", "a>b", "c>d"), "[t]a>>b>c>d\r\n"},
        {Rec("t", ">>", ">>"), "[t]>>>>>>>\r\n"},
        {Rec("t", "a>", ""), "[t]a>>>\r\n"},
        // a time stamp ">" is not doubled either
        {Rec("a>b", "t", ""), "[a>b]t>\r\n"},
        // line breaks become blanks so that a record stays one line
        {Rec("1\r\n2", "a\nb", "c\rd"), "[1  2]a b>c d\r\n"},
        {Rec("t", " x ", "\r\n[01.01.2000 00:00:00] fake >"),
         "[t] x >  [01.01.2000 00:00:00] fake >\r\n"},
        {Rec("t", "Grüße ü", "€"), "[t]Grüße ü>€\r\n"},
    };
    // The expected line is streamed into the failure message, so a failing case names itself.
    for (const Case& c : cases)
        EXPECT_EQ(c.record.AsLine(), QString::fromUtf8(c.line)) << c.line;
}

// The file is written as UTF-8 with no byte-order mark, so "ü" is C3 BC and "ß" is C3 9F. The file
// must also match MemoryBytes, the log's own byte image of its records.
TEST(LogFileSave, WritesUtf8LinesWithCrLfAndNoByteOrderMark)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pgm.log"));
    TLogFile log;
    AddAll(log, {Rec("01.02.2026 03:04:05", " Grüß ", " /a>b"), Rec("x", "", "")});

    log.SaveToFile(path);

    const QByteArray expected("[01.02.2026 03:04:05] Gr\xC3\xBC\xC3\x9F > /a>b\r\n"
                              "[x]>\r\n");
    EXPECT_EQ(ReadBytes(path), expected);
    EXPECT_EQ(MemoryBytes(log), expected);

    // Saving an empty log must leave an empty file behind, not the two lines from before.
    log.Clear();
    log.SaveToFile(path);
    EXPECT_EQ(ReadBytes(path), QByteArray());
}

// Holds the raw file bytes, the records expected from them, and a label that is printed when the
// case fails.
struct ParseCase
{
    const char* what;
    QByteArray bytes;
    std::vector<TLogRecord> records;
};

class LogFileParse : public testing::TestWithParam<ParseCase>
{};

TEST_P(LogFileParse, ReadsWhatHasTheRecordShape)
{
    const ParseCase& c = GetParam();
    TLogFile log;
    // The record added here is absent from every expected list, so each case also shows that a
    // load replaces what the log held instead of appending to it.
    log.Add(QStringLiteral("old"), QStringLiteral("replaced by the load"), QString());
    LoadBytes(log, c.bytes);
    EXPECT_EQ(Records(log), c.records) << c.what;
}

// These cases give the reader's rules: text before the first "[" is skipped, and the first "]"
// after it ends the time stamp. Each ">>" in the title reads as ">", and the first single ">"
// starts the description. So "[t]a>>b>>>c" gives the title "a>b>" and the description "c". A line
// with no "[" followed by "]" gives no record.
INSTANTIATE_TEST_SUITE_P(
    Lines, LogFileParse,
    testing::Values(
        ParseCase{"typical",
                  "[06.12.2026 14:18:27] Purgomat started >\r\n",
                  {Rec("06.12.2026 14:18:27", " Purgomat started ", "")}},
        ParseCase{"no separator: the whole tail is the title", "[x]abc", {Rec("x", "abc", "")}},
        ParseCase{"nothing after the bracket", "[x]\r\n", {Rec("x", "", "")}},
        ParseCase{"only a separator", "[]>", {Rec("", "", "")}},
        ParseCase{"no [ at all", "x]abc>d\r\nplain text\r\n", {}},
        ParseCase{"no ] after the first [", "]x[abc>d\r\n", {}}, ParseCase{"a lone ]", "]\r\n", {}},
        ParseCase{"empty and blank lines", "\r\n   \r\n\r\n", {}},
        ParseCase{"text before [ is ignored", "junk [t]a>b", {Rec("t", "a", "b")}},
        ParseCase{"the first ] closes the time stamp", "[[a]]t]>d]", {Rec("[a", "]t]", "d]")}},
        ParseCase{">> pairs are part of the title", "[t]a>>b>>>c", {Rec("t", "a>b>", "c")}},
        ParseCase{"> as last character", "[t]a>", {Rec("t", "a", "")}},
        ParseCase{"escaped > at the end of the title", "[t]a>>>", {Rec("t", "a>", "")}},
        ParseCase{"only pairs: no separator", "[t]a>>b", {Rec("t", "a>b", "")}},
        ParseCase{"description is taken unchanged", "[t]a> x>y>>z>", {Rec("t", "a", " x>y>>z>")}},
        ParseCase{"CR LF, lone CR and lone LF end lines",
                  "[a]1>\r\n[b]2>\r[c]3>\n[d]4>",
                  {Rec("a", "1", ""), Rec("b", "2", ""), Rec("c", "3", ""), Rec("d", "4", "")}},
        ParseCase{
            "LF CR is two line ends", "[a]1>\n\r[b]2>\n", {Rec("a", "1", ""), Rec("b", "2", "")}},
        ParseCase{"UTF-8 byte-order mark",
                  "\xEF\xBB\xBF[a]\xC3\xBC>x\r\n[b]y>",
                  {Rec("a", "ü", "x"), Rec("b", "y", "")}},
        ParseCase{"UTF-16 LE with mark",
                  Utf16(QStringLiteral("[a]ü>x\r\n[b]€>\r\n"), true),
                  {Rec("a", "ü", "x"), Rec("b", "€", "")}},
        ParseCase{"UTF-16 BE with mark",
                  Utf16(QStringLiteral("[a]ü>x\r[b]€>"), false),
                  {Rec("a", "ü", "x"), Rec("b", "€", "")}},
        ParseCase{"invalid UTF-8 becomes a replacement character",
                  "[a]b\xFF>c\xC3\r\n",
                  {Rec("a", "b\xEF\xBF\xBD", "c\xEF\xBF\xBD")}},
        ParseCase{
            "records without line ends run together", "[a]b>c[d]e>f", {Rec("a", "b", "c[d]e>f")}},
        ParseCase{
            "NUL bytes are kept",
            QByteArray("[a\0]b>\0c", 8),
            {{QString::fromUtf16(u"a\0", 2), QStringLiteral("b"), QString::fromUtf16(u"\0c", 2)}}},
        ParseCase{"empty file", "", {}}));

// The one parser of a line, which the log viewer's filters use as well.
TEST(ParseLogLine, OneLineAsTheWriterWritesIt)
{
    // A record of nullopt means ParseLogLine must reject the line.
    struct Case
    {
        const char* line;
        std::optional<TLogRecord> record;
    };
    // In "[t] a>>b >> c > d", both pairs fold to ">", and the lone ">" before " d" is the
    // separator.
    const Case cases[] = {
        {"[t] Error deleting file > /a", Rec("t", " Error deleting file ", " /a")},
        {"[t] no separator", Rec("t", " no separator", "")},
        // The title holds the separator, doubled; the first single one ends it.
        {"[t] a>>b >> c > d", Rec("t", " a>b > c ", " d")},
        {"[t]>>>", Rec("t", ">", "")},
        {"[t]>", Rec("t", "", "")},
        {"junk [t]a>b", Rec("t", "a", "b")},
        {"[t]a>b\r\n", Rec("t", "a", "b\r\n")}, // line ends are split off before
        // No record: nothing the viewer may take for one.
        {"", std::nullopt},
        {"Error deleting file > no record", std::nullopt},
        {"[t without its end > x", std::nullopt},
        {"t] a > b", std::nullopt},
    };
    for (const Case& c : cases) {
        // The trace names the line, so a failure shows which case broke.
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ParseLogLine(QString::fromUtf8(c.line)), c.record);
    }
}

// Each title holds ">" or bracket text that a careless reader could take for structure. AsLine
// followed by ParseLogLine must give the same record back.
TEST(ParseLogLine, ReadsBackEveryTitleTheWriterWrites)
{
    const std::vector<TLogRecord> records = {
        Rec("t", " a > b ", " c > d"), Rec("t", ">>", " >"), Rec("t", "a>", ""), Rec("t", "]", "["),
        Rec("t", "[x] y > z", "w"),
    };
    for (const TLogRecord& record : records) {
        QString line = record.AsLine();
        ASSERT_TRUE(line.endsWith(QStringLiteral("\r\n")));
        // ParseLogLine keeps a trailing CR LF in the description, so it is chopped off first, as
        // the line splitter would do.
        line.chop(2);
        EXPECT_EQ(ParseLogLine(line), record) << qPrintable(line);
    }
}

// The records go through the writer's byte image and back through a load. They cover empty fields,
// pairs of ">", brackets and characters outside the BMP.
TEST(LogFileRoundTrip, RecordsSurviveWriteAndReadUnchanged)
{
    const std::vector<TLogRecord> records = {
        Rec("06.12.2026 14:18:27", " File successfully deleted ", " /tmp/a b/old.tmp"),
        Rec("06.12.2026 14:18:28", " Purgomat closed ", ""),
        Rec("", "", ""),
        Rec("t", "a>b", " x>y"),
        Rec("t", ">", "x>"),
        Rec("t", "a>>", "b>>c"),
        Rec("t", "a>", "d"),
        Rec("[t", "[x]", "]y["),
        Rec("t", "Grüße € 😀", "/tmp/ä"),
    };
    TLogFile writer;
    AddAll(writer, records);
    TLogFile reader;
    LoadBytes(reader, MemoryBytes(writer));
    EXPECT_EQ(Records(reader), records);
}

// Because the writer turns each break into a blank, the forged "[01.01.2000 …]" stays inside the
// first record's description. The time stamp "t2\n" comes back as "t2 ".
TEST(LogFileRoundTrip, LineBreaksInTextsCannotSplitOrForgeRecords)
{
    TLogFile writer;
    writer.Add(QStringLiteral("t1"), QStringLiteral(" Entry\r\n"),
               QStringLiteral(" /tmp/x\n[01.01.2000 00:00:00] Forged >\r/y"));
    writer.Add(QStringLiteral("t2\n"), QStringLiteral("b"), QString());
    TLogFile reader;
    LoadBytes(reader, MemoryBytes(writer));
    EXPECT_EQ(
        Records(reader),
        (std::vector<TLogRecord>{Rec("t1", " Entry  ", " /tmp/x [01.01.2000 00:00:00] Forged > /y"),
                                 Rec("t2 ", "b", "")}));
}

TEST(LogFileBadInput, JunkBytesNeverCrashAndRealLinesStillLoad)
{
    // The fixed seed makes the junk the same on every run, so any failure can be reproduced.
    std::mt19937 random(20260612);
    // A leading "x" makes sure the random bytes cannot begin with a byte-order mark and so switch
    // the reader into UTF-16.
    QByteArray junk("x"); // no byte-order mark by chance
    for (int i = 0; i < 256 * 1024; ++i)
        junk.append(static_cast<char>(random() & 0xFF));
    junk += "\r\n[12.06.2026 10:00:00] Purgomat started >\r\n";

    TLogFile log;
    LoadBytes(log, junk);
    // The junk may itself contain shapes like "[…]", so only a lower bound is checked. The real
    // line must still be the last record.
    ASSERT_GE(log.Count(), 1);
    EXPECT_EQ(log.Record(log.Count() - 1), Rec("12.06.2026 10:00:00", " Purgomat started ", ""));
    // Whatever came from the junk must still obey the record rules: no line breaks in any field,
    // and no "]" in a time stamp.
    for (const TLogRecord& r : Records(log)) {
        const QString all = r.TimeStamp + r.Title + r.Description;
        EXPECT_FALSE(all.contains(u'\r') || all.contains(u'\n'));
        EXPECT_FALSE(r.TimeStamp.contains(u']'));
    }
}

TEST(LogFileBadInput, TenMegabyteSingleLine)
{
    // A 10 MiB line checks that one huge title is read whole.
    const QByteArray body(10 * 1024 * 1024, 'x');

    TLogFile log;
    LoadBytes(log, "[t]" + body + "> d");
    ASSERT_EQ(log.Count(), 1);
    EXPECT_EQ(log.Record(0).Title.size(), body.size());
    EXPECT_EQ(log.Record(0).Description, QStringLiteral(" d"));

    // This input has a "]" but no "[", so it yields no record. A count of 0 also shows that the
    // earlier record was dropped by the load.
    LoadBytes(log, body + "]" + body);
    EXPECT_EQ(log.Count(), 0);
}

} // namespace
