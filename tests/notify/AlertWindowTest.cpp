/*
 * Checks the pure layout function ComputePopupLayout against rectangles worked out by hand, then
 * paints a shown pop-up offscreen and inspects its pixels. The layout tests feed fixed text
 * metrics and scrollers from ScrollerFor, so every edge follows from simple arithmetic. The paint
 * tests take ShownPopup::Grab and compare pixels with Config colours, with gradient rows
 * recomputed through widgets::GradientBands, or with counts of dark pixels in a region. Rectangles
 * are written with EdgeRect, whose right and bottom edges are exclusive.
 */
#include "notify/AlertPopup.h"
#include "notify/PopupLayout.h"
#include "widgets/BandGradient.h"

#include "PopupTestSupport.h"

#include <QImage>

#include <gtest/gtest.h>

#include <optional>

namespace pgm::notify {
namespace {

using test::ShownPopup;

// Six pixels per character, 13-pixel lines: numbers that can be worked out
// by hand from the layout rules.
PopupTextMetrics FixedMetrics()
{
    PopupTextMetrics metrics;
    // Width is linear in the character count, so "2 von 5" measures 7 * 6 = 42 pixels.
    metrics.width = [](const QString& text) {
        return 6 * static_cast<int>(text.size());
    };
    metrics.height = 13;
    metrics.ascent = 10;
    return metrics;
}

TMsgScroller ScrollerFor(int count, int position)
{
    // Mirrors the scroller state for a count: Min is 1 whenever there are messages and 0
    // otherwise, and the scroller is visible only from two messages on, so ScrollerFor(0, 0) is
    // empty and hidden.
    TMsgScroller scroller;
    scroller.Max = count;
    scroller.Min = count > 0 ? 1 : 0;
    scroller.Position = position;
    scroller.Visible = count > 1;
    return scroller;
}

TEST(PopupLayout, FixedPartsFollowTheSize)
{
    // For width W and height H the strip spans 1 to W-1, the 20 x 20 close button starts at W-21,
    // and the text area ends at W-24 and at H-26, above the 25-pixel bottom row. firstDot is W/2 -
    // 17: nine three-pixel dots 4 apart span 133 to 167 around the middle at 150.
    const struct
    {
        int width, height;
        QRect strip, close, textArea;
        int firstDot;
    } cases[] = {
        // Edges (left, top, right, bottom) with right and bottom exclusive.
        {300, 100, EdgeRect(1, 1, 299, 7), EdgeRect(279, 8, 299, 28), EdgeRect(4, 21, 276, 74),
         133},
        {200, 80, EdgeRect(1, 1, 199, 7), EdgeRect(179, 8, 199, 28), EdgeRect(4, 21, 176, 54), 83},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        // A single message keeps the bar hidden; the fixed parts do not depend on the count.
        const PopupLayout layout = ComputePopupLayout(TAlertConfig::Program(), c.width, c.height, 1,
                                                      ScrollerFor(1, 1), FixedMetrics());
        EXPECT_EQ(layout.strip, c.strip);
        EXPECT_EQ(layout.closeButton, c.close);
        EXPECT_EQ(layout.textArea, c.textArea);
        ASSERT_EQ(layout.gripDots.size(), 9u);
        // The dots all sit in row 2, four pixels apart starting at firstDot.
        for (std::size_t i = 0; i < layout.gripDots.size(); ++i)
            EXPECT_EQ(layout.gripDots[i], QPoint(c.firstDot + 4 * static_cast<int>(i), 2));
    }
}

TEST(PopupLayout, BottomRowForEveryCountAndDeleteSetting)
{
    // Bar fields are checked only when barShown, and deleteButton is empty when no delete button
    // is expected.
    struct Case
    {
        const char* name;
        int count, position;
        bool showDelete;
        int textBottom;
        bool bar;
        QString indicator;
        QPoint indicatorPos;
        QRect previous, next;
        bool previousPossible, nextPossible;
        std::optional<QRect> deleteButton;
    };
    // W 300, H 100: the bar's gap w is the width of "N-1 von N" plus 8.
    const Case cases[] = {
        {"one message",
         1,
         1,
         true,
         74,
         false,
         {},
         {},
         {},
         {},
         false,
         false,
         EdgeRect(140, 74, 160, 99)},
        {"one message, no delete button",
         1,
         1,
         false,
         99,
         false,
         {},
         {},
         {},
         {},
         false,
         false,
         std::nullopt},
        {"no message", 0, 0, true, 74, false, {}, {}, {}, {}, false, false, std::nullopt},
        // w = 7 * 6 + 8 = 50
        {"second of five", 5, 2, true, 74, true, QStringLiteral("2 von 5"), QPoint(129, 82),
         EdgeRect(105, 74, 125, 99), EdgeRect(175, 74, 195, 99), true, true,
         EdgeRect(195, 74, 215, 99)},
        {"two of two, no delete button", 2, 2, false, 74, true, QStringLiteral("2 von 2"),
         QPoint(129, 82), EdgeRect(105, 74, 125, 99), EdgeRect(175, 74, 195, 99), true, false,
         std::nullopt},
        // w = 9 * 6 + 8 = 62; the shown indicator is narrower and centred on its own
        {"first of twelve", 12, 1, true, 74, true, QStringLiteral("1 von 12"), QPoint(126, 82),
         EdgeRect(99, 74, 119, 99), EdgeRect(181, 74, 201, 99), false, true,
         EdgeRect(201, 74, 221, 99)},
    };
    // The arrows and the gap form a centred group with the delete button appended on the right.
    // For "second of five" the group is 20 + 50 + 20 = 90 wide, so previous starts at (300 - 90) /
    // 2 = 105 and the 42-pixel indicator at 125 + (50 - 42) / 2 = 129. For twelve messages the
    // group is 102 wide: 99 and 119 + 7 = 126.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TAlertConfig config = TAlertConfig::Program();
        // Without a delete button and with one message the bottom row is not needed, and the text
        // reaches down to 99.
        config.ShowDelete = c.showDelete;
        const PopupLayout layout = ComputePopupLayout(
            config, 300, 100, c.count, ScrollerFor(c.count, c.position), FixedMetrics());
        EXPECT_EQ(layout.textArea, EdgeRect(4, 21, 276, c.textBottom));
        EXPECT_EQ(layout.barShown, c.bar);
        if (c.bar) {
            EXPECT_EQ(layout.indicator, c.indicator);
            EXPECT_EQ(layout.indicatorPos, c.indicatorPos);
            EXPECT_EQ(layout.previousButton, c.previous);
            EXPECT_EQ(layout.nextButton, c.next);
            EXPECT_EQ(layout.previousPossible, c.previousPossible);
            EXPECT_EQ(layout.nextPossible, c.nextPossible);
            // The first arrow stroke of an arrow button starts 5 right and 6 down from its corner,
            // and the second previous-arrow stroke starts 3 pixels further right.
            const QPoint arrowTop = c.previous.topLeft() + QPoint(5, 6);
            EXPECT_EQ(layout.previousArrows[0], arrowTop);
            EXPECT_EQ(layout.previousArrows[1], arrowTop + QPoint(3, 0));
            EXPECT_EQ(layout.nextArrows[0], c.next.topLeft() + QPoint(5, 6));
        }
        EXPECT_EQ(layout.deleteShown, c.deleteButton.has_value());
        if (c.deleteButton) {
            EXPECT_EQ(layout.deleteButton, *c.deleteButton);
        }
    }
}

// --- Rendering: the window painted offscreen, checked at the pixels that matter.

bool IsBlack(QRgb pixel)
{
    // Each channel must be below 40, which allows for anti-aliasing around black glyphs.
    return qRed(pixel) < 40 && qGreen(pixel) < 40 && qBlue(pixel) < 40;
}

bool Near(QRgb pixel, const QColor& color, int tolerance)
{
    // Compares channel by channel, so a colour passes only when all three channels lie within the
    // tolerance.
    return std::abs(qRed(pixel) - color.red()) <= tolerance &&
           std::abs(qGreen(pixel) - color.green()) <= tolerance &&
           std::abs(qBlue(pixel) - color.blue()) <= tolerance;
}

// The colour a band gradient over `area` leaves in row `y`: the last band that
// covers the row wins.
QRgb GradientRow(const QColor& start, const QColor& end, const QRect& area, int bands, int y)
{
    // Stays 0 when no band covers row y; with overlapping bands the later one wins, matching the
    // painting order.
    QRgb colour = 0;
    for (const widgets::GradientBand& band :
         widgets::GradientBands(start, end, area.top(), area.height(), bands))
        if (band.top <= y && y < band.top + band.height)
            colour = band.color.rgb();
    return colour;
}

// The darkest pixel of an area: where the glyphs are.
QRgb Darkest(const QImage& image, const QRect& area)
{
    // Starts from white, so an area with no darker pixel returns white; the loops use QRect's
    // inclusive right() and bottom().
    QRgb darkest = qRgb(255, 255, 255);
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < qGray(darkest))
                darkest = image.pixel(x, y);
    return darkest;
}

