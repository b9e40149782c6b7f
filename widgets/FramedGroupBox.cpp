/*
 * Paints a frame whose top line runs through the caption's vertical middle, leaving a gap around
 * the caption text, and keeps the contents margins in step so a layout stays inside frame and
 * caption. CaptionSize, measured in the widget's current font, drives the caption, frame and
 * client rectangles and the margins. A caption or font change recomputes the margins, while a
 * colour change only repaints. With an empty caption the size is zero, so the frame's top line
 * sits at y = 1 and the top margin is 3.
 */
#include "widgets/FramedGroupBox.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QRegion>

namespace pgm::widgets {

namespace {

// Left end of the caption, from the box's left edge.
constexpr int kCaptionIndent = 8;

} // namespace

TFramedGroupBox::TFramedGroupBox(QWidget* parent) : TFramedGroupBox(QString(), parent) {}

TFramedGroupBox::TFramedGroupBox(const QString& caption, QWidget* parent)
    : QWidget(parent), caption_(caption)
{
    UpdateMargins();
}

void TFramedGroupBox::SetCaption(const QString& caption)
{
    // An unchanged caption returns early, skipping the margin update and repaint.
    if (caption_ == caption)
        return;
    caption_ = caption;
    UpdateMargins();
    update();
}

void TFramedGroupBox::SetBorderColor(const QColor& color)
{
    if (borderColor_ == color)
        return;
    borderColor_ = color;
    update();
}

QSize TFramedGroupBox::CaptionSize() const
{
    if (caption_.isEmpty())
        return QSize(0, 0);
    // Measured in the widget's font, which is why a FontChange must redo the margins.
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(caption_), metrics.height());
}

QRect TFramedGroupBox::CaptionRect() const
{
    const QSize text = CaptionSize();
    return QRect(kCaptionIndent, 0, text.width(), text.height() + 2);
}

QRect TFramedGroupBox::FrameRect() const
{
    // The top line sits at half the caption band; text 13 high gives (13 + 2) / 2 = 7.
    return rect().adjusted(0, (CaptionSize().height() + 2) / 2, 0, 0);
}

QRect TFramedGroupBox::ClientRect() const
{
    // Below the caption, inside the one-pixel border, and one pixel of air.
    return rect()
        .adjusted(0, CaptionSize().height() + 2, 0, 0)
        .adjusted(1, 0, -1, -1)
        .adjusted(1, 1, -1, -1);
}

void TFramedGroupBox::UpdateMargins()
{
    const int top = CaptionSize().height() + 2;
    // The extra pixel below the caption band and the 2 on the other sides are the border plus one
    // pixel of air, matching ClientRect.
    setContentsMargins(2, top + 1, 2, 2);
}

void TFramedGroupBox::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        UpdateMargins();
    QWidget::changeEvent(event);
}

void TFramedGroupBox::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    const QRect caption = CaptionRect();
    if (!caption_.isEmpty()) {
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(caption, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, caption_);
    }
    // The frame's top line runs through the caption's middle; it stops one
    // pixel short of the text on either side.
    const QRect gap = caption.adjusted(-1, 0, 1, 0);
    // The clip keeps drawRect from crossing the caption gap.
    painter.setClipRegion(QRegion(rect()).subtracted(QRegion(gap)));
    // Width 0 is Qt's cosmetic one-pixel pen.
    painter.setPen(QPen(borderColor_, 0));
    painter.setBrush(Qt::NoBrush);
    const QRect frame = FrameRect();
    // Shrinking by one keeps the right and bottom lines inside the widget.
    if (!frame.isEmpty())
        painter.drawRect(frame.adjusted(0, 0, -1, -1));
}

} // namespace pgm::widgets
