/*
 * Checks how the label shortens text that is too wide. A table of cases drives EllipsizedText with
 * a width function that counts UTF-16 units, so each expected cut can be checked by counting
 * characters. Real TellLabel widgets then check three things: a long path keeps its file name and
 * fits the real font width, a caption stays plain text, and a disabled label is drawn in two
 * palette colours instead of the text colour.
 */
#include "update/wizard/TellLabel.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>

#include <gtest/gtest.h>

#include <ostream>

namespace {

using namespace pgm::update;

// One unit per UTF-16 unit: the cut points are then plain to read.
int Units(const QString& text)
{
    // A text is as wide as its UTF-16 length. For example, "abcde..." measures 8, so width 8
    // leaves room for five characters plus the three dots.
    return static_cast<int>(text.size());
}

// One table row. The text is shortened to width units under type, and the result must equal
// expected. The name is printed with any failure.
struct EllipsisCase
{
    const char* name;
    const char16_t* text;
    TEllipseType type;
    int width;
    const char16_t* expected;
};

// Path cases keep the part from the last separator onward. At width 15, "/file.txt" (9) plus "..."
// (3) leaves 3 units, giving "/ho". At 13 only "/" is left. At 12 no folder character fits, so the
// end ellipsis applies: 9 characters plus dots. A surrogate pair counts 2 and is never split:
// width 6 gives "ab...", width 7 gives "ab" plus the pair plus the dots.
const EllipsisCase EllipsisCases[] = {
    {"empty text", u"", etPathEllipse, 0, u""},
    {"fits exactly, end", u"abcdef", etEndEllipse, 6, u"abcdef"},
    {"fits exactly, path", u"/a/bc", etPathEllipse, 5, u"/a/bc"},
    {"no ellipsis is never shortened", u"abcdefghij", etNone, 3, u"abcdefghij"},
    {"end: longest start that fits with dots", u"abcdefghij", etEndEllipse, 8, u"abcde..."},
    {"end: one character and dots", u"abcdefghij", etEndEllipse, 4, u"a..."},
    {"end: only the dots fit", u"abcdefghij", etEndEllipse, 3, u"..."},
    {"end: not even the dots fit", u"abcdefghij", etEndEllipse, 1, u"..."},
    {"path: folder part shortened, file name kept", u"/home/user/file.txt", etPathEllipse, 15,
     u"/ho.../file.txt"},
    {"path: one character of the folder part", u"/home/user/file.txt", etPathEllipse, 13,
     u"/.../file.txt"},
    {"path: not one character fits, end ellipsis stays", u"/home/user/file.txt", etPathEllipse, 12,
     u"/home/use..."},
    {"path: file name alone wider than the label", u"/home/user/file.txt", etPathEllipse, 5,
     u"/h..."},
    {"path: backslash separator", u"C:\\Temp\\update.exe", etPathEllipse, 16, u"C:...\\update.exe"},
    {"path: the last of either separator", u"http://host/dir\\name.ext", etPathEllipse, 16,
     u"http...\\name.ext"},
    {"path: last separator is a slash after backslashes", u"C:\\a\\b/name.ext", etPathEllipse, 14,
     u"C:.../name.ext"},
    {"path: no separator is shortened at the end", u"abcdefghij", etPathEllipse, 8, u"abcde..."},
    {"path: separator first, no folder part", u"/verylongname", etPathEllipse, 8, u"/very..."},
    {"a character of two units is not split", u"ab\U0001F600cdef", etEndEllipse, 6, u"ab..."},
    {"a character of two units is kept whole", u"ab\U0001F600cdef", etEndEllipse, 7,
     u"ab\U0001F600..."},
};

// gtest finds this overload for the parameter type, so failure output shows the case name rather
// than the struct's raw bytes.
void PrintTo(const EllipsisCase& c, std::ostream* os)
{
    *os << c.name;
}

class EllipsisTable : public testing::TestWithParam<EllipsisCase>
{};

TEST_P(EllipsisTable, ShowsTheExpectedText)
{
    const EllipsisCase& c = GetParam();
    // Passing Units instead of a font measurement makes width count UTF-16 units.
    const QString shown = EllipsizedText(QString::fromUtf16(c.text), c.type, c.width, Units);
    EXPECT_EQ(shown, QString::fromUtf16(c.expected)) << c.name;
}

// gtest parameter names may hold only letters, digits and underscores. The case names contain
// spaces and punctuation, so the index is used instead.
INSTANTIATE_TEST_SUITE_P(Fake, EllipsisTable, testing::ValuesIn(EllipsisCases),
                         [](const testing::TestParamInfo<EllipsisCase>& param) {
                             return "case" + std::to_string(param.index);
                         });

TEST(TellLabel, RealFontKeepsTheFileNameAndFits)
{
    TellLabel label;
    // The same 364 by 13 that the wizard gives its source line.
    label.resize(364, 13);
    label.SetEllipseType(etPathEllipse);
    // The 200 x's make the folder part far wider than the label, so it has to be shortened.
    const QString path = QStringLiteral("https://downloads.example.org/") + QString(200, u'x') +
                         QStringLiteral("/purgomat-2.0.tar");
    label.SetCaption(path);
    const QString shown = label.DisplayedText();
    EXPECT_TRUE(shown.endsWith(QStringLiteral(".../purgomat-2.0.tar"))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("https://"))) << shown.toStdString();
    // Measured with the label's own font, the shortened text must not be wider than the label.
    EXPECT_LE(QFontMetrics(label.font()).horizontalAdvance(shown), label.width());

