#pragma once

#include "notify/PopupLayout.h"

#include <QPoint>
#include <QString>
#include <QWidget>

class QPainter;

namespace pgm::notify {

class TAlertPopup;

// The pop-up window: a frameless tool window that is never in the taskbar,
// stays on top and shows without taking the focus. It paints the message on
// display straight from its component's messages (no copy of its own) and
// turns mouse input into the component's operations.
class TAlertWindow : public QWidget
{
    Q_OBJECT

public:
    enum class Button
    {
        None,
        Close,
        Previous,
        Next,
        Delete
    };

    TAlertWindow(TAlertPopup& popup, QWidget* parent);

    Button Hovered() const { return hovered_; }
    Button Pressed() const { return pressed_; }
    bool Dragging() const { return dragging_; }

    // Where everything goes at the current size, messages and font.
    PopupLayout Layout() const;
    // The button under a window position, counting only buttons that are
    // shown and can be pressed.
    Button ButtonAt(const QPoint& pos) const;
    // Draws the whole window; paintEvent's work, open for offscreen rendering.
    void Paint(QPainter& painter) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void SetHovered(Button button);
    void Perform(Button button);
    void MouseGone();
    QString HintOf(Button button) const;

    TAlertPopup& popup_;
    Button hovered_ = Button::None;
    Button pressed_ = Button::None;
    bool dragging_ = false;
    bool mouseInside_ = false; // the component holds the pop-up opaque for us
    QPoint grabPoint_;
    QPoint lastMovePos_{-1, -1};
    QString ownToolTip_;
};

} // namespace pgm::notify
