/*
 * Tests TLinkLabel by painting it in the unsmoothed program font onto white paper and counting
 * exact colour matches, and by sending synthetic enter, leave and mouse events to the label
 * through QCoreApplication::sendEvent. LogLink sets the label up as the main window's log link:
 * blue text, a blue hover colour and a transparent background. Paint renders it without showing
 * any window. The tests cover auto-sizing, the hover underline, grey disabled text, transparency,
 * eliding a caption that does not fit, which mouse sequences emit clicked, and the focus frame.
 */
#include "widgets/LinkLabel.h"

#include "ProgramFont.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace pgm::widgets {
namespace {

using test::ProgramFont;

const QColor kBlue(0, 0, 255);
const QColor kRed(255, 0, 0);
const QColor kBlack(0, 0, 0);
const QColor kPaper(255, 255, 255);

// "Log anzeigen" as the main window has it.
struct LogLink
{
    LogLink()
    {
        label.setFont(ProgramFont());
        label.SetCaption(QStringLiteral("Log anzeigen"));
        label.SetFontColor(kBlue);
        label.SetHoverColor(kBlue);
        // Transparent, so any pixel the label does not paint keeps the white fill that Paint puts
        // under it.
        label.SetTransparent(true);
    }

    // The label painted on white paper.
    QImage Paint()
    {
        // Prefilled with white, so pixels the transparent label leaves alone stay kPaper and
        // CountPixels counts only what the label draws.
        QImage image(label.size(), QImage::Format_RGB32);
        image.fill(kPaper);
        label.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        return image;
    }

    void Enter()
    {
        // The local, scene and global positions are all (2, 2), inside the label.
        QEnterEvent event(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QCoreApplication::sendEvent(&label, &event);
    }

    void Leave()
    {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(&label, &event);
    }

    TLinkLabel label;
};

// Counts exact matches only. This works because the program font is drawn without smoothing, so
// every text pixel has exactly the text colour.
int CountPixels(const QImage& image, const QColor& color)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == color)
                ++count;
    return count;
}

// An underline is a row in `color` under the whole text; letters and the
// blank between the words never make one.
bool HasUnderline(const QImage& image, const QColor& color, int textWidth)
{
    for (int y = 0; y < image.height(); ++y) {
        bool whole = true;
        // Checks columns 1 to textWidth - 2, leaving out the first and last column. Callers pass
        // the label width less the one pixel that auto-size adds.
        for (int x = 1; x < textWidth - 1 && whole; ++x)
            whole = image.pixelColor(x, y) == color;
        if (whole)
            return true;
    }
    return false;
}

TEST(LinkLabel, AutoSizeFitsTheCaption)
{
    LogLink f;
    TLinkLabel& label = f.label;
    // The label has the hand cursor from construction, with no setup by the test.
    EXPECT_EQ(label.cursor().shape(), Qt::PointingHandCursor);
    const QFontMetrics small(ProgramFont());
    // The auto-size is the caption's advance plus 1 wide and the font height plus 2 high. The 2 is
    // the vertical spacing that SetVertSpacing(6) below replaces with 6.
    EXPECT_EQ(label.size(), QSize(small.horizontalAdvance(QStringLiteral("Log anzeigen")) + 1,
                                  small.height() + 2));

    const QString copyright = QStringLiteral("© 2024 Valdrion Software");
    label.SetCaption(copyright);
    EXPECT_EQ(label.size(), QSize(small.horizontalAdvance(copyright) + 1, small.height() + 2));
    EXPECT_EQ(label.DisplayedText(), copyright);

    // A font change alone resizes the label, with no new caption.
    label.setFont(ProgramFont(20));
    const QFontMetrics large(ProgramFont(20));
    EXPECT_EQ(label.size(), QSize(large.horizontalAdvance(copyright) + 1, large.height() + 2));
    label.SetVertSpacing(6);
    EXPECT_EQ(label.height(), large.height() + 6);

    // Switched off, the size stays as it is until switched on again.
    label.SetAutoSize(false);
    const QSize fixed = label.size();
    label.SetCaption(QStringLiteral("Log"));
    EXPECT_EQ(label.size(), fixed);
    // Switching auto-size back on resizes the label at once to the current caption, font and
    // spacing.
    label.SetAutoSize(true);
    EXPECT_EQ(label.size(),
              QSize(large.horizontalAdvance(QStringLiteral("Log")) + 1, large.height() + 6));
}

