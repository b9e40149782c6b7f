#pragma once

#include <QPoint>
#include <QWidget>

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

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    TAlertPopup& popup_;
    Button hovered_ = Button::None;
    Button pressed_ = Button::None;
    bool dragging_ = false;
    QPoint grabPoint_;
    QPoint lastMovePos_{-1, -1};
};

} // namespace pgm::notify
