/*
 * Computes every rectangle and point the alert window paints and hit-tests. It works from the
 * size, config margins, message count, scroller state and text metrics, with no widget involved.
 * PopupTextMetrics::Of turns a QFontMetrics into plain values and a width function.
 */
#include "notify/PopupLayout.h"

#include "notify/AlertPopup.h"

#include <QFontMetrics>

namespace pgm::notify {

PopupTextMetrics PopupTextMetrics::Of(const QFontMetrics& metrics)
{
    PopupTextMetrics out;
    // Capturing by value keeps the function usable after the caller's QFontMetrics is gone.
    out.width = [metrics](const QString& text) {
        return metrics.horizontalAdvance(text);
    };
    out.height = metrics.height();
    out.ascent = metrics.ascent();
    return out;
}

PopupLayout ComputePopupLayout(const TAlertConfig& config, int width, int height, int messageCount,
                               const TMsgScroller& scroller, const PopupTextMetrics& metrics)
{
    const int w = width;
    const int h = height;
    const auto textWidth = [&metrics](const QString& text) {
        // An empty width function measures every text as 0 wide.
        return metrics.width ? metrics.width(text) : 0;
    };

    PopupLayout out;
    out.strip = EdgeRect(1, 1, w - 1, 7);
    out.closeButton = EdgeRect(w - 21, 8, w - 1, 28);
    const int gripLeft = (w - 34) / 2;
    for (int i = 0; i < static_cast<int>(out.gripDots.size()); ++i)
        out.gripDots[static_cast<std::size_t>(i)] = QPoint(gripLeft + 4 * i, 2);

    // The bottom bar and the delete button need room below the text.
    const bool bottomRow = config.ShowDelete || messageCount > 1;
    // The bottom row takes 25 pixels under the text only when a delete button or more than one
    // message may need it.
    const int textBottom = bottomRow ? h - config.MarginY - 25 : h - config.MarginY;
    out.textArea =
        EdgeRect(config.MarginX, config.MarginY + 20, w - config.MarginX - 20, textBottom);

    // The bar is sized for the position Max-1 of Max, plus 8. With barWidth 48 and w 200, half is
    // 24; previous spans x 56 to 76 and next 124 to 144.
    out.barWidth = textWidth(config.FormatPosition(scroller.Max - 1, scroller.Max)) + 8;
    const int half = out.barWidth / 2;
    out.barShown = scroller.Visible;
    out.indicator = config.FormatPosition(scroller.Position, scroller.Max);
    out.indicatorPos = QPoint(w / 2 - textWidth(out.indicator) / 2, h - metrics.height - 5);
    out.previousButton = EdgeRect(w / 2 - half - 20, h - 26, w / 2 - half, h - 1);
    out.nextButton = EdgeRect(w / 2 + half, h - 26, w / 2 + half + 20, h - 1);
    // Each arrow is its character twice, three pixels apart, which reads as bold.
    const auto arrowsOf = [](const QRect& button) {
        return std::array<QPoint, 2>{button.topLeft() + QPoint(5, 6),
                                     button.topLeft() + QPoint(8, 6)};
    };
    out.previousArrows = arrowsOf(out.previousButton);
    out.nextArrows = arrowsOf(out.nextButton);
    out.previousPossible = scroller.Position > scroller.Min;
    out.nextPossible = scroller.Position < scroller.Max;

    out.deleteShown = config.ShowDelete && messageCount > 0;
    // The delete button sits just right of next when the bar shows (x 144 above), otherwise
    // centred at w/2-10.
    const int deleteLeft = out.barShown ? w / 2 + half + 20 : w / 2 - 10;
    out.deleteButton = QRect(deleteLeft, h - 26, 20, 25);
    return out;
}

} // namespace pgm::notify
