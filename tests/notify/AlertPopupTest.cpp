/*
 * Tests for TAlertPopup through ScriptedPopup, which overrides LaunchFade and StopFade to only
 * record. Fades therefore advance only when a test calls FadeStep or FadeDone with a generation
 * number, and HideTimerTimer is called directly as one tick. The tests follow a message through
 * fade-in, display time and fade-out. They check that a fade whose generation was replaced has no
 * effect and that hovering holds the window opaque. They also cover moving through and deleting
 * messages, the collection's capacity, placement for each TWindowPosition, and window flags that
 * leave the focus where it was.
 */
#include "notify/AlertPopup.h"

#include <QApplication>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace pgm::notify;

// Drives fades without threads or real time: a fade only records that it
// started; the test plays its steps and its completion.
class ScriptedPopup : public TAlertPopup
{
public:
    // Records one LaunchFade call: the generation it was given and whether it fades in.
    struct Launch
    {
        int generation;
        bool fadeIn;
    };
    // launches keeps calls in order, so back() is the fade now expected to run. stops counts
    // StopFade calls.
    std::vector<Launch> launches;
    int stops = 0;

    ScriptedPopup()
    {
        // Program() supplies the default configuration. WorkArea returns a fixed 1024 x 738
        // rectangle, so placement does not depend on the real screen.
        Config = TAlertConfig::Program();
        WorkArea = [] {
            return QRect(0, 0, 1024, 738);
        }; // 1024 x 768, taskbar 30
    }

    const Launch& LastFade() const { return launches.back(); }
    // Step and FinishFade drive the most recent launch. The overloads that take a generation
    // replay an older, replaced fade.
    void Step(int alpha) { FadeStep(LastFade().generation, alpha); }
    void FinishFade() { FadeDone(LastFade().generation); }
    void FinishFade(int generation) { FadeDone(generation); }
    void StepOf(int generation, int alpha) { FadeStep(generation, alpha); }
    void Ticks(int count)
    {
        for (int i = 0; i < count; ++i)
            HideTimerTimer();
    }
    // Mimics an arriving message: it is added, made current with Last, then shown.
    void Message(const QString& text)
    {
        AlertMessages.Add().SetText(text);
        Last();
        Show();
    }
    // Shows one message and lets its fade-in end: the pop-up is up.
    void ShowUp(const QString& text)
    {
        Message(text);
        FinishFade();
    }

protected:
    void LaunchFade(int generation, bool fadeIn) override
    {
        launches.push_back({generation, fadeIn});
    }
    void StopFade() override { ++stops; }
};

TEST(AlertPopup, ShowWithoutMessagesDoesNothing)
{
    // With an empty message list, Show creates no window, starts no hide timer and launches no
    // fade.
    ScriptedPopup popup;
    popup.Show();
    EXPECT_EQ(popup.Window(), nullptr);
    EXPECT_FALSE(popup.HideTimerActive());
    EXPECT_TRUE(popup.launches.empty());
}

TEST(AlertPopup, FirstMessageFadesInAtTheCornerWithoutIndicator)
{
    ScriptedPopup popup;
    popup.Message(QStringLiteral("Datei gelöscht:<br>/tmp/a.tmp"));

    ASSERT_NE(popup.Window(), nullptr);
    EXPECT_TRUE(popup.PopupVisible());
    // With Program() defaults the pop-up sits at x = 1024 - 300 - 2 = 722 and y = 738 - 100 = 638,
    // its bottom edge on the work area's bottom.
    EXPECT_EQ(popup.Window()->pos(), QPoint(1024 - 300 - 2, 738 - 100));
    EXPECT_EQ(popup.Window()->size(), QSize(300, 100));
    EXPECT_EQ(popup.Alpha(), 0);
    EXPECT_TRUE(popup.Showing());
    EXPECT_TRUE(popup.Fading());
    ASSERT_EQ(popup.launches.size(), 1u);
    EXPECT_TRUE(popup.LastFade().fadeIn);
    // Position and Max are 1-based. A single message gives 1 of 1, and the indicator stays hidden.
    EXPECT_EQ(popup.Scroller().Position, 1);
    EXPECT_EQ(popup.Scroller().Max, 1);
    EXPECT_FALSE(popup.Scroller().Visible);

    popup.Step(90);
    EXPECT_EQ(popup.Alpha(), 90);
    // Ticks during the fade-in do not count toward the display time: Elapsed is still 0 after
    // FadeDone.
    popup.Ticks(5);
    popup.FinishFade();
    EXPECT_FALSE(popup.Fading());
    EXPECT_TRUE(popup.HideTimerActive());
    EXPECT_EQ(popup.Elapsed(), 0) << "the display time counts from the end of the fade-in";
}

