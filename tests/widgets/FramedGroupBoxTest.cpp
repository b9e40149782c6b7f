/*
 * Checks TFramedGroupBox's drawing and geometry. In the drawing check the box stands over a
 * TGradient. Pixels are compared with a grab of the gradient alone, which shows that apart from
 * its frame lines and caption the box leaves the background visible. The caption rectangle starts
 * 8 pixels in and is the caption width by the font height plus 2. The frame's top line runs
 * through the middle of that height. The client area, which is also the contents rectangle that
 * layouts use, keeps 2 pixels from the left, right and bottom and starts 3 rows below the caption
 * height.
 */
#include "widgets/FramedGroupBox.h"
#include "widgets/Gradient.h"

#include "ProgramFont.h"

#include <QFontMetrics>
#include <QImage>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace pgm::widgets {
namespace {

using test::ProgramFont;

// A box on the main window's gradient, at the file filters' place.
struct BoxOnGradient
{
    // The box is created after the gradient, so as the later sibling it is drawn on top.
    explicit BoxOnGradient(const QString& caption)
    {
        window.resize(320, 240);
        gradient = new TGradient(&window);
        gradient->SetStyle(TGradient::grVertical);
        gradient->SetStartColor(QColor(255, 255, 255));
        gradient->SetEndColor(QColor(191, 221, 255));
        box = new TFramedGroupBox(caption, &window);
        box->setFont(ProgramFont());
        box->setGeometry(kOrigin.x(), kOrigin.y(), 241, 189);
    }

    // The window as shown and the window's background alone, in box
    // coordinates.
    void Shoot()
    {
        // The same box-sized area is grabbed from the whole window and from the gradient alone, so
        // pixels can be compared one to one.
        const QRect area(kOrigin, box->size());
        shot = window.grab(area).toImage();
        background = gradient->grab(area).toImage();
    }

    // Colours are returned as #rrggbb names for comparison.
    QString At(int x, int y) const { return shot.pixelColor(x, y).name(); }
    QString BackgroundAt(int x, int y) const { return background.pixelColor(x, y).name(); }