int DarkPixels(const QImage& image, const QRect& area, const QRect& except = {})
{
    // The default empty except rectangle contains no point, so by default every pixel of the area
    // is counted; gray below 100 counts as dark.
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (!except.contains(x, y) && qGray(image.pixel(x, y)) < 100)
                ++count;
    return count;
}

TEST(AlertWindowPaint, BorderStripGripAndCloseCross)
{
    ShownPopup shown(1);
    const QImage image = shown.Grab();
    const TAlertConfig& config = shown.popup.Config;
    ASSERT_EQ(image.size(), QSize(300, 100));

    // The four corners and the four edge midpoints must all carry the border colour.
    for (const QPoint& edge : {QPoint(0, 0), QPoint(299, 0), QPoint(0, 99), QPoint(299, 99),
                               QPoint(150, 0), QPoint(0, 50), QPoint(299, 50), QPoint(150, 99)})
        EXPECT_EQ(QColor(image.pixel(edge)), config.BorderColor) << edge.x() << "," << edge.y();

    // The strip runs from x 1 to 298 and rows 1 to 6; row 7 is background.
    const QRect strip = EdgeRect(1, 1, 299, 7);
    // The bands run horizontally, so a strip row has one colour, and its first and last columns
    // both match the recomputed 16-band row.
    for (int y : {1, 6}) {
        const QRgb expected = GradientRow(config.CaptionColor, config.CaptionColorTo, strip, 16, y);
        EXPECT_EQ(image.pixel(1, y), expected) << y;
        EXPECT_EQ(image.pixel(298, y), expected) << y;
    }
    EXPECT_TRUE(Near(image.pixel(1, 1), config.CaptionColor, 8));
    // The looser tolerance for the last row allows the final band to stop short of the end colour.
    EXPECT_TRUE(Near(image.pixel(1, 6), config.CaptionColorTo, 16));
    EXPECT_TRUE(Near(image.pixel(1, 7), config.WindowColor, 4));

    // Nine dots from x 133, 4 apart: black corner, caption-coloured middle, white shadow.
    for (int x = 133; x <= 165; x += 4) {
        EXPECT_EQ(image.pixel(x, 2), qRgb(0, 0, 0)) << x;
        EXPECT_EQ(QColor(image.pixel(x + 1, 3)), config.CaptionColorTo) << x;
        EXPECT_EQ(image.pixel(x + 2, 4), qRgb(255, 255, 255)) << x;
    }
    // 169 and 129 lie just past the last dot and just before the first.
    EXPECT_NE(image.pixel(169, 2), qRgb(0, 0, 0)) << "no tenth dot";
    EXPECT_NE(image.pixel(129, 2), qRgb(0, 0, 0));

    // The cross's strokes start at (W-15, 20), (W-14, 20), (W-15, 14), (W-14, 14) and meet
    // in the middle; the button is not filled while the mouse is elsewhere.
    for (const QPoint& p : {QPoint(285, 20), QPoint(286, 20), QPoint(285, 14), QPoint(286, 14),
                            QPoint(289, 16), QPoint(289, 18)})
        EXPECT_EQ(image.pixel(p), qRgb(0, 0, 0)) << p.x() << "," << p.y();
    EXPECT_FALSE(IsBlack(image.pixel(293, 13))) << "a line stops before its end point";
    EXPECT_FALSE(IsBlack(image.pixel(289, 10)));
    // The close rectangle's corner stays unframed while the button is not hovered.
    EXPECT_FALSE(IsBlack(image.pixel(279, 8))) << "no frame without hover";
}

