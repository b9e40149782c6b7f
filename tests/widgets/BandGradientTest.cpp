/*
 * Checks the helpers that draw the pop-up's stepped vertical gradients. RoundHalfEven rounds ties
 * to the even neighbour. GradientBands splits a height into a given number of bands, each with a
 * top, height and colour. PaintVerticalGradient paints those bands into a rectangle. In the traced
 * cases, band i starts at top plus i times height/count, rounded half to even, and is one row
 * taller than that quotient rounded. Each channel moves by i times its total difference divided by
 * the count, also rounded half to even. The painting cases fill the image with a sentinel colour
 * first, so unpainted pixels and pixels painted outside the rectangle show up.
 */
#include "widgets/BandGradient.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <vector>

namespace pgm::widgets {
namespace {

// The pop-up's background and top-strip colours.
const QColor kWindow(196, 218, 250);
const QColor kWindowTo(160, 191, 245);
const QColor kCaption(89, 135, 214);
const QColor kCaptionTo(0, 45, 150);

// Ties go to the even neighbour, so -4.5 gives -4 and -13.5 gives -14; the band colours below
// depend on this. Values beyond int are clamped to int's limits.
TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour)
{
    const struct
    {
        double value;
        int expected;
    } cases[] = {
        {0.0, 0},
        {0.5, 0},
        {1.5, 2},
        {2.5, 2},
        {3.5, 4},
        {-0.5, 0},
        {-1.5, -2},
        {-2.5, -2},
        {0.49, 0},
        {0.51, 1},
        {-0.51, -1},
        {1.25, 1},
        {-4.5, -4},
        {-13.5, -14},
        {98.75, 99},
        {1e12, 2147483647},
        {-1e12, -2147483647 - 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RoundHalfEven(c.value), c.expected) << "value " << c.value;
}

// One band to check, by its index in the result.
struct ExpectedBand
{
    int index;
    int top;
    QColor color;
};

// Only the listed bands are checked. Colours are compared as #rrggbb names, which leaves out alpha
// and colour spec.
void ExpectBands(const std::vector<GradientBand>& bands, const std::vector<ExpectedBand>& expected)
{
    for (const ExpectedBand& e : expected) {
        SCOPED_TRACE(testing::Message() << "band " << e.index);
        ASSERT_LT(static_cast<std::size_t>(e.index), bands.size());
        const GradientBand& band = bands[static_cast<std::size_t>(e.index)];
        EXPECT_EQ(band.top, e.top);
        EXPECT_EQ(band.color.name(), e.color.name());
    }
}

TEST(GradientBands, PopupBackgroundOfEightyBandsOverOneHundredPixels)
{
    // h = 1.25: every band is 2 high; tops 2.5, 7.5 and 12.5 round to even,
    // and so do the negative channel steps -4.5 and -13.5.
    const auto bands = GradientBands(kWindow, kWindowTo, 0, 100, 80);
    ASSERT_EQ(bands.size(), 80u);
    for (const GradientBand& band : bands)
        EXPECT_EQ(band.height, 2);
    // The red step is (160 - 196) / 80 = -0.45 per band. Band 10 gives -4.5, which rounds to -4,
    // so 192. The green step is -0.3375; band 40 gives -13.5, which rounds to -14, so 204.
    ExpectBands(bands, {
                           {0, 0, QColor(196, 218, 250)},
                           {1, 1, QColor(196, 218, 250)},
                           {2, 2, QColor(195, 217, 250)},
                           {6, 8, QColor(193, 216, 250)},
                           {10, 12, QColor(192, 215, 249)},
                           {14, 18, QColor(190, 213, 249)},
                           {40, 50, QColor(178, 204, 248)},
                           {79, 99, QColor(160, 191, 245)},
                       });
}

TEST(GradientBands, SixteenBandsOverASixPixelStrip)
{
    // h = 0.375 rounds to 0, so each band is one row and several share a row;
    // the last band starts just below the strip.
    const int top = 1;
    const auto bands = GradientBands(kCaption, kCaptionTo, top, 6, 16);
    ASSERT_EQ(bands.size(), 16u);
    // These are the rounded values of i times 0.375. For example, band 12 gives 4.5, which goes to
    // 4, and band 15 gives 5.625, which goes to 6, one row below the strip.
    const int tops[16] = {0, 0, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6};
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(testing::Message() << "band " << i);
        EXPECT_EQ(bands[static_cast<std::size_t>(i)].top, top + tops[i]);
        EXPECT_EQ(bands[static_cast<std::size_t>(i)].height, 1);
    }
    // The red step is -89 / 16 = -5.5625, so band 1 rounds to -6, giving 83.
    ExpectBands(bands, {
                           {0, top, QColor(89, 135, 214)},
                           {1, top, QColor(83, 129, 210)},
                           {8, top + 3, QColor(45, 90, 182)},
                           {14, top + 5, QColor(11, 56, 158)},
                           {15, top + 6, QColor(6, 51, 154)},
                       });
}

TEST(GradientBands, BandsCoverEveryRowWithoutGap)
{
    const struct
    {
        int height;
        int bands;
    } cases[] = {{100, 80}, {6, 16},  {20, 16},   {1, 80},  {7, 3}, {13, 7},
                 {3, 2},    {99, 80}, {525, 100}, {80, 80}, {5, 1}, {4, 0}};
    const int top = 7;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.height << " rows in " << c.bands << " bands");
        const auto bands = GradientBands(kWindow, kWindowTo, top, c.height, c.bands);
        ASSERT_FALSE(bands.empty());
        EXPECT_EQ(bands.front().top, top);
        EXPECT_EQ(bands.front().color.name(), kWindow.name());
        // Rows outside the asked-for range are ignored, since the last band may reach below it.
        std::vector<bool> covered(static_cast<std::size_t>(c.height), false);
        int previousTop = top;
        for (const GradientBand& band : bands) {
            EXPECT_GE(band.top, previousTop) << "bands run downwards";
            previousTop = band.top;
            for (int row = band.top; row < band.top + band.height; ++row)
                if (row >= top && row < top + c.height)
                    covered[static_cast<std::size_t>(row - top)] = true;
        }
        for (int row = 0; row < c.height; ++row)
            EXPECT_TRUE(covered[static_cast<std::size_t>(row)]) << "row " << row;
    }
}

