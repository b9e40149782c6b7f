#pragma once

#include <QColor>
#include <QRect>

#include <vector>

class QPainter;

namespace pgm::widgets {

// Rounds to the nearest integer, a half to the even neighbour.
int RoundHalfEven(double value);

struct GradientBand
{
    int top = 0;
    int height = 0;
    QColor color;
};

// A vertical gradient over `height` pixels from `top`, drawn in `bands`
// bands: band i has the colour start + round(i * (end - start) / bands) per
// channel, starts at top + round(i * h) and is round(h) + 1 high, where
// h = height / bands. Neighbouring bands may share rows and the last may
// reach past the end. No height gives no bands; fewer than one band counts
// as one.
std::vector<GradientBand> GradientBands(const QColor& start, const QColor& end, int top, int height,
                                        int bands);

// Fills `rect` with those bands in order (a later band wins a shared row),
// clipped to `rect`.
void PaintVerticalGradient(QPainter& painter, const QRect& rect, const QColor& start,
                           const QColor& end, int bands);

} // namespace pgm::widgets
