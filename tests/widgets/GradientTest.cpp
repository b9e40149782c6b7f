/*
 * Checks TGradient in two layers. The static Bands, which splits an extent into colour bands, is
 * held to exact band edges and rounded colours. The painted widget is then compared row by row or
 * column by column with Bands for its own size. GradientWindow gives a hidden parent the main
 * window's white-to-light-blue vertical gradient, and Shot grabs it. CacheBuilds shows when the
 * widget rebuilt its bitmap, so the tests can tell a repaint from a reuse. The last test checks
 * stacking order, mouse transparency and that the gradient fills its parent.
 */
#include "widgets/Gradient.h"

#include <QImage>
#include <QPushButton>

#include <gtest/gtest.h>

#include <vector>

namespace pgm::widgets {
namespace {

// The main window's background.
const QColor kWhite(255, 255, 255);
const QColor kLightBlue(191, 221, 255);

struct ExpectedBand
{
    int index;
    int start, end;
    QColor color;
};

// A Bands input with its expected band count and a sample of bands. As the cases show, the count
// is steps + 1 when the extent is at least the steps, extent + 1 below that, and zero for no rows;
// steps 0 counts as 1.
struct BandCase
{
    const char* name;
    QColor start, end;
    quint16 steps;
    int extent;
    std::size_t count;
    std::vector<ExpectedBand> expected;
};

TEST(TGradientBands, FollowTheBandRules)
{
    const BandCase cases[] = {
        // 5.25 pixels a band; 10.5 and 31.5 round to even, as does the green
        // channel of band 25 (246.5) and band 75 (229.5). Band 100 starts at
        // the bottom edge, so the last row shows band 99.
        {"window of 525 rows",
         kWhite,
         kLightBlue,
         100,
         525,
         101,
         {{0, 0, 5, kWhite},
          {1, 5, 10, QColor(254, 255, 255)},
          {2, 10, 16, QColor(254, 254, 255)},
          {6, 32, 37, QColor(251, 253, 255)},
          {25, 131, 136, QColor(239, 246, 255)},
          {75, 394, 399, QColor(207, 230, 255)},
          {99, 520, 525, QColor(192, 221, 255)},
          {100, 525, 530, kLightBlue}}},
        // Lower than the steps: one band per row, 1.6 and 0.85 per band.
        {"40 rows, fewer than the steps",
         kWhite,
         kLightBlue,
         100,
         40,
         41,
         {{0, 0, 1, kWhite},
          {10, 10, 11, QColor(239, 246, 255)},
          {30, 30, 31, QColor(207, 230, 255)},
          {39, 39, 40, QColor(193, 222, 255)},
          {40, 40, 41, kLightBlue}}},
        // Upward halves: 127.5 goes to 128, 2.5 to 2 and 7.5 to 8.
        {"two steps over 5 rows, rising",
         QColor(0, 0, 0),
         QColor(255, 255, 255),
         2,
         5,
         3,
         {{0, 0, 2, QColor(0, 0, 0)},
          {1, 2, 5, QColor(128, 128, 128)},
          {2, 5, 8, QColor(255, 255, 255)}}},
        {"no steps count as one",
         kWhite,
         kLightBlue,
         0,
         10,
         2,
         {{0, 0, 10, kWhite}, {1, 10, 20, kLightBlue}}},
        {"one row", kWhite, kLightBlue, 100, 1, 2, {{0, 0, 1, kWhite}, {1, 1, 2, kLightBlue}}},
        {"no rows", kWhite, kLightBlue, 100, 0, 0, {}},
    };
    for (const BandCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bands = TGradient::Bands(c.start, c.end, c.steps, c.extent);
        // Asserted rather than expected, because the sample loop below indexes bands by e.index
        // and must not run past a short list.
        ASSERT_EQ(bands.size(), c.count);
        // Bands follow each other without gaps or overlaps from the top edge.
        for (std::size_t i = 0; i < bands.size(); ++i) {
            // Each start is the previous end, the first start is 0, and each band covers at least
            // one pixel. The last band may end past the extent: band 100 of the 525-row case
            // starts at 100 × 5.25 = 525 and ends at 101 × 5.25 = 530.25, rounded to 530.
            EXPECT_EQ(bands[i].start, i == 0 ? 0 : bands[i - 1].end) << "band " << i;
            EXPECT_GT(bands[i].end, bands[i].start) << "band " << i;
        }
        for (const ExpectedBand& e : c.expected) {
            SCOPED_TRACE(testing::Message() << "band " << e.index);
            const auto& band = bands[static_cast<std::size_t>(e.index)];
            EXPECT_EQ(band.start, e.start);
            EXPECT_EQ(band.end, e.end);
            // Comparing name() strings (#rrggbb) leaves out alpha and prints readable colours on
            // failure.
            EXPECT_EQ(band.color.name(), e.color.name());
        }
    }
}

// Returns the colour of the band holding a pixel row or column; a position beyond every band gives
// a default QColor.
QColor ColorInBand(const std::vector<TGradient::Band>& bands, int position)
{
    for (const auto& band : bands)
        if (position >= band.start && position < band.end)
            return band.color;
    return {};
}

// A window with the program's background, as the main window has it.
struct GradientWindow
{
    // The window is never shown, and the test never resizes the gradient; it takes the window's
    // size itself, as the first painting test asserts.
    explicit GradientWindow(QSize size)
    {
        window.resize(size);
        gradient = new TGradient(&window);
        gradient->SetStyle(TGradient::grVertical);
        gradient->SetStartColor(kWhite);
        gradient->SetEndColor(kLightBlue);
    }

