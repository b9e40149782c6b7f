#include "update/wizard/TellLabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <vector>

namespace pgm::update {

namespace {

const QString Dots = QStringLiteral("...");

// The lengths at which `text` may be cut without splitting a character,
// from 0 up to the whole length.
std::vector<qsizetype> CutPoints(const QString& text)
{
    std::vector<qsizetype> cuts{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary())
        cuts.push_back(at);
    if (cuts.back() != text.size())
        cuts.push_back(text.size());
    return cuts;
}

// The longest cut of `head` (at least `minimum` of the cut points) for which
// head.left(cut) + tail fits; -1 when none does. Widths grow with the length,
// so a binary search finds what removing one character at a time would, also
// for a long server-given text.
qsizetype LongestFittingCut(const QString& head, const QString& tail, int width,
                            const std::function<int(const QString&)>& measure, size_t minimum)
{
    const std::vector<qsizetype> cuts = CutPoints(head);
    if (minimum >= cuts.size())
        return -1;
    size_t low = minimum, high = cuts.size(); // answer in [low, high)
    if (measure(head.left(cuts[low]) + tail) > width)
        return -1;
    while (high - low > 1) {
        const size_t mid = low + (high - low) / 2;
        if (measure(head.left(cuts[mid]) + tail) <= width)
            low = mid;
        else
            high = mid;
    }
    return cuts[low];
}

QString EndEllipsis(const QString& text, int width,
                    const std::function<int(const QString&)>& measure)
{
    const qsizetype cut = LongestFittingCut(text, Dots, width, measure, 0);
    // Not even "..." fits: it is shown cut off by the label's edge.
    return (cut < 0 ? QString() : text.left(cut)) + Dots;
}

} // namespace

QString EllipsizedText(const QString& text, TEllipseType type, int width,
                       const std::function<int(const QString&)>& measure)
{
    if (type == etNone || measure(text) <= width)
        return text;
    const QString end = EndEllipsis(text, width, measure);
    if (type != etPathEllipse)
        return end;
    const qsizetype separator = std::max(text.lastIndexOf(u'/'), text.lastIndexOf(u'\\'));
    if (separator < 0)
        return end;
    const QString kept = text.mid(separator);
    const qsizetype cut = LongestFittingCut(text.left(separator), Dots + kept, width, measure, 1);
    if (cut < 0)
        return end;
    return text.left(cut) + Dots + kept;
}

TellLabel::TellLabel(QWidget* parent) : QWidget(parent) {}

void TellLabel::SetCaption(const QString& caption)
{
    if (caption_ == caption)
        return;
    caption_ = caption;
    update();
}

void TellLabel::SetEllipseType(TEllipseType type)
{
    if (ellipseType_ == type)
        return;
    ellipseType_ = type;
    update();
}

QString TellLabel::DisplayedText() const
{
    const QFontMetrics metrics(font());
    return EllipsizedText(caption_, ellipseType_, width(), [&metrics](const QString& text) {
        return metrics.horizontalAdvance(text);
    });
}

void TellLabel::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setFont(font());
    const QString text = DisplayedText();
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
    if (isEnabled()) {
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect(), flags, text);
        return;
    }
    // Engraved: a light copy one pixel down and right under the dark one.
    painter.setPen(palette().color(QPalette::Light));
    painter.drawText(rect().translated(1, 1), flags, text);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawText(rect(), flags, text);
}

} // namespace pgm::update