TEST(AlertPopup, SecondMessageWhileUpShowsTheIndicatorAndRestartsTheDisplayTime)
{
    ScriptedPopup popup;
    popup.ShowUp(QStringLiteral("first"));
    // Twenty ticks pass, then a new message while the pop-up is up sets Elapsed back to 0 without
    // a new fade.
    popup.Ticks(20);
    popup.Message(QStringLiteral("second"));

    EXPECT_EQ(popup.launches.size(), 1u) << "no second fade while up";
    EXPECT_EQ(popup.Scroller().Position, 2);
    EXPECT_EQ(popup.Scroller().Max, 2);
    EXPECT_TRUE(popup.Scroller().Visible);
    EXPECT_EQ(popup.Config.FormatPosition(2, 2), QStringLiteral("2 von 2"));
    EXPECT_EQ(popup.CurrentMessage()->JoinedText(), QStringLiteral("second"));
    EXPECT_EQ(popup.Elapsed(), 0);
    popup.Ticks(29);
    EXPECT_TRUE(popup.Showing()) << "3000 ms from the second message, not the first";
}

TEST(AlertPopup, DisplayTimeThenFadeOutThenHidden)
{
    ScriptedPopup popup;
    popup.ShowUp(QStringLiteral("m"));
    popup.Ticks(29);
    EXPECT_TRUE(popup.Showing());
    EXPECT_EQ(popup.launches.size(), 1u);
    // The 30th tick after the fade-in stops the hide timer and launches a fade-out.
    popup.Ticks(1);
    EXPECT_FALSE(popup.Showing());
    EXPECT_FALSE(popup.HideTimerActive());
    ASSERT_EQ(popup.launches.size(), 2u);
    EXPECT_FALSE(popup.LastFade().fadeIn);
    popup.Step(100);
    popup.FinishFade();
    EXPECT_FALSE(popup.PopupVisible());
    EXPECT_FALSE(popup.Fading());

    // After the fade-out, the next message shows again from 0, newest on display.
    popup.Message(QStringLiteral("n"));
    EXPECT_TRUE(popup.PopupVisible());
    EXPECT_EQ(popup.Alpha(), 0);
    EXPECT_TRUE(popup.LastFade().fadeIn);
    EXPECT_EQ(popup.Scroller().Position, 2);
    EXPECT_EQ(popup.Scroller().Max, 2);
}

TEST(AlertPopup, MessageDuringFadeOutRestartsTheFadeInAndTheOldCompletionIsIgnored)
{
    ScriptedPopup popup;
    popup.ShowUp(QStringLiteral("m"));
    popup.Ticks(30);
    // The fade-out's generation is kept so that its late step and completion can be replayed after
    // it has been replaced.
    const int fadeOut = popup.LastFade().generation;
    popup.Step(120);

    // A message during the fade-out calls StopFade once, resets alpha to 0 and launches a third
    // fade, a fade-in.
    popup.Message(QStringLiteral("during fade-out"));
    EXPECT_EQ(popup.stops, 1);
    EXPECT_TRUE(popup.Showing());
    EXPECT_EQ(popup.Alpha(), 0) << "restarts from AlphaStart";
    ASSERT_EQ(popup.launches.size(), 3u);
    EXPECT_TRUE(popup.LastFade().fadeIn);

    // FadeDone and FadeStep with the old generation change nothing: the pop-up stays visible,
    // fading, at alpha 0.
    popup.FinishFade(fadeOut); // the stopped fade-out ends late
    popup.StepOf(fadeOut, 50);
    EXPECT_TRUE(popup.PopupVisible()) << "a replaced fade must not hide the pop-up";
    EXPECT_TRUE(popup.Fading());
    EXPECT_EQ(popup.Alpha(), 0);
}

