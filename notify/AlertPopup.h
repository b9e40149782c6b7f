#pragma once

#include "notify/AlertConfig.h"
#include "notify/AlertWindow.h"
#include "notify/MsgCollection.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QWidget;

namespace pgm::notify {

class TFadeThread;
struct FadeHandoff;

// Position of the message on display, counted from 1 (0: none), and the
// range the arrows move in. Visible while more than one message is held.
struct TMsgScroller
{
    int Min = 0;
    int Max = 0;
    int Position = 0;
    bool Visible = false;
};

// Holds short messages and shows them in a small pop-up above the taskbar
// that fades in, stays for DisplayTime, and fades out; the mouse over it
// keeps it opaque. All members are used on the GUI thread only, except
// where a member says otherwise.
class TAlertPopup : public QObject
{
    Q_OBJECT

public:
    // `owner` is the main window: the pop-up window's parent and the window
    // that gets the keyboard focus when the pop-up is clicked.
    explicit TAlertPopup(QWidget* owner = nullptr, QObject* parent = nullptr);
    // Asks every fade thread still running to stop and waits for it.
    ~TAlertPopup() override;

    TAlertConfig Config;
    TMsgCollection AlertMessages;

    // Makes the newest message the current one; repaints a visible pop-up.
    void Last();
    // Shows the pop-up, or refreshes it when it is already up.
    void Show();
    void Next();
    void Previous();
    // Throws std::out_of_range("Invalid Index") for an index outside the messages.
    void DeleteMessage(int index);
    // The close button: hides at once (with AutoDelete, deleting the message
    // on display first).
    void Close();
    void StartFadeOut();

    // The pop-up's left and top edges for the current WindowPosition.
    QPoint PlacePopup() const;
    // The desktop work area; by default the primary screen's available area.
    std::function<QRect()> WorkArea;

    // Mouse handling of the pop-up window.
    void HoverStep();
    void MouseLeft();
    void DragFinished(const QPoint& topLeft);
    void FocusOwner();

    // One tick of HideTimer (100 ms).
    void HideTimerTimer();

    int Alpha() const { return alpha_; }
    bool Showing() const { return showing_; }
    bool Fading() const { return fading_; }
    // Read by the fade thread between steps.
    bool HoverLock() const { return hoverLock_.load(); }
    int Elapsed() const { return elapsed_; }
    bool HideTimerActive() const { return hideTimer_.isActive(); }
    const TMsgScroller& Scroller() const { return scroller_; }
    TAlertWindow* Window() const { return window_; }
    bool PopupVisible() const;
    // The message on display, or null.
    const TMsgCollectionItem* CurrentMessage() const;

    // Applies Alpha to the pop-up window (GUI thread).
    void ApplyAlpha();

Q_SIGNALS:
    // A fade step has set Alpha (on the GUI thread).
    void FadeStepApplied(int alpha);

protected:
    // Starts the fade with this generation; the default runs a TFadeThread.
    // Tests replace it to drive fades without real time.
    virtual void LaunchFade(int generation, bool fadeIn);
    // Asks the running fade to stop (cooperative).
    virtual void StopFade();
    // A fade step handed over to the GUI thread; steps of a fade that a
    // restart has replaced are dropped.
    void FadeStep(int generation, int alpha);
    // The completion step of a fade; that of a replaced fade touches nothing.
    void FadeDone(int generation);

private:
    friend class TMsgCollection;
    friend class TFadeThread;

    // Called by a fade thread: queues its step for the GUI thread. The step
    // travels through our own locked queue, so that everything the GUI
    // thread reads of it was published under a lock.
    void QueueFadeStep(std::shared_ptr<FadeHandoff> step);
    Q_INVOKABLE void RunFadeSteps();
    void ReapFade(int generation);

    void MessagesChanged();
    void MessageEdited();
    void MessageDropped();
    void SetPosition(int position);
    void StartFade(bool fadeIn);
    void RestartHideTimer();
    void HidePopup();
    void Repaint();
    void EnsureWindow();

    QWidget* owner_;
    QPointer<TAlertWindow> window_;
    TMsgScroller scroller_;
    int alpha_ = 0;
    bool showing_ = false;
    bool fading_ = false;
    std::atomic<bool> hoverLock_{false};
    bool startingFadeOut_ = false;
    QTimer hideTimer_;
    int elapsed_ = 0;
    int generation_ = 0; // of the fade that counts; 0: none yet

    struct RunningFade
    {
        int generation;
        std::unique_ptr<TFadeThread> thread;
    };
    std::vector<RunningFade> fades_;
    std::mutex stepsMutex_;
    std::vector<std::shared_ptr<FadeHandoff>> pendingSteps_;
};

} // namespace pgm::notify