    static constexpr QPoint kOrigin{8, 8};
    QWidget window;
    TGradient* gradient = nullptr;
    TFramedGroupBox* box = nullptr;
    QImage shot;
    QImage background;
};

TEST(FramedGroupBox, FrameIsBrokenWhereTheCaptionStands)
{
    // A caption with the default grey border, a caption with a custom border colour, and an empty
    // caption.
    const struct
    {
        const char* caption;
        bool setBorder; // else the default colour
        QColor border;
    } cases[] = {
        {"Dateifilter ", false, QColor(192, 192, 192)},
        {"Überwachte Verzeichnisse ", true, QColor(200, 0, 0)},
        {"", false, QColor(192, 192, 192)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        BoxOnGradient f(QString::fromUtf8(c.caption));
        if (c.setBorder)
            f.box->SetBorderColor(c.border);
        f.Shoot();
        const QString border = c.border.name();
        const QFontMetrics metrics(ProgramFont());
        const int w = metrics.horizontalAdvance(QString::fromUtf8(c.caption));
        // An empty caption has zero height, so the frame top comes out as (0 + 2) / 2 = 1.
        const int h = *c.caption ? metrics.height() : 0;
        const int width = f.box->width();
        const int height = f.box->height();
        // For example, a font height of 15 gives a caption rectangle 17 high and a frame top at
        // row 8.
        const int frameTop = (h + 2) / 2;

        EXPECT_EQ(f.box->CaptionRect(), QRect(8, 0, w, h + 2));
        // The top line up to the caption, the gap one pixel wider than the
        // caption on both sides, and the line on after it.
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(f.At(x, frameTop), border) << "x " << x;
        // The gap runs from x 7 to x 8 + w inclusive, one pixel wider than the caption on each
        // side. With an empty caption it is still 2 pixels wide.
        EXPECT_EQ(f.At(7, frameTop), f.BackgroundAt(7, frameTop));
        for (int x = 7; x < 9 + w; ++x)
            EXPECT_NE(f.At(x, frameTop), border) << "x " << x;
        EXPECT_EQ(f.At(8 + w, frameTop), f.BackgroundAt(8 + w, frameTop));
        for (int x = 9 + w; x < width; ++x)
            EXPECT_EQ(f.At(x, frameTop), border) << "x " << x;
        // Sides and bottom; above the frame and inside it the gradient shows.
        for (int y = frameTop; y < height; ++y) {
            EXPECT_EQ(f.At(0, y), border) << "y " << y;
            EXPECT_EQ(f.At(width - 1, y), border) << "y " << y;
        }
        for (int x = 0; x < width; ++x)
            EXPECT_EQ(f.At(x, height - 1), border) << "x " << x;
        // Row 0 is above the frame only when frameTop is positive, which holds for both caption
        // heights here.
        if (frameTop > 0) {
            EXPECT_EQ(f.At(0, frameTop - 1), f.BackgroundAt(0, frameTop - 1));
        }
        EXPECT_EQ(f.At(1, frameTop + 1), f.BackgroundAt(1, frameTop + 1));
        EXPECT_EQ(f.At(width / 2, height / 2), f.BackgroundAt(width / 2, height / 2));
        EXPECT_EQ(f.At(width - 2, height - 2), f.BackgroundAt(width - 2, height - 2));

        // The caption is written inside its rectangle and nowhere else.
        const QString text = f.box->palette().color(QPalette::WindowText).name();
        int inside = 0;
        int outside = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (f.At(x, y) == text)
                    ++(QRect(8, 0, w, h + 2).contains(x, y) ? inside : outside);
        EXPECT_EQ(outside, 0);
        // An empty caption draws nothing, so only the outside count is checked for it.
        if (w > 0) {
            EXPECT_GT(inside, 0);
        }
    }
}

TEST(FramedGroupBox, ClientAreaKeepsClearOfFrameAndCaption)
{
    for (const char* caption : {"Dateifilter ", ""}) {
        SCOPED_TRACE(caption);
        TFramedGroupBox box(QString::fromUtf8(caption));
        box.setFont(ProgramFont());
        box.resize(241, 489);
        const int h = *caption ? QFontMetrics(ProgramFont()).height() : 0;
        // For example, with h = 15 this gives (2, 18, 237, 469): 2 pixels from the left and right,
        // and the bottom at row 486, 3 rows from the edge.
        const QRect expected(2, h + 3, 241 - 4, 489 - h - 5);
        EXPECT_EQ(box.ClientRect(), expected);
        // contentsRect must equal ClientRect, because that is the rectangle a layout fills.
        EXPECT_EQ(box.contentsRect(), expected);

        // A layout puts its control exactly there.
        auto* layout = new QVBoxLayout(&box);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* inner = new QWidget;
        layout->addWidget(inner);
        // Forces the layout to run now instead of waiting for the event loop.
        layout->activate();
        EXPECT_EQ(inner->geometry(), expected);
    }
}

TEST(FramedGroupBox, ClientAreaFollowsFontAndCaption)
{
    TFramedGroupBox box;
    box.setFont(ProgramFont());
    box.resize(200, 100);
    // Without a caption the client area starts at row 3.
    EXPECT_EQ(box.contentsRect().top(), 3);

    box.SetCaption(QStringLiteral("Programmoptionen "));
    const int small = QFontMetrics(ProgramFont()).height();
    EXPECT_EQ(box.ClientRect().top(), small + 3);
    EXPECT_EQ(box.contentsRect().top(), small + 3);

    // A font change alone moves the client area, without calling SetCaption again.
    box.setFont(ProgramFont(24));
    const int large = QFontMetrics(ProgramFont(24)).height();
    ASSERT_GT(large, small);
    EXPECT_EQ(box.ClientRect().top(), large + 3);
    EXPECT_EQ(box.contentsRect().top(), large + 3);
    // The frame's top line follows the larger font, at half the caption rectangle's height.
    EXPECT_EQ(box.FrameRect().top(), (large + 2) / 2);
}

} // namespace
} // namespace pgm::widgets
