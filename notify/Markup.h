#pragma once

#include <QString>

#include <functional>
#include <vector>

namespace pgm::notify {

// The pop-up's small markup: "<br>" in any letter case ends a line;
// "&nbsp;", "&lt;", "&gt;" and "&amp;" stand for a blank that does not
// break, "<", ">" and "&" (decoded once: "&amp;lt;" shows "&lt;"), so a
// caller shows a path as its characters by escaping '&' first, then '<' and
// '>'; everything else is drawn as it stands. A CR, an LF or a CR LF in the
// text counts as one blank, never as a line break. Lines wrap at blanks; a word
// wider than the whole area stays where it stands and is cut at the right
// edge by the painter's clipping; lines that start below the area are left
// out.
//
// Every blank advances the pen by the width of " " (blanks are not merged,
// so leading and repeated blanks show); the blanks at which a line wraps stay
// behind on the old line, and the next line starts at x = 0. "&nbsp;" joins
// its neighbours into one word and is drawn as U+00A0. Entity names are
// case-sensitive. A too-wide word moves to the next line only when the pen
// already stands at or past the right edge. Lines without words are left out
// of the result but keep their place: line i's top is i * lineHeight.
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