TEST(AlertWindowPaint, OneMessageHasNoBarAndTheDeleteButtonCentred)
{
    ShownPopup shown(1);
    const QImage image = shown.Grab();
    // The delete cross of the button at (140, 74, 160, 99): strokes from (146, 89) and (146, 83).
    for (const QPoint& p :
         {QPoint(146, 89), QPoint(147, 89), QPoint(146, 83), QPoint(147, 83), QPoint(150, 86)})
        EXPECT_EQ(image.pixel(p), qRgb(0, 0, 0)) << p.x() << "," << p.y();
    // Nothing else in the bottom row: no indicator, no arrows.
    EXPECT_EQ(DarkPixels(image, QRect(1, 74, 298, 25), EdgeRect(140, 74, 160, 99)), 0);
    // The message text is there.
    EXPECT_GT(DarkPixels(image, EdgeRect(4, 21, 276, 74)), 20);
}

TEST(AlertWindowPaint, SecondOfTwoShowsTheIndicatorBlackPreviousGreyNext)
{
    ShownPopup shown(2);
    // With two messages the pop-up shows the second, so only Previous is possible.
    ASSERT_EQ(shown.popup.Scroller().Position, 2);
    const QImage image = shown.Grab();
    const PopupLayout layout = shown.Window().Layout();
    ASSERT_TRUE(layout.barShown);
    EXPECT_EQ(layout.indicator, QStringLiteral("2 von 2"));

    // The darkest pixel of each arrow button is its arrow, which shows whether it is drawn black
    // or grey.
    const QRgb previous = Darkest(image, layout.previousButton);
    const QRgb next = Darkest(image, layout.nextButton);
    EXPECT_LT(qGray(previous), 80) << "previous is possible: black";
    EXPECT_GE(qGray(next), 100) << "next is not: grey, not black";
    EXPECT_LE(qGray(next), 175) << "but drawn";
    // Red and blue close together show a neutral grey rather than a background-tinted colour.
    EXPECT_LT(std::abs(qRed(next) - qBlue(next)), 40) << "grey, not tinted like the background";

    // The 40 x 13 box around the indicator is clipped to the gap between the arrows, so arrow
    // strokes are not counted as text.
    const QRect indicator(layout.indicatorPos, QSize(40, 13));
    EXPECT_GT(
        DarkPixels(image, indicator.intersected(QRect(
                              layout.previousButton.right() + 1, 74,
                              layout.nextButton.left() - layout.previousButton.right() - 1, 25))),
        5);

    // The delete button sits right of the next button; its cross is drawn there.
    const QRect del = layout.deleteButton;
    EXPECT_EQ(del.left(), layout.nextButton.right() + 1);
    // The delete cross uses the same offsets from the exclusive right edge and the top as the
    // centred button: right - 14, with rows top + 15 and top + 9.
    const int right = del.left() + 20;
    EXPECT_EQ(image.pixel(right - 14, del.top() + 15), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(right - 14, del.top() + 9), qRgb(0, 0, 0));
}

