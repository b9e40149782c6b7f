#include "notify/AlertWindow.h"

#include "notify/AlertPopup.h"
#include "notify/Markup.h"
#include "widgets/BandGradient.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace pgm::notify {

namespace {

const QColor kText(Qt::black);
const QColor kDisabledArrow(128, 128, 128);

// A line from `from` up to but not including `to`, one pixel wide and
// without smoothing, so the small crosses come out the same on every
// platform.
void PixelLine(QPainter& painter, const QPoint& from, const QPoint& to, const QColor& color)
{
    const int dx = to.x() - from.x();
    const int dy = to.y() - from.y();
    const int steps = std::max(std::abs(dx), std::abs(dy));
    // Nearest pixel along the minor axis, with halves away from the start.
    const auto along = [steps](int i, int delta) {
        const int magnitude = (2 * i * std::abs(delta) + steps) / (2 * steps);
        return delta < 0 ? -magnitude : magnitude;
    };
    for (int i = 0; i < steps; ++i)
        painter.fillRect(from.x() + along(i, dx), from.y() + along(i, dy), 1, 1, color);
}

void Frame(QPainter& painter, const QRect& rect, const QColor& color)
{
    painter.fillRect(rect.left(), rect.top(), rect.width(), 1, color);
    painter.fillRect(rect.left(), rect.bottom(), rect.width(), 1, color);
    painter.fillRect(rect.left(), rect.top(), 1, rect.height(), color);
    painter.fillRect(rect.right(), rect.top(), 1, rect.height(), color);
}

// Text placed by its top-left corner.
void TextAt(QPainter& painter, const QPoint& topLeft, int ascent, const QString& text)
{
    painter.drawText(topLeft + QPoint(0, ascent), text);
}

// A hint-style window: never in the taskbar (on X11 unmanaged, as tooltips
// are; a tool window would get a taskbar entry there), on top, and never
// activated by showing it.
Qt::WindowFlags WindowFlags()
{
    return Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
           Qt::WindowDoesNotAcceptFocus;
}

} // namespace

TAlertWindow::TAlertWindow(TAlertPopup& popup, QWidget* parent)
    : QWidget(parent, WindowFlags()), popup_(popup)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The pop-up is never the active window, yet its buttons have tooltips.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    // Hover highlights and the hover hold need moves without a button down.
    setMouseTracking(true);
    ownToolTip_ = toolTip();
}

PopupLayout TAlertWindow::Layout() const
{
    return ComputePopupLayout(popup_.Config, width(), height(), popup_.AlertMessages.Count(),
                              popup_.Scroller(),
                              PopupTextMetrics::Of(QFontMetrics(popup_.Config.Font, this)));
}

TAlertWindow::Button TAlertWindow::ButtonAt(const QPoint& pos) const
{
    const PopupLayout layout = Layout();
    if (layout.closeButton.contains(pos))
        return Button::Close;
    if (layout.barShown && layout.previousButton.contains(pos))
        return Button::Previous;
    if (layout.barShown && layout.nextButton.contains(pos))
        return Button::Next;
    if (layout.deleteShown && layout.deleteButton.contains(pos))
        return Button::Delete;
    return Button::None;
}

void TAlertWindow::Paint(QPainter& painter) const
{
    const TAlertConfig& config = popup_.Config;
    const PopupLayout layout = Layout();
    const QRect all = rect();
    const TMsgCollectionItem* message = popup_.CurrentMessage();

    // A message with a colour of its own shows in it; without an end colour
    // it is a plain fill rather than a blend towards an undefined colour.
    QColor from = config.WindowColor;
    QColor to = config.WindowColorTo;
    if (message && message->Color()) {
        from = *message->Color();
        to = message->ColorTo().value_or(from);
    }
    widgets::PaintVerticalGradient(painter, all, from, to, 80);
    Frame(painter, all, config.BorderColor);

    widgets::PaintVerticalGradient(painter, layout.strip, config.CaptionColor,
                                   config.CaptionColorTo, 16);
    for (const QPoint& dot : layout.gripDots) {
        painter.fillRect(dot.x(), dot.y(), 2, 2, Qt::black);
        painter.fillRect(dot.x() + 1, dot.y() + 1, 2, 2, Qt::white);
        painter.fillRect(dot.x() + 1, dot.y() + 1, 1, 1, config.CaptionColorTo);
    }

    // Pressed wins over hovered; an arrow that cannot move shows neither.
    const auto buttonFill = [&](Button button, const QRect& area, bool active) {
        if (!active)
            return;
        if (pressed_ == button)
            widgets::PaintVerticalGradient(painter, area, config.BtnDownColor,
                                           config.BtnDownColorTo, 16);
        else if (hovered_ == button)
            widgets::PaintVerticalGradient(painter, area, config.BtnHoverColor,
                                           config.BtnHoverColorTo, 16);
        else
            return;
        Frame(painter, area, Qt::black);
    };

    const int w = width();
    buttonFill(Button::Close, layout.closeButton, true);
    PixelLine(painter, {w - 15, 20}, {w - 7, 13}, kText);
    PixelLine(painter, {w - 14, 20}, {w - 8, 13}, kText);
    PixelLine(painter, {w - 15, 14}, {w - 7, 21}, kText);
    PixelLine(painter, {w - 14, 14}, {w - 8, 21}, kText);

    painter.setFont(config.Font);
    const QFontMetrics metrics = painter.fontMetrics();
    if (message) {
        const QRect area = layout.textArea;
        const auto lines = LayoutMarkup(
            message->JoinedText(),
            [&metrics](const QString& text) { return metrics.horizontalAdvance(text); },
            metrics.height(), area.width(), area.height());
        painter.save();
        painter.setClipRect(area);
        painter.setPen(kText);
        for (const MarkupLine& line : lines) {
            for (const MarkupWord& word : line.words)
                TextAt(painter, area.topLeft() + QPoint(word.x, line.top), metrics.ascent(),
                       word.text);
        }
        painter.restore();
    }

    if (layout.barShown) {
        painter.setPen(kText);
        TextAt(painter, layout.indicatorPos, metrics.ascent(), layout.indicator);
        const auto arrows = [&](Button button, const QRect& area, bool possible,
                                const std::array<QPoint, 2>& at, const QString& glyph) {
            buttonFill(button, area, possible);
            painter.setPen(possible ? kText : kDisabledArrow);
            for (const QPoint& point : at)
                TextAt(painter, point, metrics.ascent(), glyph);
        };
        arrows(Button::Previous, layout.previousButton, layout.previousPossible,
               layout.previousArrows, QStringLiteral("<"));
        arrows(Button::Next, layout.nextButton, layout.nextPossible, layout.nextArrows,
               QStringLiteral(">"));
    }

    if (layout.deleteShown) {
        const QRect area = layout.deleteButton;
        buttonFill(Button::Delete, area, true);
        const int right = area.left() + area.width(); // exclusive, as the cross is measured
        const int top = area.top();
        PixelLine(painter, {right - 14, top + 15}, {right - 6, top + 8}, kText);
        PixelLine(painter, {right - 13, top + 15}, {right - 7, top + 8}, kText);
        PixelLine(painter, {right - 14, top + 9}, {right - 6, top + 16}, kText);
        PixelLine(painter, {right - 13, top + 9}, {right - 7, top + 16}, kText);
    }
}

void TAlertWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Paint(painter);
}

void TAlertWindow::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    const bool left = event->button() == Qt::LeftButton;
    if (Layout().strip.contains(pos)) {
        // Between press and release Qt sends every move to us, wherever the
        // cursor goes: that is the capture a drag needs.
        if (left) {
            dragging_ = true;
            grabPoint_ = pos;
        }
        return;
    }
    const Button button = ButtonAt(pos);
    if (button != Button::None) {
        if (left) {
            pressed_ = button;
            update();
        }
        return;
    }
    popup_.FocusOwner();
}

void TAlertWindow::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    const QPoint global = event->globalPosition().toPoint();
    const bool inside = rect().contains(pos);
    if ((inside || dragging_) && global != lastMovePos_) {
        lastMovePos_ = global;
        mouseInside_ = true;
        popup_.HoverStep();
    }
    if (dragging_) {
        move(global - grabPoint_);
        raise();
        return;
    }
    const Button under = inside ? ButtonAt(pos) : Button::None;
    if (pressed_ != Button::None && under != pressed_) {
        pressed_ = Button::None;
        update();
    }
    SetHovered(under);
}

void TAlertWindow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (dragging_) {
        dragging_ = false;
        popup_.DragFinished(pos());
        return;
    }
    const Button pressed = std::exchange(pressed_, Button::None);
    if (pressed == Button::None)
        return;
    update();
    const QPoint at = event->position().toPoint();
    if (ButtonAt(at) != pressed)
        return;
    Perform(pressed);
    // The buttons may have moved (the bar comes and goes with the count).
    if (isVisible())
        SetHovered(rect().contains(at) ? ButtonAt(at) : Button::None);
}

void TAlertWindow::leaveEvent(QEvent*)
{
    MouseGone();
}

void TAlertWindow::hideEvent(QHideEvent*)
{
    if (dragging_) {
        dragging_ = false;
        popup_.DragFinished(pos());
    }
    pressed_ = Button::None;
    // Hidden under the cursor: the mouse has left, or the component would
    // keep holding the next show opaque and never hide it by itself.
    if (mouseInside_)
        MouseGone();
    else
        SetHovered(Button::None);
}

void TAlertWindow::MouseGone()
{
    mouseInside_ = false;
    lastMovePos_ = QPoint(-1, -1);
    if (!dragging_ && pressed_ != Button::None) {
        pressed_ = Button::None;
        update();
    }
    SetHovered(Button::None);
    popup_.MouseLeft();
}

void TAlertWindow::SetHovered(Button button)
{
    if (button == hovered_)
        return;
    hovered_ = button;
    const QString tip = button == Button::None ? ownToolTip_ : HintOf(button);
    if (toolTip() != tip) {
        // A tip still up would go on naming the button we left.
        if (QToolTip::isVisible())
            QToolTip::hideText();
        setToolTip(tip);
    }
    update();
}

QString TAlertWindow::HintOf(Button button) const
{
    const TAlertConfig& config = popup_.Config;
    switch (button) {
    case Button::Close:
        return config.HintCloseBtn;
    case Button::Previous:
        return config.HintPrevBtn;
    case Button::Next:
        return config.HintNextBtn;
    case Button::Delete:
        return config.HintDeleteBtn;
    case Button::None:
        break;
    }
    return ownToolTip_;
}

void TAlertWindow::Perform(Button button)
{
    switch (button) {
    case Button::Close:
        popup_.Close();
        break;
    case Button::Previous:
        popup_.Previous();
        break;
    case Button::Next:
        popup_.Next();
        break;
    case Button::Delete:
        // No message on display means nothing to delete, not an error.
        if (popup_.CurrentMessage())
            popup_.DeleteMessage(popup_.Scroller().Position - 1);
        break;
    case Button::None:
        break;
    }
}

} // namespace pgm::notify
