/*
 * Picks the program's surface and link colours from a palette's brightness, using WCAG relative
 * luminance and contrast ratio computed from sRGB channels. FollowPalette recolours a gradient
 * once, then attaches a child filter that recolours it on each PaletteChange the gradient
 * receives.
 */
#include "widgets/Surfaces.h"

#include "widgets/Gradient.h"

#include <QEvent>

#include <algorithm>
#include <cmath>

namespace pgm::widgets {
namespace {

double Channel(int value)
{
    const double c = value / 255.0;
    // Turns an 8-bit sRGB channel into linear light: 0 gives 0 and 255 gives 1. Scaled values up
    // to 0.03928 follow the straight segment.
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

void Recolour(TGradient& gradient)
{
    const QPalette& colors = gradient.palette();
    gradient.SetStartColor(SurfaceColor(Surface::GradientStart, colors));
    gradient.SetEndColor(SurfaceColor(Surface::GradientEnd, colors));
}

// Lives as the gradient's child and watches the gradient, which inherits
// every palette change of its window.
class PaletteFollower : public QObject
{
public:
    explicit PaletteFollower(TGradient& gradient) : QObject(&gradient), gradient_(gradient)
    {
        gradient.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &gradient_ && event->type() == QEvent::PaletteChange)
            Recolour(gradient_);
        // Returning false lets the gradient still handle its own PaletteChange.
        return false;
    }

private:
    TGradient& gradient_;
};

double Luminance(const QColor& color)
{
    const QColor rgb = color.toRgb();
    // White gives 1 and black gives 0, so the ContrastRatio of white and black is (1 + 0.05) / (0
    // + 0.05) = 21.
    return 0.2126 * Channel(rgb.red()) + 0.7152 * Channel(rgb.green()) +
           0.0722 * Channel(rgb.blue());
}

} // namespace

bool IsDarkPalette(const QPalette& palette)
{
    return Luminance(palette.color(QPalette::WindowText)) >
           Luminance(palette.color(QPalette::Window));
}

QColor SurfaceColor(Surface surface, const QPalette& palette)
{
    const bool dark = IsDarkPalette(palette);
    switch (surface) {
    case Surface::GradientStart:
        return dark ? QColor(40, 44, 52) : QColor(Qt::white);
    case Surface::GradientEnd:
        return dark ? QColor(20, 38, 64) : QColor(191, 221, 255);
    case Surface::Field:
        return dark ? QColor(34, 48, 66) : QColor(242, 249, 255);
    case Surface::StrongField:
        return dark ? QColor(30, 52, 80) : QColor(223, 241, 255);
    }
    // Reached only for a value outside the enum's named ones.
    return palette.color(QPalette::Window);
}

QColor LinkColor(const QPalette& palette)
{
    if (!IsDarkPalette(palette))
        return QColor(Qt::blue);
    // Whatever link colour the palette brings, it must stand out on the
    // darkest of our surfaces.
    const QColor link = palette.color(QPalette::Link);
    // The palette's link colour is kept only if it reaches 4.5 against both gradient ends;
    // otherwise a fixed light blue is used.
    if (ContrastRatio(link, SurfaceColor(Surface::GradientStart, palette)) >= 4.5 &&
        ContrastRatio(link, SurfaceColor(Surface::GradientEnd, palette)) >= 4.5)
        return link;
    return QColor(140, 190, 255);
}

void FollowPalette(TGradient& gradient)
{
    Recolour(gradient);
    // The follower is the gradient's child, so it is deleted with the gradient. Each call adds one
    // more follower.
    new PaletteFollower(gradient);
}

QString BackgroundRule(const QColor& color)
{
    const QColor rgb = color.toRgb();
    return QStringLiteral("background-color: rgb(%1, %2, %3)")
        .arg(rgb.red())
        .arg(rgb.green())
        .arg(rgb.blue());
}

double ContrastRatio(const QColor& a, const QColor& b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace pgm::widgets
