#pragma once

#include <QFont>
#include <QStringList>

namespace pgm::widgets::test {

// The program's font, without smoothing so that every pixel is either the
// text's or the background's.
inline QFont ProgramFont(int pixelSize = 11)
{
    QFont font;
    font.setFamilies({QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans")});
    font.setPixelSize(pixelSize);
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

} // namespace pgm::widgets::test
