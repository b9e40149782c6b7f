/*
 * A one-line link widget: it paints its caption, ended with "..." when the label is narrower than
 * the text, in the font colour, or underlined in the hover colour while hovered. It emits
 * clicked() for a left click released over it, or for Enter, Return or Space while it has the
 * focus. Setters that change the measured size go through ApplyAutoSize; colour setters only
 * repaint.
 */
#include "widgets/LinkLabel.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QTextBoundaryFinder>

namespace pgm::widgets {

TLinkLabel::TLinkLabel(QWidget* parent) : TLinkLabel(QString(), parent) {}

TLinkLabel::TLinkLabel(const QString& caption, QWidget* parent) : QWidget(parent), caption_(caption)
{
    // Until told otherwise the hover colour is the text colour the label was
    // made with, so hovering only underlines.
    fontColor_ = palette().color(QPalette::WindowText);
    hoverColor_ = fontColor_;
    setCursor(Qt::PointingHandCursor);
    // A link is reached by Tab and opened with Enter or Space, as a button is.
    setFocusPolicy(Qt::StrongFocus);
    // Sizes the new label to its caption at once when AutoSize is on, which is the default.
    ApplyAutoSize();
}

void TLinkLabel::SetCaption(const QString& caption)
{
    if (caption_ == caption)
        return;
    caption_ = caption;
    // The caption's width decides the size hint, so the hint is recomputed before the repaint.
    ApplyAutoSize();
    update();
}

void TLinkLabel::SetFontColor(const QColor& color)
{
    if (fontColor_ == color)
        return;
    fontColor_ = color;
    update();
}

void TLinkLabel::SetHoverColor(const QColor& color)
{
    if (hoverColor_ == color)
        return;
    hoverColor_ = color;
    update();
}

void TLinkLabel::SetTransparent(bool transparent)
{
    if (transparent_ == transparent)
        return;
    transparent_ = transparent;
    update();
}

void TLinkLabel::SetVertSpacing(int spacing)
{
    if (vertSpacing_ == spacing)
        return;
    vertSpacing_ = spacing;
    ApplyAutoSize();
}

void TLinkLabel::SetAutoSize(bool autoSize)
{
    if (autoSize_ == autoSize)
        return;
    autoSize_ = autoSize;
    ApplyAutoSize();
}

QSize TLinkLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    // An empty caption has no height, like an empty text measured on screen.
    const int textHeight = caption_.isEmpty() ? 0 : metrics.height();
    // For example, a caption 40 pixels wide in a font 13 pixels high, with the default spacing of
    // 2, gives 41 x 15.
    return QSize(metrics.horizontalAdvance(caption_) + 1, textHeight + vertSpacing_);
}

void TLinkLabel::ApplyAutoSize()
{
    updateGeometry();
    if (autoSize_)
        resize(sizeHint());
}

QString TLinkLabel::ElideEnd(const QString& text, const QFontMetrics& metrics, int width)
{
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    const QString dots = QStringLiteral("...");
    // Cut only between whole characters, longest first.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    // Walks grapheme boundaries backwards from the end and keeps the longest prefix that still
    // fits with the dots. Cut 0 is never tried, since an empty prefix would give the same "..." as
    // the fallback below.
    for (qsizetype cut = finder.toPreviousBoundary(); cut > 0; cut = finder.toPreviousBoundary()) {
        const QString candidate = text.left(cut) + dots;
        if (metrics.horizontalAdvance(candidate) <= width)
            return candidate;
    }
    // Returned even when "..." itself is wider than width.
    return dots;
}

QString TLinkLabel::DisplayedText() const
{
    return ElideEnd(caption_, QFontMetrics(font()), width());
}

void TLinkLabel::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    if (!transparent_)
        painter.fillRect(rect(), palette().color(QPalette::Window));

    QFont textFont = font();
    QColor color = fontColor_;
    if (hovered_) {
        textFont.setUnderline(true);
        color = hoverColor_;
    }
    // The disabled colour wins over both the font colour and the hover colour, while the underline
    // still follows hovered_.
    if (!isEnabled())
        color = palette().color(QPalette::Disabled, QPalette::WindowText);
    painter.setFont(textFont);
    painter.setPen(color);
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     DisplayedText());

    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect();
        option.backgroundColor = palette().color(QPalette::Window);
        // Some styles hide focus frames until the keyboard is used; a focused
        // link shows its frame however it got the focus.
        option.state |= QStyle::State_KeyboardFocusChange;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

void TLinkLabel::SetHovered(bool hovered)
{
    if (hovered_ == hovered)
        return;
    hovered_ = hovered;
    update();
}

void TLinkLabel::enterEvent(QEnterEvent* event)
{
    SetHovered(true);
    QWidget::enterEvent(event);
}

void TLinkLabel::leaveEvent(QEvent* event)
{
    SetHovered(false);
    QWidget::leaveEvent(event);
}

void TLinkLabel::mousePressEvent(QMouseEvent* event)
{
    press_.Pressed(event);
    QWidget::mousePressEvent(event);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // Only a release that opens the link skips the base handler; releases of other buttons and
    // cancelled presses still go on to QWidget.
    if (press_.Released(event, rect()))
        Q_EMIT clicked();
    else
        QWidget::mouseReleaseEvent(event);
}

void TLinkLabel::keyPressEvent(QKeyEvent* event)
{
    // An auto-repeated opening key is accepted but neither opens the link nor reaches QWidget, so
    // holding Enter opens it once and does not propagate to the parent.
    if (TakeOpeningKey(event))
        Q_EMIT clicked();
    else if (!OpensLink(event))
        QWidget::keyPressEvent(event);
}

void TLinkLabel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        ApplyAutoSize();
    else if (event->type() == QEvent::EnabledChange)
        press_.Forget();
    QWidget::changeEvent(event);
}

} // namespace pgm::widgets
