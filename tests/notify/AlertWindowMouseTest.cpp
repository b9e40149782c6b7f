/*
 * Drives a shown alert pop-up with synthetic mouse input and checks what each gesture changes: the
 * scroller position, the message list, visibility, the hover lock and hide timer, the stored
 * window position, and the window's pressed and hovered button and tooltip. Each test builds a
 * ShownPopup with some number of messages and reads button rectangles from the window's Layout().
 * It then issues Press, Move, Release, Click or Leave and asserts the state between steps. A
 * button acts only when it is pressed and released over itself, and moving off it cancels the
 * press. The point (289, 17) lies inside the close button of the 300 x 100 window.
 */
#include "notify/AlertPopup.h"
#include "notify/AlertWindow.h"

#include "PopupTestSupport.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

namespace pgm::notify {
namespace {

using Button = TAlertWindow::Button;
using test::ShownPopup;

// Gives the joined text of the message on display, or an empty string when there is no current
// message, so the check also works on an emptied pop-up.
QString ShownText(const TAlertPopup& popup)
{
    return popup.CurrentMessage() ? popup.CurrentMessage()->JoinedText() : QString();
}

TEST(AlertWindowMouse, ArrowsPageThroughTheMessages)
{
    // A fresh ShownPopup stands on the last message, position 3, so two Previous calls bring it to
    // the first.
    ShownPopup shown(3);
    shown.popup.Previous();
    shown.popup.Previous();
    ASSERT_EQ(shown.popup.Scroller().Position, 1);
    // Taken once: with the count fixed at 3 the arrow rectangles do not move between clicks.
    const PopupLayout layout = shown.Window().Layout();

    shown.Click(layout.nextButton.center());
    EXPECT_EQ(shown.popup.Scroller().Position, 2);
    shown.Click(layout.nextButton.center());
    EXPECT_EQ(shown.popup.Scroller().Position, 3);
    // At the last message Next is not possible, so this click leaves the position unchanged.
    shown.Click(layout.nextButton.center());
    EXPECT_EQ(shown.popup.Scroller().Position, 3) << "no further than the last";
    shown.Click(layout.previousButton.center());
    EXPECT_EQ(shown.popup.Scroller().Position, 2);
    // Each completed click clears the pressed state again.
    EXPECT_EQ(shown.Window().Pressed(), Button::None);
    EXPECT_TRUE(shown.popup.PopupVisible());
}

TEST(AlertWindowMouse, MovingOffThePressedButtonCancelsThePress)
{
    ShownPopup shown(3);
    const PopupLayout layout = shown.Window().Layout();
    ASSERT_EQ(shown.popup.Scroller().Position, 3);

    shown.Press(layout.previousButton.center());
    EXPECT_EQ(shown.Window().Pressed(), Button::Previous);
    // (40, 50) lies in the text, off every button, so the press is dropped here.
    shown.Move(QPoint(40, 50));
    EXPECT_EQ(shown.Window().Pressed(), Button::None);
    shown.Move(layout.previousButton.center()); // back again: the press stays cancelled
    shown.Release(layout.previousButton.center());
    // Releasing over the same button does not revive the cancelled press, so the position stays at
    // 3.
    EXPECT_EQ(shown.popup.Scroller().Position, 3);

    // Released over another button: neither acts.
    shown.Press(QPoint(289, 17));
    // The press began on the close button, so the release over delete neither deletes nor closes.
    shown.Release(layout.deleteButton.center());
    EXPECT_TRUE(shown.popup.PopupVisible());
    EXPECT_EQ(shown.popup.AlertMessages.Count(), 3);
}

TEST(AlertWindowMouse, CloseHidesThePopupAndKeepsTheMessages)
{
    ShownPopup shown(2);
    shown.Click(QPoint(289, 17));
    EXPECT_FALSE(shown.popup.PopupVisible());
    EXPECT_EQ(shown.popup.AlertMessages.Count(), 2);
    // Closing also stops the hide timer, so no later fade-out runs for the hidden pop-up.
    EXPECT_FALSE(shown.popup.HideTimerActive());
}

TEST(AlertWindowMouse, DeleteRemovesTheMessageOnDisplay)
{
    ShownPopup shown(3);
    shown.popup.Previous();
    ASSERT_EQ(ShownText(shown.popup), QStringLiteral("Datei gelöscht:<br>/tmp/Nachricht 2.tmp"));

    // Deletes message 2; the list keeps messages 1 and 3, and the one after the deleted message
    // becomes current.
    shown.Click(shown.Window().Layout().deleteButton.center());
    ASSERT_EQ(shown.popup.AlertMessages.Count(), 2);
    EXPECT_EQ(shown.popup.AlertMessages.Item(0).JoinedText(),
              QStringLiteral("Datei gelöscht:<br>/tmp/Nachricht 1.tmp"));
    EXPECT_EQ(ShownText(shown.popup), QStringLiteral("Datei gelöscht:<br>/tmp/Nachricht 3.tmp"))
        << "the next one moves into view";

    shown.Click(shown.Window().Layout().deleteButton.center());
    EXPECT_EQ(shown.popup.AlertMessages.Count(), 1);
    // With a single message the scroller is hidden, so the bottom row has no arrows.
    EXPECT_FALSE(shown.popup.Scroller().Visible);
    // With one message left the button has moved to the middle.
    const QRect centred = shown.Window().Layout().deleteButton;
    // 140 is (300 - 20) / 2: the 20-pixel button is centred in the 300-pixel width.
    EXPECT_EQ(centred.left(), 140);
    shown.Click(centred.center());
    EXPECT_EQ(shown.popup.AlertMessages.Count(), 0);
    EXPECT_FALSE(shown.popup.PopupVisible()) << "deleting the only message hides";
}

TEST(AlertWindowMouse, ButtonsThatAreNotShownCannotBePressed)
{
    // With one message the arrows are not laid out, so a press where they would stand hits
    // nothing.
    ShownPopup shown(1);
    // Where the arrows stand with several messages.
    const QPoint arrowPlace(115, 86);
    shown.Press(arrowPlace);
    EXPECT_EQ(shown.Window().Pressed(), Button::None);
    shown.Release(arrowPlace);

    shown.popup.Config.ShowDelete = false;
    // (150, 86) is inside the centred delete button; with ShowDelete turned off the press is not
    // taken.
    shown.Press(QPoint(150, 86));
    EXPECT_EQ(shown.Window().Pressed(), Button::None);
    shown.Release(QPoint(150, 86));
    EXPECT_EQ(shown.popup.AlertMessages.Count(), 1);
    EXPECT_TRUE(shown.popup.PopupVisible());
}

TEST(AlertWindowMouse, DraggingByTheStripStoresThePosition)
{
    ShownPopup shown(1);
    const QPoint start = shown.Window().pos();
    // The default right-bottom placement leaves the window 2 pixels in from the right edge and
    // flush with the bottom of ShownPopup's work area.
    ASSERT_EQ(start, QPoint(1024 - 300 - 2, 738 - 100));

    // Row 3 is inside the caption strip, which covers rows 1 to 6, so the press starts a drag
    // instead of hitting a button.
    const QPoint grab(40, 3);
    shown.Press(grab);
    EXPECT_TRUE(shown.Window().Dragging());
    // MoveOnScreen takes global coordinates, so the cursor is given as the window origin plus the
    // grab point plus the offset.
    shown.MoveOnScreen(start + grab + QPoint(-200, -30));
    shown.MoveOnScreen(start + grab + QPoint(-300, -150));
    EXPECT_EQ(shown.Window().pos(), start + QPoint(-300, -150)) << "the grab point follows";
    EXPECT_EQ(shown.popup.Config.WindowPosition, TWindowPosition::wpRightBottom)
        << "stored only when the drag ends";
    shown.Release(grab);

    EXPECT_FALSE(shown.Window().Dragging());
    // The drag's end turns the placement into wpPreset, with PopupLeft and PopupTop set to the new
    // window position, and PlacePopup then returns that position.
    EXPECT_EQ(shown.popup.Config.WindowPosition, TWindowPosition::wpPreset);
    EXPECT_EQ(shown.popup.Config.PopupLeft, start.x() - 300);
    EXPECT_EQ(shown.popup.Config.PopupTop, start.y() - 150);
    EXPECT_EQ(shown.popup.PlacePopup(), start + QPoint(-300, -150));
}

TEST(AlertWindowMouse, PressBelowTheStripElsewhereFocusesTheMainWindow)
{
    QWidget main;
    main.show();
    QWidget other;
    other.show();
    // Another window is made active so that the press below can be seen to move focus to main.
    QApplication::setActiveWindow(&other);
    ASSERT_FALSE(main.isActiveWindow());

    // The second argument hands the pop-up the window that it activates.
    ShownPopup shown(1, &main);
    shown.Press(QPoint(100, 50)); // in the text
    shown.Release(QPoint(100, 50));
    // Activation goes through the event loop, so it is only visible after pending events run.
    QApplication::processEvents();
    EXPECT_TRUE(main.isActiveWindow());

    QApplication::setActiveWindow(&other);
    shown.Press(QPoint(289, 17)); // a button is no such press
    QApplication::processEvents();
    EXPECT_FALSE(main.isActiveWindow());
    shown.Release(QPoint(289, 17));
}

TEST(AlertWindowMouse, HoverHoldsThePopupAndLeavingLetsGo)
{
    ShownPopup shown(2);
    // Showing starts the hide timer.
    ASSERT_TRUE(shown.popup.HideTimerActive());

    // Hovering the text holds the pop-up: the hover lock is set, opacity goes to the full 255 and
    // the hide timer stops.
    shown.Move(QPoint(100, 50));
    EXPECT_TRUE(shown.popup.HoverLock());
    EXPECT_EQ(shown.popup.Alpha(), 255);
    EXPECT_FALSE(shown.popup.HideTimerActive());

    // Leaving drops the lock, restores AlphaEnd and restarts the hide timer from zero elapsed
    // time.
    shown.Leave();
    EXPECT_FALSE(shown.popup.HoverLock());
    EXPECT_EQ(shown.popup.Alpha(), shown.popup.Config.AlphaEnd);
    EXPECT_TRUE(shown.popup.HideTimerActive());
    EXPECT_EQ(shown.popup.Elapsed(), 0);
}

TEST(AlertWindowMouse, HiddenUnderTheCursorLetsGoOfTheHover)
{
    // Closed by its own button the pop-up vanishes from under the cursor; the
    // next show must fade and hide again rather than stay held.
    ShownPopup shown(1);
    // Hovering the close button first sets the hover lock that the click below must clear.
    shown.Move(QPoint(289, 17));
    ASSERT_TRUE(shown.popup.HoverLock());
    shown.Click(QPoint(289, 17));
    ASSERT_FALSE(shown.popup.PopupVisible());
    EXPECT_FALSE(shown.popup.HoverLock());
    // The hovered button is reset as well, so no highlight remains for the next show.
    EXPECT_EQ(shown.Window().Hovered(), Button::None);
}

TEST(AlertWindowMouse, HoveringAButtonShowsItsHint)
{
    ShownPopup shown(2);
    const PopupLayout layout = shown.Window().Layout();
    // Each case gives a point, the button expected under it and that button's tooltip; the text
    // point expects no button and an empty tooltip.
    const struct
    {
        QPoint at;
        Button button;
        QString hint;
    } cases[] = {
        {QPoint(289, 17), Button::Close, QStringLiteral("Schließen")},
        {layout.previousButton.center(), Button::Previous, QStringLiteral("Zurück")},
        {layout.nextButton.center(), Button::Next, QStringLiteral("Weiter")},
        {layout.deleteButton.center(), Button::Delete, QStringLiteral("Löschen")},
        {QPoint(100, 50), Button::None, QString()},
    };
    for (const auto& c : cases) {
        // Cases with an empty hint are labelled "text" in failure traces.
        SCOPED_TRACE(c.hint.isEmpty() ? std::string("text") : c.hint.toStdString());
        shown.Move(c.at);
        EXPECT_EQ(shown.Window().Hovered(), c.button);
        EXPECT_EQ(shown.Window().toolTip(), c.hint);
    }

    // Ends on a button, so the Leave below must clear both the hover and the button hint.
    shown.Move(QPoint(289, 17));
    shown.Leave();
    EXPECT_EQ(shown.Window().Hovered(), Button::None);
    EXPECT_EQ(shown.Window().toolTip(), QString()) << "the window's own tooltip is back";
}

} // namespace
} // namespace pgm::notify