TEST(AlertWindowPaint, HoverAndPressFillTheButton)
{
    ShownPopup shown(2);
    const TAlertConfig& config = shown.popup.Config;
    const QPoint closeCentre(289, 17);

    shown.Move(closeCentre);
    QImage image = shown.Grab();
    // (279, 8) and (298, 27) are the first and last pixels of the 20 x 20 close button, so both
    // edges of the frame are checked.
    EXPECT_EQ(image.pixel(279, 8), qRgb(0, 0, 0)) << "framed in black";
    EXPECT_EQ(image.pixel(298, 27), qRgb(0, 0, 0));
    const QRect close = EdgeRect(279, 8, 299, 28);
    const auto fill = [&close](const QColor& start, const QColor& end, int y) {
        return GradientRow(start, end, close, 16, y);
    };
    // Column 281 lies inside the frame, where the button's own 16-band gradient shows.
    for (int y : {9, 17, 26})
        EXPECT_EQ(image.pixel(281, y), fill(config.BtnHoverColor, config.BtnHoverColorTo, y)) << y;

    shown.Press(closeCentre);
    image = shown.Grab();
    for (int y : {9, 17, 26})
        EXPECT_EQ(image.pixel(281, y), fill(config.BtnDownColor, config.BtnDownColorTo, y)) << y;
    // Moving off the pressed button also clears the hover, so the frame goes away.
    shown.Move(QPoint(100, 50)); // off the button: press cancelled, highlight gone
    image = shown.Grab();
    EXPECT_FALSE(IsBlack(image.pixel(279, 8)));
    shown.Release(QPoint(100, 50));

    // An arrow is highlighted only while its move is possible.
    const PopupLayout layout = shown.Window().Layout();
    // Two pixels in from the corner is past the frame and inside the fill.
    const QPoint previousInside = layout.previousButton.topLeft() + QPoint(2, 2);
    const QPoint nextInside = layout.nextButton.topLeft() + QPoint(2, 2);
    shown.Move(layout.previousButton.center());
    image = shown.Grab();
    EXPECT_EQ(image.pixel(layout.previousButton.topLeft()), qRgb(0, 0, 0));
    EXPECT_TRUE(Near(image.pixel(previousInside), config.BtnHoverColor, 12));
    // At position 2 of 2 Next is hovered but not possible, so it gets neither frame nor fill.
    shown.Move(layout.nextButton.center());
    EXPECT_EQ(shown.Window().Hovered(), TAlertWindow::Button::Next);
    image = shown.Grab();
    EXPECT_FALSE(IsBlack(image.pixel(layout.nextButton.topLeft())));
    EXPECT_FALSE(Near(image.pixel(nextInside), config.BtnHoverColor, 12));
}

