/*
 * Holds the key and mouse rules that decide when a link opens, shared by TPictureLink and
 * TLinkLabel. It also implements TPictureLink itself: a QLabel that draws a focus frame over its
 * content and emits clicked() through those rules.
 */
#include "widgets/PictureLink.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace pgm::widgets {

bool OpensLink(const QKeyEvent* event)
{
    // The keypad bit is masked off because the keypad's Enter arrives with it; Shift+Space or
    // Ctrl+Return, for example, do not open the link.
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    const int key = event->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
}

bool TakeOpeningKey(QKeyEvent* event)
{
    if (!OpensLink(event))
        return false;
    event->accept();
    return !event->isAutoRepeat();
}

void LinkPress::Pressed(const QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        pressed_ = true;
}

bool LinkPress::Released(const QMouseEvent* event, const QRect& area)
{
    if (event->button() != Qt::LeftButton)
        return false;
    const bool wasPressed = pressed_;
    // Cleared on every left release, so the next release opens only after a new press. Pressing
    // inside, dragging out and releasing gives false.
    pressed_ = false;
    return wasPressed && area.contains(event->position().toPoint());
}

TPictureLink::TPictureLink(QWidget* parent) : QLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void TPictureLink::paintEvent(QPaintEvent* event)
{
    // The frame is painted after the label's own content so that it lies on top of the picture.
    QLabel::paintEvent(event);
    if (!hasFocus())
        return;
    QPainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = rect();
    option.backgroundColor = palette().color(QPalette::Window);
    // Some styles hide focus frames until the keyboard is used; a focused
    // link shows its frame however it got the focus.
    option.state |= QStyle::State_KeyboardFocusChange;
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

void TPictureLink::keyPressEvent(QKeyEvent* event)
{
    if (TakeOpeningKey(event))
        Q_EMIT clicked();
    else if (!OpensLink(event))
        QLabel::keyPressEvent(event);
}

void TPictureLink::mousePressEvent(QMouseEvent* event)
{
    press_.Pressed(event);
    QLabel::mousePressEvent(event);
}

void TPictureLink::mouseReleaseEvent(QMouseEvent* event)
{
    if (press_.Released(event, rect()))
        Q_EMIT clicked();
    else
        QLabel::mouseReleaseEvent(event);
}

} // namespace pgm::widgets