    // Changing the type alone re-derives the shown text from the kept caption. With etNone the
    // full path comes back even though it is too wide.
    label.SetEllipseType(etEndEllipse);
    EXPECT_TRUE(label.DisplayedText().endsWith(QStringLiteral("x..."))) << "the end is cut";
    label.SetEllipseType(etNone);
    EXPECT_EQ(label.DisplayedText(), path);
}

TEST(TellLabel, CaptionIsPlainText)
{
    TellLabel label;
    label.resize(364, 13);
    label.SetEllipseType(etPathEllipse);
    label.SetCaption(QStringLiteral("<b>x</b>"));
    // Tag characters are shown literally, not interpreted.
    EXPECT_EQ(label.DisplayedText(), QStringLiteral("<b>x</b>"));
}

// True if any pixel is within 59 of the colour in each of red, green and blue. The tolerance lets
// antialiased edge pixels count. The colours used here are far enough apart not to be confused.
bool HasPixelNear(const QImage& image, QColor color)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - color.red()) < 60 &&
                std::abs(pixel.green() - color.green()) < 60 &&
                std::abs(pixel.blue() - color.blue()) < 60)
                return true;
        }
    return false;
}

// A disabled label is engraved: its text once in the highlight colour, one
// pixel down and right, and once in the shadow colour.
TEST(TellLabel, DisabledDrawsTheTextInHighlightAndShadow)
{
    // The same colours go into every palette group, so enabled and disabled drawing can differ
    // only in which roles the label uses. Light and Dark are pure red and pure blue, so they are
    // distinct from black text and the white background.
    QWidget parent;
    parent.setAutoFillBackground(true);
    QPalette colours = parent.palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        colours.setColor(group, QPalette::Window, Qt::white);
        colours.setColor(group, QPalette::WindowText, Qt::black);
        colours.setColor(group, QPalette::Light, QColor(255, 0, 0));
        colours.setColor(group, QPalette::Dark, QColor(0, 0, 255));
    }
    parent.setPalette(colours);
    parent.resize(200, 20);
    // Parented to the filled widget so that each grab includes the white background behind the
    // label.
    auto* label = new TellLabel(&parent);
    label->setGeometry(0, 0, 200, 20);
    QFont big = label->font();
    // A 16-pixel font with wide letters gives enough solid pixels to find each colour.
    big.setPixelSize(16);
    label->setFont(big);
    label->SetCaption(QStringLiteral("MWMW update"));

    const QImage enabled = parent.grab().toImage();
    label->setEnabled(false);
    const QImage disabled = parent.grab().toImage();
    label->setEnabled(true);
    const QImage enabledAgain = parent.grab().toImage();

    // Re-enabling must restore the first image exactly, which makes the enabled/disabled
    // comparison meaningful.
    EXPECT_EQ(enabled, enabledAgain) << "the grab is repeatable";
    EXPECT_NE(enabled, disabled);
    EXPECT_TRUE(HasPixelNear(enabled, Qt::black));
    EXPECT_FALSE(HasPixelNear(enabled, QColor(255, 0, 0)));
    EXPECT_TRUE(HasPixelNear(disabled, QColor(255, 0, 0))) << "the highlight copy";
    EXPECT_TRUE(HasPixelNear(disabled, QColor(0, 0, 255))) << "the shadow copy";
    // In the disabled state no pixel is near the enabled text colour.
    EXPECT_FALSE(HasPixelNear(disabled, Qt::black));
}

} // namespace
