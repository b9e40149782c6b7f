#pragma once

#include <QFont>

namespace pgm::widgets {

// The windows' font: "Microsoft Sans Serif" at 11 pixels, falling back to
// the metric-compatible Liberation Sans where it is not installed.
inline QFont ProgramFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans")});
    font.setPixelSize(11);
    return font;
}

} // namespace pgm::widgets
