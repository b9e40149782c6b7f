#pragma once

#include "notify/AlertConfig.h"

#include <QPoint>
#include <QRect>
#include <QString>

#include <array>
#include <functional>

class QFontMetrics;

namespace pgm::notify {

struct TMsgScroller;

// What the layout needs to know of the window font.
struct PopupTextMetrics
{
    std::function<int(const QString&)> width;
    int height = 0; // of a line of text ("gt")
    int ascent = 0; // from a text's top down to its baseline

    static PopupTextMetrics Of(const QFontMetrics& metrics);
};

// Every place the pop-up paints or hit-tests, in window pixels. Text
// positions are the top-left corner of the text; add the ascent for the
// baseline a QPainter wants.
struct PopupLayout
{
    QRect strip; // the drag handle along the top
    QRect closeButton;
    QRect textArea;
    std::array<QPoint, 9> gripDots{}; // top-left of each black 2 x 2 dot

    // Bottom bar: only while more than one message is held.
    bool barShown = false;
    QString indicator; // "k of N"
    QPoint indicatorPos;
    int barWidth = 0; // the widest indicator plus 8: the gap between the arrows
    QRect previousButton;
    QRect nextButton;
    std::array<QPoint, 2> previousArrows{}; // where each "<" starts
    std::array<QPoint, 2> nextArrows{};
    bool previousPossible = false;
    bool nextPossible = false;

    bool deleteShown = false;
    QRect deleteButton; // beside the next button with the bar, else centred
};

// Pure geometry of a W x H pop-up holding `messageCount` messages with
// `scroller` telling which one is on display.
PopupLayout ComputePopupLayout(const TAlertConfig& config, int width, int height, int messageCount,
                               const TMsgScroller& scroller, const PopupTextMetrics& metrics);

// A rectangle given by its edges, right and bottom exclusive.
inline QRect EdgeRect(int left, int top, int right, int bottom)
{
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

} // namespace pgm::notify
