/*
 * Tests LayoutMarkup, which turns pop-up markup into lines of positioned words. Only <br> in any
 * letter case breaks a line, the lower-case entities &nbsp;, &lt;, &gt; and &amp; are decoded
 * once, and words wrap at blanks within the area. Describe flattens the result into one string, so
 * each case in kCases is a single expected literal. FixedWidth makes every x a multiple of 6, and
 * the last test repeats a real message in the pop-up font.
 */
#include "notify/Markup.h"
#include "notify/AlertConfig.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QStringList>

#include <gtest/gtest.h>

namespace pgm::notify {
namespace {

// Six pixels per character, so every position is exact.
int FixedWidth(const QString& text)
{
    // Six pixels per character: "abc" is 18 wide, so a 60-pixel area holds ten characters.
    return static_cast<int>(text.size()) * 6;
}

// One line per row, "top|x word|x word", with U+00A0 shown as '~'.
QString Describe(const std::vector<MarkupLine>& lines)
{
    // Each line becomes its top followed by each word as "|x text", for example "0|0 a|24 b".
    QStringList rows;
    for (const MarkupLine& line : lines) {
        QString row = QString::number(line.top);
        for (const MarkupWord& word : line.words) {
            QString text = word.text;
            // A non-breaking space is shown as '~', so an expected string tells it apart from a
            // blank that would split words.
            text.replace(QChar(0x00A0), u'~');
            row += u'|' + QString::number(word.x) + u' ' + text;
        }
        rows << row;
    }
    return rows.join(u'\n');
}

struct LayoutCase
{
    const char* name;
    const char* markup;
    // Area sizes are in pixels; with a line height of 10, a line starting at or below areaHeight
    // is dropped.
    int areaWidth;
    int areaHeight;
    // Written in Describe's form, one row per line joined by '\n'; an empty string means no lines.
    const char* expected;
};

// Line height 10; an area 60 wide holds ten characters.
const LayoutCase kCases[] = {
    {"break in any letter case", "a<br>b<BR>c<Br>d<bR>e", 60, 100,
     "0|0 a\n10|0 b\n20|0 c\n30|0 d\n40|0 e"},
    {"break ends a word", "abc<br>def", 60, 100, "0|0 abc\n10|0 def"},
    {"entities decoded, nbsp does not break", "a&nbsp;b &lt;c&gt;", 60, 100, "0|0 a~b|24 <c>"},
    {"nbsp keeps a word together across the wrap", "aaaaa bb&nbsp;cc", 60, 100,
     "0|0 aaaaa\n10|0 bb~cc"},
    {"escaped break is text", "x&lt;br&gt;y", 60, 100, "0|0 x<br>y"},
    {"other tags and entities drawn as they stand", "<b>x</b> &quot; &NBSP; <br/>", 60, 100,
     "0|0 <b>x</b>\n10|0 &quot;\n20|0 &NBSP;\n30|0 <br/>"},
    {"ampersand entity", "a&amp;b &amp;", 60, 100, "0|0 a&b|24 &"},
    {"escaped text is decoded once", "&amp;lt;b&amp;gt; &amp;amp;", 60, 100,
     "0|0 &lt;b&gt;\n10|0 &amp;"},
    {"escaped path shows its characters", "Datei:<br>/t/&lt;i&gt;&amp;&lt;br&gt;", 60, 100,
     "0|0 Datei:\n10|0 /t/<i>&<br>"},
    {"entity names keep their letter case", "&AMP; &Lt;", 60, 100, "0|0 &AMP;|36 &Lt;"},
    {"CR, LF and CR LF are one blank each", "a\rb\nc\r\nd", 60, 100, "0|0 a|12 b|24 c|36 d"},
    {"LF then CR are two blanks", "a\n\rb", 60, 100, "0|0 a|18 b"},
    {"a line break wraps like a blank", "aaaaa\nbbbbbb", 60, 100, "0|0 aaaaa\n10|0 bbbbbb"},
    {"unfinished tags and entities drawn as they stand", "a<b &nbsp <br", 60, 100,
     "0|0 a<b|24 &nbsp\n10|0 <br"},
    {"wrap at blanks", "aaa bbb ccc ddd", 60, 100, "0|0 aaa|24 bbb\n10|0 ccc|24 ddd"},
    {"word ending exactly at the right edge stays", "aaaa bbbbb c", 60, 100,
     "0|0 aaaa|30 bbbbb\n10|0 c"},
    {"too-wide word after a break is cut, not broken", "Datei:<br>/a/very/long/path", 60, 100,
     "0|0 Datei:\n10|0 /a/very/long/path"},
    {"too-wide word stays where it stands", "ab /0123456789ab cd", 60, 100,
     "0|0 ab|18 /0123456789ab\n10|0 cd"},
    {"several too-wide words, one per line", "0123456789ab 0123456789cd ef", 60, 100,
     "0|0 0123456789ab\n10|0 0123456789cd\n20|0 ef"},
    {"line partly inside the area is kept", "a<br>b<br>c<br>d", 60, 25, "0|0 a\n10|0 b\n20|0 c"},
    {"line starting at the bottom edge is dropped", "a<br>b<br>c<br>d", 60, 30,
     "0|0 a\n10|0 b\n20|0 c"},
    {"wrapped words below the area are dropped", "aaaaaa bbbbbb cccccc", 60, 15,
     "0|0 aaaaaa\n10|0 bbbbbb"},
    {"empty text", "", 60, 100, ""},
    {"only blanks and breaks", "  <br> <br>", 60, 100, ""},
    {"empty line keeps its place", "a<br><br>b", 60, 100, "0|0 a\n20|0 b"},
    {"leading blanks indent", "  ab", 60, 100, "0|12 ab"},
    {"leading blank after a break indents", "a<br> b", 60, 100, "0|0 a\n10|6 b"},
    {"trailing blanks leave no trace", "ab   ", 60, 100, "0|0 ab"},
    {"repeated blanks are not merged", "a   b", 60, 100, "0|0 a|24 b"},
    {"blanks at a wrap stay on the old line", "aaaaa   bbbbbb", 60, 100, "0|0 aaaaa\n10|0 bbbbbb"},
    {"no area height shows nothing", "a", 60, 0, ""},
    {"no area width puts each word on its own line", "a b", 0, 100, "0|0 a\n10|0 b"},
    {"pop-up message", "Datei gelöscht:<br>/home/anna/.cache/thumbnails/large/0a1b2c3d4e5f.png",
     272, 53, "0|0 Datei|36 gelöscht:\n10|0 /home/anna/.cache/thumbnails/large/0a1b2c3d4e5f.png"},
    {"pop-up message with a path with blanks",
     "Datei in Papierkorb verschoben:<br>/home/anna/Eigene Dateien/alte Notizen.tmp", 150, 53,
     "0|0 Datei|36 in|54 Papierkorb\n10|0 verschoben:\n20|0 /home/anna/Eigene\n"
     "30|0 Dateien/alte|78 Notizen.tmp"},
};

TEST(MarkupLayout, Cases)
{
    for (const LayoutCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // The line height is 10 for every case, which gives the tops 0, 10, 20 in the expected
        // strings.
        const auto lines =
            LayoutMarkup(QString::fromUtf8(c.markup), FixedWidth, 10, c.areaWidth, c.areaHeight);
        EXPECT_EQ(Describe(lines).toStdString(), c.expected);
    }
}

TEST(MarkupLayout, PopupMessageInThePopupFont)
{
    // The text area of a 300 x 100 pop-up with the delete button: 272 x 53.
    const QFontMetrics metrics(TAlertConfig::DefaultFont());
    const auto widthOf = [&metrics](const QString& text) {
        return metrics.horizontalAdvance(text);
    };
    const QString path = QStringLiteral(
        "/home/anna/Dokumente/Projekte/Archiv/2023/Sicherungen/alte-Fassungen/Entwurf-final.tmp");
    // Guards the test's premise: with a narrower path the cut would not be exercised.
    ASSERT_GT(widthOf(path), 272) << "the path must be wider than the area for this test";
    // The font family is added to the failure trace, since the widths depend on the font
    // installed.
    SCOPED_TRACE(QFontInfo(TAlertConfig::DefaultFont()).family().toStdString());

    // The real font's line height sets the second line's top, checked below.
    const auto lines = LayoutMarkup(QStringLiteral("Datei gelöscht:<br>") + path, widthOf,
                                    metrics.height(), 272, 53);

    ASSERT_EQ(lines.size(), 2u);
    ASSERT_EQ(lines[0].words.size(), 2u);
    EXPECT_EQ(lines[0].top, 0);
    EXPECT_EQ(lines[0].words[0].text, QStringLiteral("Datei"));
    EXPECT_EQ(lines[0].words[0].x, 0);
    EXPECT_EQ(lines[0].words[1].text, QStringLiteral("gelöscht:"));
    // The second word starts after the first word's width plus one blank, as in the fixed-width
    // cases.
    EXPECT_EQ(lines[0].words[1].x, widthOf(QStringLiteral("Datei")) + widthOf(QStringLiteral(" ")));
    ASSERT_EQ(lines[1].words.size(), 1u);
    EXPECT_EQ(lines[1].top, metrics.height());
    // The too-wide path stays whole on its own line, starting at x 0, and is not broken.
    EXPECT_EQ(lines[1].words[0].text, path);
    EXPECT_EQ(lines[1].words[0].x, 0);
}

} // namespace
} // namespace pgm::notify
