#pragma once

#include <QString>

#include <functional>
#include <vector>

namespace pgm::notify {

// The pop-up's small markup: "<br>" in any letter case ends a line;
// "&nbsp;", "&lt;" and "&gt;" stand for a blank that does not break, "<" and
// ">"; everything else is drawn as it stands. Lines wrap at blanks; a word
// wider than the whole area stays where it stands and is cut at the right
// edge by the painter's clipping; lines that start below the area are left
// out.
struct MarkupWord
{
    QString text; // as drawn (entities decoded)
    int x = 0;    // left edge, relative to the text area
};

struct MarkupLine
{
    int top = 0; // relative to the text area
    std::vector<MarkupWord> words;
};

// `widthOf` measures a piece of text in the drawing font.
std::vector<MarkupLine> LayoutMarkup(const QString& markup,
                                     const std::function<int(const QString&)>& widthOf,
                                     int lineHeight, int areaWidth, int areaHeight);

} // namespace pgm::notify
