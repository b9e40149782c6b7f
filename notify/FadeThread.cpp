#include "notify/FadeThread.h"

#include "notify/AlertPopup.h"

#include <QElapsedTimer>
#include <QMetaObject>

namespace pgm::notify {

TFadeThread::TFadeThread(TAlertPopup& popup, int generation, const Params& params)
    : popup_(popup), generation_(generation), params_(params)
{}

TFadeThread::~TFadeThread()
{
    RequestStop();
    wait();
}

void TFadeThread::RequestStop()
{
    stop_.store(true);
    std::shared_ptr<Handoff> pending;
    {
        std::lock_guard lock(pendingMutex_);
        pending = pending_;
    }
    if (pending) {
        std::lock_guard lock(pending->mutex);
        pending->cancelled = true;
        pending->done.notify_all();
    }
}

bool TFadeThread::Continue() const
{
    return !stop_.load() && !popup_.HoverLock();
}

bool TFadeThread::Step(int alpha)
{
    auto handoff = std::make_shared<Handoff>();
    {
        std::lock_guard lock(pendingMutex_);
        pending_ = handoff;
    }
    if (stop_.load())
        return false;
    TAlertPopup* popup = &popup_;
    const int generation = generation_;
    // Queued with the pop-up as context: if the pop-up is gone, the step is
    // dropped instead of running on freed memory.
    QMetaObject::invokeMethod(
        popup,
        [popup, generation, alpha, handoff] {
            std::lock_guard lock(handoff->mutex);
            if (!handoff->cancelled)
                popup->FadeStep(generation, alpha);
            handoff->finished = true;
            handoff->done.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(handoff->mutex);
    handoff->done.wait(lock, [&] { return handoff->finished || handoff->cancelled; });
    return !handoff->cancelled;
}

void TFadeThread::Wait() const
{
    // At least FadeTime ms, in 1 ms naps, as the fade's pace.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < params_.fadeTime && !stop_.load())
        QThread::msleep(1);
}

void TFadeThread::run()
{
    const int step = params_.fadeStep < 1 ? 1 : params_.fadeStep;
    if (params_.fadeIn) {
        if (!Step(params_.alphaStart))
            return;
        for (int a = params_.alphaStart; a < params_.alphaEnd && Continue(); a += step) {
            if (!Step(a))
                return;
            Wait();
        }
        if (Continue())
            Step(params_.alphaEnd);
    } else {
        for (int a = params_.alphaEnd; a > 0 && Continue(); a -= step) {
            if (!Step(a))
                return;
            Wait();
        }
        if (Continue())
            Step(params_.alphaStart);
    }
}

} // namespace pgm::notify