    // grab() renders the widget offscreen, so each Shot runs a paint without a shown window; that
    // paint is what the bitmap cache counted by CacheBuilds serves.
    QImage Shot() const { return gradient->grab().toImage(); }

    QWidget window;
    TGradient* gradient = nullptr;
};

TEST(Gradient, PaintsTheMainWindowInHorizontalBands)
{
    GradientWindow w(QSize(799, 525));
    ASSERT_EQ(w.gradient->geometry(), QRect(0, 0, 799, 525));
    const QImage image = w.Shot();
    ASSERT_EQ(image.size(), QSize(799, 525));
    EXPECT_EQ(image.pixelColor(0, 0).name(), kWhite.name());
    EXPECT_EQ(image.pixelColor(798, 0).name(), kWhite.name());
    // Row 4 is the last row of band 0 (rows 0 to 5), and row 5 is the first row of band 1, whose
    // start 5.25 rounds down to 5.
    EXPECT_EQ(image.pixelColor(400, 4).name(), kWhite.name());
    EXPECT_EQ(image.pixelColor(400, 5).name(), QColor(254, 255, 255).name());
    // The end colour's band lies just below the window; the bottom row is
    // the band before it.
    EXPECT_EQ(image.pixelColor(0, 524).name(), QColor(192, 221, 255).name());
    EXPECT_EQ(image.pixelColor(798, 524).name(), QColor(192, 221, 255).name());

    const auto bands = TGradient::Bands(kWhite, kLightBlue, 100, 525);
    // Both outer pixels of every row must match Bands for 525 rows at 100 steps, so the widget
    // uses the same split as the static function.
    for (int y = 0; y < 525; ++y) {
        const QString expected = ColorInBand(bands, y).name();
        ASSERT_EQ(image.pixelColor(0, y).name(), expected) << "row " << y;
        ASSERT_EQ(image.pixelColor(798, y).name(), expected) << "row " << y;
    }
}

TEST(Gradient, HorizontalStyleRunsLeftToRight)
{
    GradientWindow w(QSize(200, 30));
    // Only the style changes. The 200-pixel width gives 2 pixels a band, which is checked along
    // the top and bottom rows.
    w.gradient->SetStyle(TGradient::grHorizontal);
    const QImage image = w.Shot();
    const auto bands = TGradient::Bands(kWhite, kLightBlue, 100, 200);
    for (int x = 0; x < 200; ++x) {
        ASSERT_EQ(image.pixelColor(x, 0).name(), ColorInBand(bands, x).name()) << "column " << x;
        ASSERT_EQ(image.pixelColor(x, 29).name(), ColorInBand(bands, x).name()) << "column " << x;
    }
}

TEST(Gradient, KeepsItsBitmapUntilTheSizeChanges)
{
    GradientWindow w(QSize(799, 525));
    w.Shot();
    // The first grab builds the bitmap once; a second grab at the same size reuses it.
    ASSERT_EQ(w.gradient->CacheBuilds(), 1);
    w.Shot();
    EXPECT_EQ(w.gradient->CacheBuilds(), 1);

    // 4-pixel bands at 400 rows: row 4 leaves white, which it keeps at 525.
    // A hidden window holds its resize back until it is shown.
    w.window.show();
    w.window.resize(600, 400);
    EXPECT_EQ(w.gradient->geometry(), QRect(0, 0, 600, 400));
    const QImage image = w.Shot();
    // The resize to 600 × 400 costs exactly one rebuild.
    EXPECT_EQ(w.gradient->CacheBuilds(), 2);
    EXPECT_EQ(image.size(), QSize(600, 400));
    EXPECT_EQ(image.pixelColor(599, 4).name(), QColor(254, 255, 255).name());
    EXPECT_EQ(image.pixelColor(0, 3).name(), kWhite.name());
}

TEST(Gradient, OnlyARealChangeOfAPropertyRedraws)
{
    GradientWindow w(QSize(100, 50));
    w.Shot();
    ASSERT_EQ(w.gradient->CacheBuilds(), 1);

    // Setting each property to the value it already has must not cost a rebuild. Start colour, end
    // colour and style match the fixture, and 100 is the steps count the first shot already drew
    // with.
    w.gradient->SetStyle(TGradient::grVertical);
    w.gradient->SetStartColor(kWhite);
    w.gradient->SetEndColor(kLightBlue);
    w.gradient->SetSteps(100);
    w.Shot();
    EXPECT_EQ(w.gradient->CacheBuilds(), 1);

    int builds = 1;
    // Grabs the widget, expects exactly one more bitmap build than the last count, and returns the
    // picture for colour checks.
    const auto expectRedraw = [&](const char* what) {
        const QImage image = w.Shot();
        EXPECT_EQ(w.gradient->CacheBuilds(), ++builds) << what;
        return image;
    };
    w.gradient->SetSteps(1);
    // One band over 50 rows: all white down to the bottom edge.
    EXPECT_EQ(expectRedraw("steps").pixelColor(0, 49).name(), kWhite.name());
    w.gradient->SetStartColor(QColor(0, 0, 0));
    EXPECT_EQ(expectRedraw("start colour").pixelColor(0, 0).name(), QColor(0, 0, 0).name());
    // Both setters come before a single grab, which must show exactly one more build.
    w.gradient->SetSteps(0);
    w.gradient->SetEndColor(QColor(10, 20, 30));
    expectRedraw("end colour");
    w.gradient->SetStyle(TGradient::grHorizontal);
    expectRedraw("style");
}

TEST(Gradient, StaysBeneathItsSiblingsAndLetsTheMouseThrough)
{
    QWidget window;
    window.resize(300, 200);
    // The button is created before the gradient, so the gradient coming first among the children
    // shows it has put itself below the button.
    auto* button = new QPushButton(QStringLiteral("Jetzt ausführen"), &window);
    button->setGeometry(10, 10, 120, 25);
    auto* gradient = new TGradient(&window);
    ASSERT_FALSE(window.children().isEmpty());
    EXPECT_EQ(window.children().first(), gradient);
    EXPECT_EQ(window.childAt(20, 20), button);
    // Where only the gradient lies, childAt finds nothing, so the gradient takes no mouse events
    // and clicks reach the window.
    EXPECT_EQ(window.childAt(200, 150), nullptr);
    // The gradient covers the window's full rectangle from creation, with no resize by the test.
    EXPECT_EQ(gradient->geometry(), window.rect());
}

} // namespace
} // namespace pgm::widgets
