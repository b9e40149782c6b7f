// Placeholder until the gradient lands.
#include "widgets/BandGradient.h"

namespace pgm::widgets {

int RoundHalfEven(double)
{
    return 0;
}
std::vector<GradientBand> GradientBands(const QColor&, const QColor&, int, int, int)
{
    return {};
}
void PaintVerticalGradient(QPainter&, const QRect&, const QColor&, const QColor&, int) {}

} // namespace pgm::widgets