TEST(AlertPopup, HoverInEveryPhaseHoldsTheWindowOpaqueAndLeavingCountsAnew)
{
    enum Phase
    {
        FadingIn,
        Shown,
        FadingOut
    };
    // Each phase starts from a fresh pop-up: during the fade-in, after it ends, and after 30 ticks
    // have started the fade-out.
    for (const Phase phase : {FadingIn, Shown, FadingOut}) {
        ScriptedPopup popup;
        popup.Message(QStringLiteral("m"));
        if (phase != FadingIn)
            popup.FinishFade();
        if (phase == FadingOut)
            popup.Ticks(30);
        const int stopsBefore = popup.stops;

        // The first hover sets alpha to 255, sets the hover lock, stops the hide timer and calls
        // StopFade once, even in the Shown phase.
        popup.HoverStep();
        EXPECT_EQ(popup.Alpha(), 255) << phase;
        EXPECT_TRUE(popup.HoverLock()) << phase;
        EXPECT_FALSE(popup.HideTimerActive()) << phase;
        EXPECT_EQ(popup.stops, stopsBefore + 1) << phase;
        popup.HoverStep(); // moving on over the pop-up changes nothing more
        EXPECT_EQ(popup.stops, stopsBefore + 1) << phase;

        // The stopped fade ends; under the mouse it neither hides nor counts.
        if (phase != Shown)
            popup.FinishFade();
        EXPECT_TRUE(popup.PopupVisible()) << phase;
        EXPECT_FALSE(popup.HideTimerActive()) << phase;
        // A fade step while hovered leaves the opacity at about 1.0.
        popup.Step(10);
        EXPECT_NEAR(popup.Window()->windowOpacity(), 1.0, 0.01) << phase;

        // Leaving sets alpha to 180 (opacity 180/255, about 0.71) and restarts the display time
        // from 0. Thirty more ticks then launch a fade-out.
        popup.MouseLeft();
        EXPECT_FALSE(popup.HoverLock()) << phase;
        EXPECT_EQ(popup.Alpha(), 180) << phase;
        EXPECT_NEAR(popup.Window()->windowOpacity(), 180 / 255.0, 0.01) << phase;
        EXPECT_TRUE(popup.HideTimerActive()) << phase;
        EXPECT_EQ(popup.Elapsed(), 0) << phase;
        const std::size_t launches = popup.launches.size();
        popup.Ticks(29);
        EXPECT_EQ(popup.launches.size(), launches) << phase;
        popup.Ticks(1);
        ASSERT_EQ(popup.launches.size(), launches + 1) << phase;
        EXPECT_FALSE(popup.LastFade().fadeIn) << phase;
    }
}

TEST(AlertPopup, DeletingMessages)
{
    ScriptedPopup popup;
    popup.ShowUp(QStringLiteral("a"));
    popup.Message(QStringLiteral("b"));
    popup.Message(QStringLiteral("c"));
    ASSERT_EQ(popup.Scroller().Position, 3);

    // DeleteMessage takes a 0-based index while Position is 1-based: index 2 is "c" at position 3,
    // and "b" moves in at position 2.
    popup.DeleteMessage(2); // the shown one, and the last: the previous moves in
    EXPECT_EQ(popup.Scroller().Position, 2);
    EXPECT_EQ(popup.CurrentMessage()->JoinedText(), QStringLiteral("b"));

    popup.Previous();
    // After Previous shows "a" at index 0, deleting it leaves "b" as the only message, at position
    // 1 with the indicator hidden.
    popup.DeleteMessage(0); // the shown one, not the last: the next moves in
    EXPECT_EQ(popup.Scroller().Position, 1);
    EXPECT_EQ(popup.CurrentMessage()->JoinedText(), QStringLiteral("b"));
    EXPECT_FALSE(popup.Scroller().Visible);

    // With one message, any index outside 0..0 throws std::out_of_range carrying "Invalid Index",
    // and the pop-up stays up.
    EXPECT_THROW(popup.DeleteMessage(1), std::out_of_range);
    EXPECT_THROW(popup.DeleteMessage(-1), std::out_of_range);
    try {
        popup.DeleteMessage(5);
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "Invalid Index");
    }
    EXPECT_TRUE(popup.PopupVisible());

    // Removing the last message hides the pop-up and sets Position and Max to 0.
    popup.DeleteMessage(0);
    EXPECT_FALSE(popup.PopupVisible()) << "deleting the only message hides";
    EXPECT_EQ(popup.Scroller().Position, 0);
    EXPECT_EQ(popup.Scroller().Max, 0);
}