TEST(LinkLabel, HoveringUnderlinesInTheHoverColour)
{
    const struct
    {
        const char* name;
        QColor font, hover;
    } cases[] = {
        {"Log anzeigen: blue on blue", kBlue, kBlue},
        {"another hover colour", kBlue, kRed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogLink f;
        f.label.SetFontColor(c.font);
        f.label.SetHoverColor(c.hover);
        // The text spans the label less the pixel that auto-size adds.
        const int textWidth = f.label.width() - 1;

        const QImage plain = f.Paint();
        EXPECT_FALSE(f.label.Hovered());
        // Unhovered, the text is drawn in the font colour, with no full-width row under it.
        EXPECT_GT(CountPixels(plain, c.font), 0);
        EXPECT_FALSE(HasUnderline(plain, c.font, textWidth));

        f.Enter();
        EXPECT_TRUE(f.label.Hovered());
        const QImage hovered = f.Paint();
        EXPECT_TRUE(HasUnderline(hovered, c.hover, textWidth));
        // With a different hover colour no font-colour pixel may remain, so hovering recolours the
        // text as well as underlining it.
        if (c.hover != c.font) {
            EXPECT_EQ(CountPixels(hovered, c.font), 0);
        }

        f.Leave();
        EXPECT_FALSE(f.label.Hovered());
        const QImage left = f.Paint();
        EXPECT_FALSE(HasUnderline(left, c.hover, textWidth));
        // Leaving restores exactly the unhovered picture.
        EXPECT_EQ(left, plain);
    }
}

TEST(LinkLabel, DisabledTextIsGrey)
{
    LogLink f;
    f.label.setEnabled(false);
    // The palette's disabled text colour. It is asserted to differ from blue and white so that the
    // counts below can tell the colours apart.
    const QColor grey = f.label.palette().color(QPalette::Disabled, QPalette::WindowText);
    ASSERT_NE(grey, kBlue);
    ASSERT_NE(grey, kPaper);
    // The label is hovered while disabled, yet no blue may appear: neither the text nor a hover
    // underline uses the label's own colours.
    f.Enter();
    const QImage image = f.Paint();
    EXPECT_EQ(CountPixels(image, kBlue), 0);
    EXPECT_GT(CountPixels(image, grey), 0);
}

TEST(LinkLabel, TransparencyDecidesTheBackground)
{
    QWidget window;
    window.resize(200, 50);
    // A red, self-filling window lies behind the label, while the label's own palette gives green
    // as its window colour.
    window.setAutoFillBackground(true);
    QPalette windowPalette = window.palette();
    windowPalette.setColor(QPalette::Window, kRed);
    window.setPalette(windowPalette);
    auto* label = new TLinkLabel(QStringLiteral("Log anzeigen"), &window);
    label->setFont(ProgramFont());
    label->move(10, 10);
    QPalette labelPalette = label->palette();
    labelPalette.setColor(QPalette::Window, QColor(0, 128, 0));
    label->setPalette(labelPalette);

    // The top right corner: above the text, inside the label.
    const QPoint corner(10 + label->width() - 1, 10);
    // Not transparent by default, the label fills its rectangle with its palette's green. After
    // SetTransparent(true) the window's red shows at the same point.
    EXPECT_FALSE(label->Transparent());
    EXPECT_EQ(window.grab().toImage().pixelColor(corner), QColor(0, 128, 0));
    label->SetTransparent(true);
    EXPECT_EQ(window.grab().toImage().pixelColor(corner), kRed);
}

TEST(LinkLabel, NarrowLabelEndsInDots)
{
    const QFontMetrics metrics(ProgramFont());
    const QString caption = QStringLiteral("© 2024 Valdrion Software, alle Rechte vorbehalten");
    const int full = metrics.horizontalAdvance(caption);
    const int dots = metrics.horizontalAdvance(QStringLiteral("..."));
    // Widths one above, at and one below the full text, a middle width, one above and one below
    // the width of the dots, and zero.
    for (const int width : {full + 1, full, full - 1, 60, dots + 1, dots - 1, 0}) {
        SCOPED_TRACE(testing::Message() << "width " << width);
        LogLink f;
        f.label.SetAutoSize(false);
        f.label.SetCaption(caption);
        f.label.resize(width, 20);
        const QString shown = f.label.DisplayedText();
        // At or above the full advance, the caption is shown whole, with no dots.
        if (width >= full) {
            EXPECT_EQ(shown, caption);
            continue;
        }
        ASSERT_TRUE(shown.endsWith(QStringLiteral("...")));
        // Counts the caption characters kept before the three dots; they must be a prefix of the
        // caption.
        const qsizetype kept = shown.size() - 3;
        EXPECT_TRUE(caption.startsWith(shown.left(kept)));
        // The shortened text must fit the width whenever any caption character is kept. With none
        // kept only the dots remain, and they may be wider than the label, as at dots - 1 and 0.
        if (kept > 0) {
            EXPECT_LE(metrics.horizontalAdvance(shown), width);
        }
        // As much of the caption as fits, and not one character less.
        if (width >= dots) {
            // One more kept character plus the dots must overflow the width, or the label cut too
            // early. This check only applies from the dots' own width up.
            EXPECT_GT(metrics.horizontalAdvance(caption.left(kept + 1) + QStringLiteral("...")),
                      width);
        }
    }
}

struct MouseStep
{
    QEvent::Type type;
    Qt::MouseButton button;
    QPoint pos;
};

void Send(TLinkLabel& label, const MouseStep& step)
{
    // A press holds its own button; a release reports no button held, as after letting go.
    const Qt::MouseButtons held =
        step.type == QEvent::MouseButtonPress ? Qt::MouseButtons(step.button) : Qt::NoButton;
    // The global position comes from mapToGlobal, so it matches the local one.
    QMouseEvent event(step.type, QPointF(step.pos), QPointF(label.mapToGlobal(step.pos)),
                      step.button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(&label, &event);
}

TEST(LinkLabel, ClickIsALeftPressAndReleaseInside)
{
    const QPoint inside(3, 3);
    // (-5, 3) lies left of the label, outside its rectangle.
    const QPoint outside(-5, 3);
    const auto press = [](Qt::MouseButton button, QPoint pos) {
        return MouseStep{QEvent::MouseButtonPress, button, pos};
    };
    const auto release = [](Qt::MouseButton button, QPoint pos) {
        return MouseStep{QEvent::MouseButtonRelease, button, pos};
    };
    // Each case is a sequence of mouse steps and the number of clicked signals it must produce. A
    // left press then a left release inside an enabled label counts. A release outside drops the
    // pending press, so a later release inside does not count, and the disabled case must give
    // none.
    const struct
    {
        const char* name;
        bool enabled;
        std::vector<MouseStep> steps;
        int clicks;
    } cases[] = {
        {"left click", true, {press(Qt::LeftButton, inside), release(Qt::LeftButton, inside)}, 1},
        {"two clicks",
         true,
         {press(Qt::LeftButton, inside), release(Qt::LeftButton, inside),
          press(Qt::LeftButton, inside), release(Qt::LeftButton, inside)},
         2},
        {"released outside",
         true,
         {press(Qt::LeftButton, inside), release(Qt::LeftButton, outside)},
         0},
        {"right button",
         true,
         {press(Qt::RightButton, inside), release(Qt::RightButton, inside)},
         0},
        {"release without press", true, {release(Qt::LeftButton, inside)}, 0},
        {"stale press after a release outside",
         true,
         {press(Qt::LeftButton, inside), release(Qt::LeftButton, outside),
          release(Qt::LeftButton, inside)},
         0},
        {"disabled", false, {press(Qt::LeftButton, inside), release(Qt::LeftButton, inside)}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogLink f;
        f.label.setEnabled(c.enabled);
        int clicks = 0;
        // Each case connects to a fresh label, so counts do not carry over between cases.
        QObject::connect(&f.label, &TLinkLabel::clicked, [&clicks] { ++clicks; });
        for (const MouseStep& step : c.steps)
            Send(f.label, step);
        EXPECT_EQ(clicks, c.clicks);
    }
}

TEST(LinkLabel, FocusIsShownByARectangle)
{
    QWidget window;
    window.resize(200, 50);
    auto* label = new TLinkLabel(QStringLiteral("Log anzeigen"), &window);
    label->setFont(ProgramFont());
    label->setFocusPolicy(Qt::StrongFocus);
    // The window is shown and made active first, since hasFocus only reports focus for a widget in
    // the active window.
    window.show();
    QApplication::setActiveWindow(&window);
    label->setFocus();
    ASSERT_TRUE(label->hasFocus());

    // Renders the same way as LogLink::Paint. This label is not set transparent, so it fills its
    // own background over the paper.
    const auto paint = [label] {
        QImage image(label->size(), QImage::Format_RGB32);
        image.fill(kPaper);
        label->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        return image;
    };
    const QImage focused = paint();
    label->clearFocus();
    ASSERT_FALSE(label->hasFocus());
    const QImage unfocused = paint();
    // The text sits on rows 1 and below; the focus frame takes the edges.
    int changedOnEdges = 0;
    for (int x = 0; x < label->width(); ++x) {
        // Counts the pixels of the top and bottom rows that differ between the focused and
        // unfocused pictures; any difference means a frame was drawn on the edges.
        changedOnEdges += focused.pixelColor(x, 0) != unfocused.pixelColor(x, 0);
        changedOnEdges += focused.pixelColor(x, label->height() - 1) !=
                          unfocused.pixelColor(x, label->height() - 1);
    }
    EXPECT_GT(changedOnEdges, 0);
}

} // namespace
} // namespace pgm::widgets
