#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

namespace pgm::widgets {

class TGradient;

// The program's own backgrounds (the light-blue gradient of its windows and
// the pale fields behind its options) drawn in the brightness of the
// system's palette: a dark palette brings light texts, so the surfaces
// behind them turn dark too, in the same hues.
enum class Surface
{
    GradientStart, // top of a window's gradient
    GradientEnd,   // bottom of a window's gradient
    Field,         // behind check boxes and the status line
    StrongField,   // behind the radio buttons
};

// A palette is dark when its window text is lighter than its window.
bool IsDarkPalette(const QPalette& palette);

QColor SurfaceColor(Surface surface, const QPalette& palette);

// The colour of a link drawn on the program's surfaces: the classic blue on
// light ones, the palette's (light) link colour on dark ones.
QColor LinkColor(const QPalette& palette);

// Gives a window's gradient the program's colours for its palette, now and
// whenever the palette of the window changes (a theme switched meanwhile).
void FollowPalette(TGradient& gradient);

// "background-color: rgb(r, g, b)" for a style sheet.
QString BackgroundRule(const QColor& color);

// WCAG contrast ratio of two colours, 1 (same) to 21 (black on white).
double ContrastRatio(const QColor& a, const QColor& b);

} // namespace pgm::widgets