TEST(AlertPopup, DeletingAMessageBeforeTheShownOneKeepsItOnDisplay)
{
    ScriptedPopup popup;
    for (const char* text : {"a", "b", "c"})
        popup.Message(QString::fromLatin1(text));
    popup.Previous();
    ASSERT_EQ(popup.CurrentMessage()->JoinedText(), QStringLiteral("b"));
    // Deleting an earlier message shifts the shown one from position 2 to 1 but keeps "b" on
    // display.
    popup.DeleteMessage(0);
    EXPECT_EQ(popup.Scroller().Position, 1);
    EXPECT_EQ(popup.CurrentMessage()->JoinedText(), QStringLiteral("b"));
}

TEST(AlertPopup, ArrowsStayWithinTheMessages)
{
    ScriptedPopup popup;
    popup.Message(QStringLiteral("a"));
    popup.Message(QStringLiteral("b"));
    // Next at the last message and Previous at the first leave the position where it is.
    popup.Next();
    EXPECT_EQ(popup.Scroller().Position, 2);
    popup.Previous();
    popup.Previous();
    EXPECT_EQ(popup.Scroller().Position, 1);
}

TEST(AlertPopup, PlacementForEveryPosition)
{
    struct Case
    {
        TWindowPosition position;
        QPoint expected;
    };
    // Work area 1024 x 738 at the origin, margins 5 and 7, pop-up 300 x 100.
    const Case cases[] = {
        {TWindowPosition::wpRightBottom, {1024 - 300 - 5 - 2, 738 - 100 - 7}},
        {TWindowPosition::wpLeftBottom, {5 + 2, 738 - 100 - 7}},
        {TWindowPosition::wpRightTop, {1024 - 300 - 5 - 2, 7}},
        {TWindowPosition::wpLeftTop, {5 + 2, 7}},
        {TWindowPosition::wpPreset, {40, 50}},
    };
    for (const Case& c : cases) {
        ScriptedPopup popup;
        popup.Config.ScreenMarginX = 5;
        popup.Config.ScreenMarginY = 7;
        popup.Config.PopupLeft = 40;
        popup.Config.PopupTop = 50;
        popup.Config.WindowPosition = c.position;
        EXPECT_EQ(popup.PlacePopup(), c.expected) << static_cast<int>(c.position);
    }

    ScriptedPopup shifted; // a work area that does not start at the origin
    shifted.WorkArea = [] {
        return QRect(100, 30, 800, 570);
    };
    // Placement is relative to the work area's origin: x = 100 + 800 - 302 = 598 and y = 30 + 570
    // - 100 = 500.
    EXPECT_EQ(shifted.PlacePopup(), QPoint(100 + 800 - 302, 30 + 570 - 100));
}

TEST(AlertPopup, ADraggedPopupShowsAtItsNewPlace)
{
    ScriptedPopup popup;
    popup.ShowUp(QStringLiteral("m"));
    // A drag switches the position mode to wpPreset, and the next show uses the dropped point.
    popup.DragFinished(QPoint(123, 45));
    EXPECT_EQ(popup.Config.WindowPosition, TWindowPosition::wpPreset);
    popup.Ticks(30);
    popup.FinishFade();
    ASSERT_FALSE(popup.PopupVisible());
    popup.Message(QStringLiteral("n"));
    EXPECT_EQ(popup.Window()->pos(), QPoint(123, 45));
}