TEST(AlertWindowPaint, MessageColoursReplaceTheWindowColours)
{
    ShownPopup shown(2);
    shown.popup.AlertMessages.Item(0).SetColor(QColor(10, 200, 10));
    shown.popup.AlertMessages.Item(0).SetColorTo(QColor(10, 200, 10));
    // Without an end colour the message background is a plain fill of its start colour.
    shown.popup.AlertMessages.Item(1).SetColor(QColor(250, 0, 0)); // no end colour

    QImage image = shown.Grab(); // the second is on display
    // (150, 50) lies in the text area and (150, 97) in the bottom row, so the message colour fills
    // both.
    EXPECT_EQ(image.pixel(150, 50), qRgb(250, 0, 0));
    EXPECT_EQ(image.pixel(150, 97), qRgb(250, 0, 0)) << "a plain fill without an end colour";
    EXPECT_EQ(QColor(image.pixel(0, 50)), shown.popup.Config.BorderColor);

    shown.popup.Previous();
    image = shown.Grab();
    EXPECT_EQ(image.pixel(150, 50), qRgb(10, 200, 10));
}

TEST(AlertWindowPaint, TextStaysInsideTheTextArea)
{
    // Many lines and a path wider than the area: the rest is cut, not spilled.
    QString text = QStringLiteral("Datei gelöscht:<br>/");
    // Thirty segments with no blank make one word much wider than the text area.
    for (int i = 0; i < 30; ++i)
        text += QStringLiteral("verzeichnis_ohne_leerzeichen/");
    for (int i = 0; i < 8; ++i)
        text += QStringLiteral("<br>Zeile Zeile Zeile");
    // Starts empty and adds only the long message, so it is the one on display.
    ShownPopup shown(0);
    shown.Add(text);
    const QImage image = shown.Grab();
    const QRect area = EdgeRect(4, 21, 276, 74);
    // The last 11 columns of the area must hold dark pixels, so the cut path really reaches the
    // edge.
    EXPECT_GT(DarkPixels(image, QRect(area.right() - 10, area.top(), 11, area.height())), 0)
        << "the long path reaches the right edge";
    // The region starts at row 29, below the close button, and covers columns 276 to 298, so only
    // text spilling out of the area could be dark there.
    EXPECT_EQ(DarkPixels(image, QRect(276, 29, 23, 45)), 0) << "right of the area";
    EXPECT_EQ(DarkPixels(image, QRect(1, 74, 298, 25), EdgeRect(140, 74, 160, 99)), 0)
        << "below the area, except the delete button";
}

} // namespace
} // namespace pgm::notify
