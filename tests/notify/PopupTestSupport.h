#pragma once

#include "notify/AlertPopup.h"
#include "notify/AlertWindow.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>

namespace pgm::notify::test {

// The program's pop-up shown with `messages` messages ("Nachricht 1", ...),
// the newest on display, on a 1024 x 738 work area. Fades are skipped (they
// start and end at the same opacity); everything else keeps the program's
// values. Mouse input is sent straight to the window.
class ShownPopup
{
public:
    explicit ShownPopup(int messages, QWidget* owner = nullptr) : popup(owner)
    {
        popup.Config = TAlertConfig::Program();
        popup.Config.AlphaStart = popup.Config.AlphaEnd;
        popup.WorkArea = [] {
            return QRect(0, 0, 1024, 738);
        };
        for (int i = 1; i <= messages; ++i)
            Add(QStringLiteral("Datei gelöscht:<br>/tmp/Nachricht %1.tmp").arg(i));
    }

    void Add(const QString& text)
    {
        popup.AlertMessages.Add().SetText(text);
        popup.Last();
        popup.Show();
    }

    TAlertWindow& Window() { return *popup.Window(); }

    QImage Grab() { return Window().grab().toImage().convertToFormat(QImage::Format_RGB32); }

    // Positions are the window's own; the screen position follows from where it stands.
    void Move(const QPoint& pos) { Send(QEvent::MouseMove, pos, Qt::NoButton); }
    void Press(const QPoint& pos)
    {
        held_ = Qt::LeftButton;
        Send(QEvent::MouseButtonPress, pos, Qt::LeftButton);
    }
    void Release(const QPoint& pos)
    {
        held_ = Qt::NoButton;
        Send(QEvent::MouseButtonRelease, pos, Qt::LeftButton);
    }
    void Click(const QPoint& pos)
    {
        Press(pos);
        Release(pos);
    }
    void Leave()
    {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&Window(), &leave);
    }
    // A move to a screen position, as while dragging.
    void MoveOnScreen(const QPoint& global)
    {
        QMouseEvent event(QEvent::MouseMove, QPointF(global - Window().pos()), QPointF(global),
                          Qt::NoButton, held_, Qt::NoModifier);
        QApplication::sendEvent(&Window(), &event);
    }

    TAlertPopup popup;

private:
    void Send(QEvent::Type type, const QPoint& pos, Qt::MouseButton button)
    {
        QMouseEvent event(type, QPointF(pos), QPointF(Window().pos() + pos), button, held_,
                          Qt::NoModifier);
        QApplication::sendEvent(&Window(), &event);
    }

    Qt::MouseButtons held_ = Qt::NoButton;
};

} // namespace pgm::notify::test