TEST(AlertPopup, ClosedDuringTheFadeInShowsAgainAtTheNextMessage)
{
    ScriptedPopup popup;
    popup.Message(QStringLiteral("a"));
    const int fadeIn = popup.LastFade().generation;
    // Close hides the pop-up and stops the hide timer. The fade-in's later completion then starts
    // nothing.
    popup.Close();
    EXPECT_FALSE(popup.PopupVisible());
    EXPECT_FALSE(popup.HideTimerActive());
    popup.FinishFade(fadeIn);
    EXPECT_FALSE(popup.HideTimerActive()) << "the closed pop-up's fade counts nothing";

    // The next message launches a fade with a new generation, so the old fade-in's calls cannot
    // touch it.
    popup.Message(QStringLiteral("b"));
    EXPECT_TRUE(popup.PopupVisible());
    EXPECT_NE(popup.LastFade().generation, fadeIn);
}

TEST(AlertPopup, CloseWithAutoDeleteRemovesTheShownMessage)
{
    ScriptedPopup popup;
    // With AutoDelete set, Close removes the message on display ("b"), leaving one of the two.
    popup.Config.AutoDelete = true;
    popup.Message(QStringLiteral("a"));
    popup.Message(QStringLiteral("b"));
    popup.Close();
    EXPECT_EQ(popup.AlertMessages.Count(), 1);
    EXPECT_FALSE(popup.PopupVisible());
}

TEST(AlertPopup, KeepsTheNewestTenThousandMessages)
{
    ScriptedPopup popup;
    // Five more than Capacity are added, so the five oldest are dropped: item 0 is "5" and the
    // newest is Capacity + 4.
    for (int i = 0; i < TMsgCollection::Capacity + 5; ++i)
        popup.Message(QString::number(i));
    EXPECT_EQ(popup.AlertMessages.Count(), TMsgCollection::Capacity);
    EXPECT_EQ(popup.AlertMessages.Item(0).JoinedText(), QStringLiteral("5"));
    EXPECT_EQ(popup.Scroller().Position, TMsgCollection::Capacity);
    EXPECT_EQ(popup.Scroller().Max, TMsgCollection::Capacity);
    EXPECT_EQ(popup.CurrentMessage()->JoinedText(), QString::number(TMsgCollection::Capacity + 4));

    popup.Previous(); // the one on display keeps its place when the oldest goes
    // Adding straight to the collection, without Last or Show, drops the oldest message but leaves
    // the display on Capacity + 3.
    popup.AlertMessages.Add().SetText(QStringLiteral("newest"));
    EXPECT_EQ(popup.CurrentMessage()->JoinedText(), QString::number(TMsgCollection::Capacity + 3));
}

TEST(AlertPopup, MessageTextsJoinTheirLinesWithoutSeparator)
{
    ScriptedPopup popup;
    TMsgCollectionItem& item = popup.AlertMessages.Add();
    // The lines are joined with nothing between them, and markup such as <br> is kept as text.
    item.SetText(QStringList{QStringLiteral("Datei gelöscht:<br>"), QStringLiteral("/x")});
    EXPECT_EQ(item.JoinedText(), QStringLiteral("Datei gelöscht:<br>/x"));
}

TEST(AlertPopup, ShowingDoesNotTakeTheFocus)
{
    // A shown main window with a focused line edit checks that the pop-up's appearance takes no
    // focus.
    QWidget main;
    QLineEdit* edit = new QLineEdit(&main);
    main.show();
    QApplication::setActiveWindow(&main);
    edit->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), edit);

    ScriptedPopup popup;
    popup.Message(QStringLiteral("m"));
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), edit);
    // Showing without activation, refusing focus, staying on top and being a ToolTip-type window
    // are all checked on the created window.
    EXPECT_TRUE(popup.Window()->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(popup.Window()->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(popup.Window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(popup.Window()->windowType(), Qt::ToolTip) << "a hint window: no taskbar entry";
}

} // namespace
