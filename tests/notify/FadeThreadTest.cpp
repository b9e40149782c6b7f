// The fade thread for real: steps run on the GUI thread in order, a restart
// does not let the replaced fade act, and destruction waits for the thread.
// These tests also run under ThreadSanitizer.
#include "notify/FadeThread.h"
#include "notify/AlertPopup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using namespace pgm::notify;

bool WaitFor(const std::function<bool()>& done, int ms = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

struct Recorder
{
    std::vector<int> steps;
    bool allOnGuiThread = true;

    void Attach(TAlertPopup& popup)
    {
        QObject::connect(&popup, &TAlertPopup::FadeStepApplied, &popup, [this](int alpha) {
            steps.push_back(alpha);
            if (QThread::currentThread() != QApplication::instance()->thread())
                allOnGuiThread = false;
        });
    }
};

std::vector<int> Range(int from, int to, int step)
{
    std::vector<int> out;
    for (int a = from; step > 0 ? a < to : a > to; a += step)
        out.push_back(a);
    return out;
}

TEST(FadeThread, FadeInAndOutApplyEveryStepInOrderOnTheGuiThread)
{
    TAlertPopup popup;
    popup.Config = TAlertConfig::Program(); // step 2, 1 ms per step
    popup.Config.DisplayTime = 1500;        // longer than any fade-in here, also under TSan
    popup.WorkArea = [] {
        return QRect(0, 0, 800, 600);
    };
    Recorder recorder;
    recorder.Attach(popup);
    popup.AlertMessages.Add().SetText(QStringLiteral("m"));
    popup.Last();
    popup.Show();

    ASSERT_TRUE(WaitFor([&] { return !popup.Fading(); }));
    std::vector<int> fadeIn{0};
    for (const int a : Range(0, 180, 2))
        fadeIn.push_back(a);
    fadeIn.push_back(180);
    EXPECT_EQ(recorder.steps, fadeIn);
    EXPECT_EQ(popup.Alpha(), 180);
    EXPECT_TRUE(popup.HideTimerActive());

    recorder.steps.clear();
    ASSERT_TRUE(WaitFor([&] { return !popup.PopupVisible(); }));
    std::vector<int> fadeOut = Range(180, 0, -2);
    fadeOut.push_back(0);
    EXPECT_EQ(recorder.steps, fadeOut);
    EXPECT_TRUE(recorder.allOnGuiThread);
    EXPECT_FALSE(popup.Fading());
}

TEST(FadeThread, RestartDuringFadeOutEndsShownNotHidden)
{
    TAlertPopup popup;
    popup.Config = TAlertConfig::Program();
    popup.Config.DisplayTime = 4000; // longer than any fade-in here, also under TSan and load
    popup.Config.FadeTime = 5;       // slow enough to catch the fade-out half-way
    popup.WorkArea = [] {
        return QRect(0, 0, 800, 600);
    };
    popup.AlertMessages.Add().SetText(QStringLiteral("a"));
    popup.Last();
    popup.Show();
    ASSERT_TRUE(WaitFor([&] { return !popup.Showing() && popup.Fading() && popup.Alpha() < 150; }));

    popup.AlertMessages.Add().SetText(QStringLiteral("b"));
    popup.Last();
    popup.Show();
    EXPECT_TRUE(popup.Showing());
    EXPECT_EQ(popup.Alpha(), 0);

    ASSERT_TRUE(WaitFor([&] { return !popup.Fading(); }));
    EXPECT_TRUE(popup.PopupVisible()) << "the replaced fade-out must not hide the pop-up";
    EXPECT_EQ(popup.Alpha(), 180);
    EXPECT_TRUE(popup.HideTimerActive());
}

TEST(FadeThread, HoverStopsTheFadeAndHoldsFullOpacity)
{
    TAlertPopup popup;
    popup.Config = TAlertConfig::Program();
    popup.Config.FadeTime = 5;
    popup.WorkArea = [] {
        return QRect(0, 0, 800, 600);
    };
    popup.AlertMessages.Add().SetText(QStringLiteral("a"));
    popup.Last();
    popup.Show();
    ASSERT_TRUE(WaitFor([&] { return popup.Alpha() >= 20; }));
    popup.HoverStep();
    ASSERT_TRUE(WaitFor([&] { return !popup.Fading(); }));
    EXPECT_EQ(popup.Alpha(), 255);
    EXPECT_TRUE(popup.PopupVisible());
    EXPECT_FALSE(popup.HideTimerActive());
}

TEST(FadeThread, DestroyingThePopupWaitsForRunningFades)
{
    for (const int fadeTime : {0, 1, 20}) {
        auto popup = std::make_unique<TAlertPopup>();
        popup->Config = TAlertConfig::Program();
        popup->Config.FadeTime = fadeTime;
        popup->WorkArea = [] {
            return QRect(0, 0, 800, 600);
        };
        popup->AlertMessages.Add().SetText(QStringLiteral("a"));
        popup->Last();
        popup->Show();
        QApplication::processEvents(); // let a step or two run
        popup.reset();                 // must neither hang nor crash
        QApplication::processEvents(); // steps still queued must be dropped
    }
    SUCCEED();
}

TEST(FadeThread, StopReleasesAThreadWaitingForItsStep)
{
    TAlertPopup popup;
    TFadeThread::Params params;
    params.fadeTime = 1;
    TFadeThread thread(popup, 99, params);
    thread.Start();
    // The GUI thread does not run the queued step: the thread waits for it
    // until the stop request releases it.
    QThread::msleep(20);
    EXPECT_FALSE(thread.Finished());
    thread.RequestStop();
    thread.Join();
    EXPECT_TRUE(thread.Finished());
    QApplication::processEvents(); // its stale step and completion change nothing
    EXPECT_EQ(popup.Alpha(), 0);
}

} // namespace