TEST(GradientBands, NoHeightGivesNoBands)
{
    // Zero or negative height gives no bands at all, whatever the count.
    EXPECT_TRUE(GradientBands(kWindow, kWindowTo, 0, 0, 80).empty());
    EXPECT_TRUE(GradientBands(kWindow, kWindowTo, 0, -5, 80).empty());
}

TEST(PaintVerticalGradient, FillsTheRectWithTheBandsAndNothingOutside)
{
    const QColor sentinel(255, 0, 255);
    QImage image(300, 100, QImage::Format_RGB32);
    image.fill(sentinel);
    {
        QPainter painter(&image);
        // The pop-up's background, then its top strip on top of it.
        PaintVerticalGradient(painter, QRect(0, 0, 300, 100), kWindow, kWindowTo, 80);
        // The strip is painted over the background, one pixel in from each side.
        PaintVerticalGradient(painter, QRect(1, 1, 298, 6), kCaption, kCaptionTo, 16);
    }
    const struct
    {
        int x;
        int y;
        QColor color;
    } pixels[] = {
        {0, 0, QColor(196, 218, 250)}, // background above the strip
        {150, 0, QColor(196, 218, 250)},  {0, 3, QColor(195, 217, 250)}, // left of the strip
        {299, 3, QColor(195, 217, 250)},                                 // right of the strip
        {1, 1, QColor(83, 129, 210)}, // a shared row takes the later band
        {298, 1, QColor(83, 129, 210)},   {150, 6, QColor(11, 56, 158)}, // the strip's last row
        {150, 7, QColor(194, 216, 250)}, // the band below the strip is cut off
        {150, 12, QColor(192, 215, 249)}, {150, 50, QColor(178, 204, 248)},
        {299, 99, QColor(160, 191, 245)},
    };
    for (const auto& p : pixels)
        EXPECT_EQ(image.pixelColor(p.x, p.y).name(), p.color.name())
            << "pixel " << p.x << "," << p.y;
    // Every pixel of the full-image rectangle must be painted, so the bands leave no gap.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_NE(image.pixelColor(x, y), sentinel) << "unpainted pixel " << x << "," << y;
}

TEST(PaintVerticalGradient, StaysInsideASmallRect)
{
    const QColor sentinel(255, 0, 255);
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(sentinel);
    {
        QPainter painter(&image);
        // 80 bands over 4 rows reach far below the rectangle, yet painting stays within it.
        PaintVerticalGradient(painter, QRect(5, 5, 10, 4), kWindow, kWindowTo, 80);
    }
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const bool inside = x >= 5 && x < 15 && y >= 5 && y < 9;
            EXPECT_EQ(image.pixelColor(x, y) != sentinel, inside) << "pixel " << x << "," << y;
        }
}

} // namespace
} // namespace pgm::widgets
