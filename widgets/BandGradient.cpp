#include "widgets/BandGradient.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace pgm::widgets {

int RoundHalfEven(double value)
{
    // Written out rather than left to std::nearbyint, which follows whatever
    // rounding mode the process happens to be in.
    if (std::isnan(value))
        return 0;
    constexpr double lowest = std::numeric_limits<int>::min();
    constexpr double highest = std::numeric_limits<int>::max();
    if (value <= lowest)
        return std::numeric_limits<int>::min();
    if (value >= highest)
        return std::numeric_limits<int>::max();
    const double down = std::floor(value);
    const double fraction = value - down;
    double rounded = down + 1.0;
    if (fraction < 0.5 || (fraction == 0.5 && std::fmod(down, 2.0) == 0.0))
        rounded = down;
    return static_cast<int>(rounded);
}

std::vector<GradientBand> GradientBands(const QColor& start, const QColor& end, int top, int height,
                                        int bands)
{
    std::vector<GradientBand> out;
    if (height <= 0)
        return out;
    // No bands would divide by zero; one band is the plain start colour.
    const int n = std::max(bands, 1);
    const QColor from = start.toRgb();
    const QColor to = end.toRgb();
    // Multiplying before dividing keeps exact halves exact (i * 100 / 80 at
    // i = 2 is 2.5, not a hair off it), so the halves-to-even rule decides them.
    const auto step = [n](int i, int span) {
        return RoundHalfEven(static_cast<double>(i) * span / n);
    };
    const int bandHeight = RoundHalfEven(static_cast<double>(height) / n) + 1;
    out.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        GradientBand band;
        band.top = top + step(i, height);
        band.height = bandHeight;
        band.color = QColor(from.red() + step(i, to.red() - from.red()),
                            from.green() + step(i, to.green() - from.green()),
                            from.blue() + step(i, to.blue() - from.blue()));
        out.push_back(band);
    }
    return out;
}

void PaintVerticalGradient(QPainter& painter, const QRect& rect, const QColor& start,
                           const QColor& end, int bands)
{
    if (rect.isEmpty())
        return;
    // Bands are one pixel taller than their step and the last one overhangs
    // the rect, so each is cut to the rect rather than trusting the arithmetic.
    for (const GradientBand& band : GradientBands(start, end, rect.top(), rect.height(), bands)) {
        const QRect area =
            QRect(rect.left(), band.top, rect.width(), band.height).intersected(rect);
        if (!area.isEmpty())
            painter.fillRect(area, band.color);
    }
}

} // namespace pgm::widgets
