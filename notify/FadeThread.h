#pragma once

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace pgm::notify {

class TAlertPopup;

// One fade of the pop-up's opacity, on a worker thread that never touches a
// widget: each step is handed to the GUI thread, and the thread waits until
// the step has run there. Stopping is cooperative.
class TFadeThread : public QThread
{
    Q_OBJECT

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
    ~TFadeThread() override;

    // Asks the thread to stop before its next step; a step it is waiting on
    // is released without running. Callable from any thread.
    void RequestStop();
    bool StopRequested() const { return stop_.load(); }

protected:
    void run() override;

private:
    struct Handoff
    {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        bool cancelled = false;
    };

    // Hands one opacity to the GUI thread; false when the thread was asked
    // to stop (the step may then not have run).
    bool Step(int alpha);
    bool Continue() const;
    void Wait() const;

    TAlertPopup& popup_;
    const int generation_;
    const Params params_;
    std::atomic<bool> stop_{false};
    std::mutex pendingMutex_;
    std::shared_ptr<Handoff> pending_;
};

} // namespace pgm::notify
