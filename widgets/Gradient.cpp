/*
 * Keeps a banded gradient background sized to its parent by filtering the parent's resize events
 * and staying lowest among the siblings. The gradient is drawn into an image whose size is
 * remembered in cachedSize_. The setters call Forget, which invalidates that size and schedules a
 * repaint. paintEvent rebuilds the image only when the widget's size differs from the remembered
 * one, then copies it. Bands computes each band's edges and colour, and DrawCache fills them
 * across the height or the width depending on the style.
 */
#include "widgets/Gradient.h"

#include "widgets/BandGradient.h"

#include <QEvent>
#include <QPainter>

namespace pgm::widgets {

TGradient::TGradient(QWidget* parent) : QWidget(parent)
{
    // Every pixel comes from the bitmap, and clicks belong to what lies on top.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Clicks pass through to the controls above.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    FollowParent();
}

TGradient::~TGradient()
{
    if (watchedParent_)
        watchedParent_->removeEventFilter(this);
}

void TGradient::SetStyle(GradientStyle style)
{
    if (style_ == style)
        return;
    style_ = style;
    Forget();
}

void TGradient::SetStartColor(const QColor& color)
{
    if (startColor_ == color)
        return;
    startColor_ = color;
    Forget();
}

void TGradient::SetEndColor(const QColor& color)
{
    if (endColor_ == color)
        return;
    endColor_ = color;
    Forget();
}

void TGradient::SetSteps(quint16 steps)
{
    if (steps_ == steps)
        return;
    steps_ = steps;
    Forget();
}

std::vector<TGradient::Band> TGradient::Bands(const QColor& start, const QColor& end, quint16 steps,
                                              int extent)
{
    std::vector<Band> bands;
    if (extent <= 0)
        return bands;
    // The band count is the smaller of steps and extent; zero steps still gives one band.
    int n = steps;
    if (extent < n)
        n = extent;
    if (n == 0)
        n = 1;
    const QColor from = start.toRgb();
    const QColor to = end.toRgb();
    // i * span / n is the same number as i * (span / n), but exact halves stay
    // exact this way, so halves-to-even decides them and not a rounding error.
    const auto at = [n](int i, int base, int span) {
        // Example: extent 200, steps 80 gives edges 0, 2 (2.5 to even), 5, 8 (7.5 to even), so
        // bands are 2 or 3 pixels wide.
        return RoundHalfEven(base + static_cast<double>(i) * span / n);
    };
    // There are n + 1 bands, since the loop runs to i == n for the one starting at the far edge.
    bands.reserve(static_cast<std::size_t>(n) + 1);
    for (int i = 0; i <= n; ++i) {
        Band band;
        band.start = at(i, 0, extent);
        band.end = at(i + 1, 0, extent);
        band.color = QColor(at(i, from.red(), to.red() - from.red()),
                            at(i, from.green(), to.green() - from.green()),
                            at(i, from.blue(), to.blue() - from.blue()));
        bands.push_back(band);
    }
    return bands;
}

bool TGradient::eventFilter(QObject* watched, QEvent* event)
{
    // A parent resize refits the geometry, and the new size makes the next paint rebuild the
    // image.
    if (watched == watchedParent_ && event->type() == QEvent::Resize)
        setGeometry(watchedParent_->rect());
    return QWidget::eventFilter(watched, event);
}

bool TGradient::event(QEvent* event)
{
    // On reparenting, the filter moves to the new parent.
    if (event->type() == QEvent::ParentChange)
        FollowParent();
    return QWidget::event(event);
}

void TGradient::paintEvent(QPaintEvent* /*event*/)
{
    // After Forget, cachedSize_ is invalid (negative), so it never matches a real size and forces
    // a rebuild.
    if (size() != cachedSize_) {
        cachedSize_ = size();
        if (width() == 0 || height() == 0)
            return;
        DrawCache();
    }
    if (cache_.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, cache_);
}

void TGradient::Forget()
{
    // Any setting change forces the next paint to redraw the image.
    cachedSize_ = QSize();
    update();
}

void TGradient::FollowParent()
{
    if (watchedParent_)
        watchedParent_->removeEventFilter(this);
    // Without a parent widget, nothing is watched and the geometry is left alone.
    watchedParent_ = parentWidget();
    if (!watchedParent_)
        return;
    watchedParent_->installEventFilter(this);
    setGeometry(watchedParent_->rect());
    // Siblings made before us would otherwise be hidden behind the background.
    lower();
}

void TGradient::DrawCache()
{
    // A fresh image at the current size, opaque like the WA_OpaquePaintEvent promise.
    cache_ = QImage(size(), QImage::Format_RGB32);
    QPainter painter(&cache_);
    const bool vertical = style_ == grVertical;
    const int extent = vertical ? height() : width();
    // The last band starts at the far edge; the painter clips it away.
    for (const Band& band : Bands(startColor_, endColor_, steps_, extent)) {
        const int length = band.end - band.start;
        const QRect area = vertical ? QRect(0, band.start, width(), length)
                                    : QRect(band.start, 0, length, height());
        painter.fillRect(area, band.color);
    }
    // Counts rebuilds, so a repaint at the same size can be seen not to redraw.
    ++cacheBuilds_;
}

} // namespace pgm::widgets
