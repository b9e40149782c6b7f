#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTime>

#include <cstdint>

namespace pgm::shell {

// Where a window of `frame` size (title bar and borders included) goes in a
// screen's available `area`: centred where it fits; along an axis where it
// does not, at the area's start, so that its title bar and its left edge stay
// reachable.
QPoint WindowPlacement(const QRect& area, const QSize& frame);

// The status line after a run, for example "12 Dateien entfernt (3,4 MB) um
// 14:05"; failures are told after the time.
QString RunSummaryText(std::int64_t files, std::int64_t bytes, std::int64_t failures,
                       const QTime& at);

} // namespace pgm::shell
