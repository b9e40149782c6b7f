#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace pgm::notify {

class TAlertPopup;

// One message from a fade thread to the GUI thread: an opacity step, which
// the thread waits for until it has run there or was cancelled, or the
// fade's completion.
struct FadeHandoff
{
    int generation = 0;
    int alpha = 0;
    bool completion = false;
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool cancelled = false;
};

// One fade of the pop-up's opacity, on a worker thread that never touches a
// widget: each step is handed to the GUI thread, and the thread waits until
// the step has run there. Stopping is cooperative. A plain std::thread, so
// that joining it is visible to race checkers.
class TFadeThread
{
public:
    struct Params
    {
        bool fadeIn = true;
        int alphaStart = 0;
        int alphaEnd = 180;
        int fadeStep = 2;
        int fadeTime = 50; // ms, at least this long per step
    };

    TFadeThread(TAlertPopup& popup, int generation, const Params& params);
    // Asks the thread to stop and waits for it.
    ~TFadeThread();
    TFadeThread(const TFadeThread&) = delete;
    TFadeThread& operator=(const TFadeThread&) = delete;

    void Start();
    // Asks the thread to stop before its next step; a step it is waiting on
    // is released without running. Callable from any thread.
    void RequestStop();
    bool StopRequested() const { return stop_.load(); }
    // True once the thread's work is over (it may still be returning).
    bool Finished() const { return finished_.load(); }
    void Join();

private:
    void Run();
    // Hands one opacity to the GUI thread; false when the thread was asked
    // to stop (the step may then not have run).
    bool Step(int alpha);
    bool Continue() const;
    void Wait() const;

    TAlertPopup& popup_;
    const int generation_;
    const Params params_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    std::mutex pendingMutex_;
    std::shared_ptr<FadeHandoff> pending_;
    std::thread thread_;
};

} // namespace pgm::notify
