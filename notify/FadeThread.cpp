/*
 * Runs one opacity fade on a std::thread that never paints anything itself. Each alpha goes to the
 * GUI thread as a shared FadeHandoff queued on the popup, and the thread blocks until that handoff
 * is marked finished or cancelled. RequestStop sets the stop flag and cancels whichever handoff is
 * pending, so a blocked Step returns false. Run always ends by queuing a completion handoff tagged
 * with the generation, which it does not wait on.
 */
#include "notify/FadeThread.h"

#include "notify/AlertPopup.h"

#include <chrono>

namespace pgm::notify {

TFadeThread::TFadeThread(TAlertPopup& popup, int generation, const Params& params)
    : popup_(popup), generation_(generation), params_(params)
{}

TFadeThread::~TFadeThread()
{
    // Cancelling first releases a thread blocked in Step, whose handoff may never run; Join would
    // otherwise wait on it.
    RequestStop();
    Join();
}

void TFadeThread::Start()
{
    thread_ = std::thread([this] { Run(); });
}

void TFadeThread::Join()
{
    if (thread_.joinable())
        thread_.join();
}

void TFadeThread::RequestStop()
{
    stop_.store(true);
    // The pointer is copied under pendingMutex_ and the handoff's own mutex is taken afterwards,
    // so the two locks are never held together.
    std::shared_ptr<FadeHandoff> pending;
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
    auto handoff = std::make_shared<FadeHandoff>();
    handoff->generation = generation_;
    handoff->alpha = alpha;
    {
        std::lock_guard lock(pendingMutex_);
        // Publishing before the stop_ check means a racing RequestStop either finds this handoff
        // and cancels it, or sets stop_ in time for the return below.
        pending_ = handoff;
    }
    if (stop_.load())
        return false;
    popup_.QueueFadeStep(handoff);
    std::unique_lock lock(handoff->mutex);
    handoff->done.wait(lock, [&] { return handoff->finished || handoff->cancelled; });
    return !handoff->cancelled;
}

void TFadeThread::Wait() const
{
    // At least FadeTime ms, in 1 ms naps, as the fade's pace.
    const auto start = std::chrono::steady_clock::now();
    const auto length = std::chrono::milliseconds(params_.fadeTime);
    while (std::chrono::steady_clock::now() - start < length && !stop_.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TFadeThread::Run()
{
    // A step below 1 is clamped to 1, so neither loop can stand still.
    const int step = params_.fadeStep < 1 ? 1 : params_.fadeStep;
    if (params_.fadeIn) {
        if (Step(params_.alphaStart)) {
            int a = params_.alphaStart;
            bool stepped = true;
            // With alphaStart 0, alphaEnd 180 and step 2, the steps are 0, then 0, 2, …, 178, then
            // 180. The fade-out below runs 180, 178, …, 2, then alphaStart. Both stop early on
            // HoverLock.
            for (; a < params_.alphaEnd && Continue() && stepped; a += step) {
                stepped = Step(a);
                if (stepped)
                    Wait();
            }
            if (stepped && Continue())
                Step(params_.alphaEnd);
        }
    } else {
        bool stepped = true;
        for (int a = params_.alphaEnd; a > 0 && Continue() && stepped; a -= step) {
            stepped = Step(a);
            if (stepped)
                Wait();
        }
        if (stepped && Continue())
            Step(params_.alphaStart);
    }
    finished_.store(true);
    auto completion = std::make_shared<FadeHandoff>();
    completion->generation = generation_;
    completion->completion = true;
    popup_.QueueFadeStep(completion);
}

} // namespace pgm::notify
