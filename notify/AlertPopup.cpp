/*
 * Runs the pop-up's message display and its fades. TMsgCollection reports changes through
 * MessagesChanged, MessageEdited and MessageDropped, which keep the 1-based scroller position
 * within the message count. Show places and shows the window, and the hide timer counts display
 * time in 100 ms ticks before starting a fade-out. Each fade runs on a TFadeThread that hands its
 * steps to the GUI thread through a locked queue, which RunFadeSteps drains. Every fade carries a
 * generation number, and steps or completions whose generation is no longer current are ignored;
 * hovering holds the window opaque until the mouse leaves.
 */
#include "notify/AlertPopup.h"

#include "notify/AlertWindow.h"
#include "notify/FadeThread.h"

#include <QApplication>
#include <QScopeGuard>
#include <QScreen>
#include <QWidget>

#include <stdexcept>

namespace pgm::notify {

TAlertPopup::TAlertPopup(QWidget* owner, QObject* parent)
    : QObject(parent), AlertMessages(this), owner_(owner)
{
    hideTimer_.setInterval(100);
    connect(&hideTimer_, &QTimer::timeout, this, &TAlertPopup::HideTimerTimer);
    // The fixed rectangle is used only when there is no primary screen.
    WorkArea = [] {
        const QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    };
}

TAlertPopup::~TAlertPopup()
{
    hideTimer_.stop();
    // Every thread is asked to stop before any is joined, so clearing the list waits on threads
    // that are already ending.
    for (RunningFade& fade : fades_)
        fade.thread->RequestStop();
    fades_.clear();        // each joins its thread
    delete window_.data(); // it paints from our messages: it must not outlive them
}

bool TAlertPopup::PopupVisible() const
{
    return window_ && window_->isVisible();
}

const TMsgCollectionItem* TAlertPopup::CurrentMessage() const
{
    // Position counts from 1, so the message index is one less; position 0 gives -1 and therefore
    // null.
    const int index = scroller_.Position - 1;
    if (index < 0 || index >= AlertMessages.Count())
        return nullptr;
    return &AlertMessages.Item(index);
}

void TAlertPopup::Repaint()
{
    if (window_ && window_->isVisible())
        window_->update();
}

void TAlertPopup::EnsureWindow()
{
    if (!window_)
        window_ = new TAlertWindow(*this, owner_);
}

void TAlertPopup::SetPosition(int position)
{
    scroller_.Position = position;
}

void TAlertPopup::MessagesChanged()
{
    const int count = AlertMessages.Count();
    // The range follows the count: with 3 messages the arrows move between 1 and 3. Position 0
    // (nothing shown) moves to the first message, and a position past the end moves to the last.
    scroller_.Max = count;
    if (count > 0) {
        scroller_.Min = 1;
        if (scroller_.Position == 0)
            SetPosition(1);
        if (scroller_.Position > count)
            SetPosition(count);
    } else {
        scroller_.Min = 0;
        scroller_.Max = 0;
        SetPosition(0);
        // While HideTimerTimer is starting a fade-out, an empty list does not hide the window at
        // once; the fade is left to run.
        if (!startingFadeOut_)
            HidePopup();
    }
    // Arrows appear only when there is another message to move to.
    scroller_.Visible = count > 1;
    Repaint();
}

void TAlertPopup::MessageEdited()
{
    // A position past the count is pulled back to the last message, so position 4 with 3 messages
    // becomes 3.
    if (AlertMessages.Count() < scroller_.Position)
        SetPosition(AlertMessages.Count());
    Repaint();
}

void TAlertPopup::MessageDropped()
{
    // The oldest message went to make room: the one on display keeps its place.
    if (scroller_.Position > 1)
        SetPosition(scroller_.Position - 1);
}

void TAlertPopup::Last()
{
    SetPosition(AlertMessages.Count());
    Repaint();
}

void TAlertPopup::Next()
{
    if (scroller_.Position < scroller_.Max) {
        SetPosition(scroller_.Position + 1);
        Repaint();
    }
}

void TAlertPopup::Previous()
{
    if (scroller_.Position > scroller_.Min) {
        SetPosition(scroller_.Position - 1);
        Repaint();
    }
}

void TAlertPopup::DeleteMessage(int index)
{
    const int count = AlertMessages.Count();
    if (index < 0 || index >= count)
        throw std::out_of_range("Invalid Index");
    const int shown = scroller_.Position - 1;
    // Deleting a message before the shown one shifts the shown one down an index, so the position
    // follows it: with position 3, deleting index 0 gives position 2 and the same message.
    // Deleting the shown message when it is last of several moves to the new last. Otherwise the
    // position stays and shows the successor. The position is set before Delete, so the repaint
    // that Delete triggers already uses it.
    if (index < shown || (index == shown && index == count - 1 && index > 0))
        SetPosition(scroller_.Position - 1);
    AlertMessages.Delete(index); // the list-change rule repaints, or hides when empty
}

void TAlertPopup::Close()
{
    if (Config.AutoDelete && CurrentMessage())
        DeleteMessage(scroller_.Position - 1);
    HidePopup();
}

void TAlertPopup::HidePopup()
{
    hideTimer_.stop();
    // A fade still running belongs to the pop-up now hidden; its completion
    // must not act on the next show.
    if (fading_) {
        StopFade();
        fading_ = false;
        // Raising generation_ makes FadeStep and FadeDone ignore any step or completion still
        // queued by the stopped fade.
        ++generation_;
    }
    showing_ = false;
    if (window_)
        window_->hide();
}

void TAlertPopup::Show()
{
    elapsed_ = 0;
    // The pop-up never keeps the focus: whoever had it gets it back.
    const QPointer<QWidget> focus = QApplication::focusWidget();
    const auto restoreFocus = qScopeGuard([&focus] {
        if (focus && QApplication::focusWidget() != focus)
            focus->setFocus();
    });

    // Only a fade-out runs with showing_ false. The old thread is asked to stop, and the code
    // below shows the window again from AlphaStart.
    if (fading_ && !showing_) {
        // A fade-out in progress: start over with a fade-in.
        showing_ = true;
        fading_ = false;
        StopFade();
    } else if (fading_ || PopupVisible()) {
        Repaint();
        return;
    }
    if (AlertMessages.Count() == 0)
        return;

    EnsureWindow();
    window_->resize(Config.PopupWidth, Config.PopupHeight);
    window_->setFont(Config.Font);
    hideTimer_.stop();
    if (Config.AutoHide) {
        elapsed_ = 0;
        hideTimer_.start();
    }
    const QPoint place = PlacePopup();
    alpha_ = Config.AlphaStart;
    ApplyAlpha();
    showing_ = true;
    window_->move(place);
    window_->show();
    window_->raise();
    window_->update();
    // When AlphaStart is not below AlphaEnd no fade runs, and the window stays at AlphaStart.
    if (Config.AlphaStart < Config.AlphaEnd)
        StartFade(true);
}

QPoint TAlertPopup::PlacePopup() const
{
    const QRect work = WorkArea ? WorkArea() : QRect();
    // Edges as the work area's outer bounds (right and bottom exclusive).
    const int left = work.x();
    const int top = work.y();
    const int right = work.x() + work.width();
    const int bottom = work.y() + work.height();
    const int w = Config.PopupWidth;
    const int h = Config.PopupHeight;
    const int mx = Config.ScreenMarginX;
    const int my = Config.ScreenMarginY;
    switch (Config.WindowPosition) {
    case TWindowPosition::wpRightBottom:
        // The right-side places keep 2 pixels from the edge on top of ScreenMarginX. A 1920-wide
        // area, width 300 and margin 0 give x = 1618.
        return {right - w - mx - 2, bottom - h - my};
    case TWindowPosition::wpLeftBottom:
        return {left + mx + 2, bottom - h - my};
    case TWindowPosition::wpRightTop:
        return {right - w - mx - 2, top + my};
    case TWindowPosition::wpLeftTop:
        return {left + mx + 2, top + my};
    case TWindowPosition::wpPreset:
        return {Config.PopupLeft, Config.PopupTop};
    case TWindowPosition::wpCenter:
        break;
    }
    // wpCenter, and any value outside the enum, centres the pop-up in the work area.
    return {left + (work.width() - w) / 2, top + (work.height() - h) / 2};
}

void TAlertPopup::ApplyAlpha()
{
    // While the mouse is over the window, its opacity is left as HoverStep set it, unless
    // AlphaStart is 255.
    if ((hoverLock_.load() && Config.AlphaStart != 255) || !window_)
        return;
    window_->setWindowOpacity(alpha_ / 255.0);
}

void TAlertPopup::StartFade(bool fadeIn)
{
    fading_ = true;
    // Each fade gets a new generation, so the steps and completion of any earlier fade no longer
    // match generation_.
    ++generation_;
    LaunchFade(generation_, fadeIn);
}

void TAlertPopup::LaunchFade(int generation, bool fadeIn)
{
    TFadeThread::Params params;
    params.fadeIn = fadeIn;
    params.alphaStart = Config.AlphaStart;
    params.alphaEnd = Config.AlphaEnd;
    params.fadeStep = Config.FadeStep;
    params.fadeTime = Config.FadeTime;
    fades_.push_back(
        RunningFade{generation, std::make_unique<TFadeThread>(*this, generation, params)});
    fades_.back().thread->Start();
}

void TAlertPopup::ReapFade(int generation)
{
    for (auto it = fades_.begin(); it != fades_.end(); ++it) {
        if (it->generation == generation) {
            it->thread->Join(); // it has posted its completion: ends at once
            fades_.erase(it);
            return;
        }
    }
}

void TAlertPopup::StopFade()
{
    for (RunningFade& fade : fades_)
        fade.thread->RequestStop();
}

void TAlertPopup::QueueFadeStep(std::shared_ptr<FadeHandoff> step)
{
    {
        std::lock_guard lock(stepsMutex_);
        // The step is appended under stepsMutex_, and the queued call drains the queue later on
        // the GUI thread. One RunFadeSteps call may therefore handle several steps.
        pendingSteps_.push_back(std::move(step));
    }
    QMetaObject::invokeMethod(this, "RunFadeSteps", Qt::QueuedConnection);
}

void TAlertPopup::RunFadeSteps()
{
    std::vector<std::shared_ptr<FadeHandoff>> steps;
    {
        std::lock_guard lock(stepsMutex_);
        // Swapping under the lock takes every pending step at once and lets the fade threads keep
        // queueing while these steps run.
        steps.swap(pendingSteps_);
    }
    for (const std::shared_ptr<FadeHandoff>& step : steps) {
        // A completion step runs FadeDone, then joins that fade's thread and drops it.
        if (step->completion) {
            FadeDone(step->generation);
            ReapFade(step->generation);
            continue;
        }
        // An ordinary step is applied under its own mutex, and a cancelled step is released
        // without being applied. Setting finished and notifying done lets a thread waiting on that
        // step continue.
        std::lock_guard lock(step->mutex);
        if (!step->cancelled)
            FadeStep(step->generation, step->alpha);
        step->finished = true;
        step->done.notify_all();
    }
}

void TAlertPopup::FadeStep(int generation, int alpha)
{
    if (generation != generation_)
        return;
    alpha_ = alpha;
    ApplyAlpha();
    Q_EMIT FadeStepApplied(alpha);
}

void TAlertPopup::FadeDone(int generation)
{
    if (generation != generation_ || !fading_)
        return;
    // While hovered, neither the hide timer nor the hide happens; MouseLeft restarts the timer
    // later.
    if (!hoverLock_.load()) {
        if (showing_)
            RestartHideTimer();
        else
            HidePopup();
    }
    // HidePopup above still sees fading_ set, so it also requests a stop and raises generation_
    // before this line clears the flag.
    fading_ = false;
}

void TAlertPopup::RestartHideTimer()
{
    if (Config.AutoHide) {
        elapsed_ = 0;
        hideTimer_.start();
    }
}

void TAlertPopup::HideTimerTimer()
{
    // DisplayTime is counted in these 100 ms steps, so a DisplayTime of 3000 is reached on the
    // 30th tick.
    elapsed_ += 100;
    if (elapsed_ >= Config.DisplayTime) {
        elapsed_ = 0;
        startingFadeOut_ = true;
        StartFadeOut();
        startingFadeOut_ = false;
        hideTimer_.stop();
    }
}

void TAlertPopup::StartFadeOut()
{
    if (!window_)
        return;
    showing_ = false;
    // A fade already running is left alone; with showing_ false, its completion hides the pop-up.
    if (!fading_)
        StartFade(false);
}

void TAlertPopup::HoverStep()
{
    // The lock is raised while the fade is asked to stop, since the fade thread reads it between
    // steps. It is lowered only for the second ApplyAlpha, which a held lock would skip, and then
    // held until MouseLeft.
    alpha_ = 255;
    ApplyAlpha();
    if (hoverLock_.load())
        return;
    hoverLock_.store(true);
    StopFade();
    hoverLock_.store(false);
    ApplyAlpha();
    hoverLock_.store(true);
    hideTimer_.stop();
}

void TAlertPopup::MouseLeft()
{
    if (!hoverLock_.load())
        return;
    hoverLock_.store(false);
    // Opacity goes straight back to AlphaEnd, bypassing ApplyAlpha's checks, and the display time
    // starts again.
    alpha_ = Config.AlphaEnd;
    if (window_)
        window_->setWindowOpacity(Config.AlphaEnd / 255.0);
    RestartHideTimer();
}

void TAlertPopup::DragFinished(const QPoint& topLeft)
{
    // After a drag the pop-up keeps the place it was dropped: later shows use wpPreset with these
    // edges.
    Config.WindowPosition = TWindowPosition::wpPreset;
    Config.PopupLeft = topLeft.x();
    Config.PopupTop = topLeft.y();
}

void TAlertPopup::FocusOwner()
{
    if (owner_) {
        owner_->activateWindow();
        owner_->setFocus();
    }
}

} // namespace pgm::notify
