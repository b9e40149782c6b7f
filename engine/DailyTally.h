#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QDate>
#include <QString>

#include <cstdint>
#include <map>

namespace pgm::engine {

// "pgm-tally.txt" in the data folder: how many files every local day's runs
// removed and how many bytes that freed. The log is bounded and loses old
// records; this file keeps a year of days whatever the log does.
//
//   purgomat-daily-tally 1
//   2026-12-13<TAB>12<TAB>3456789
//   ...
//
// One line per day (day, files, bytes), oldest first. A reader skips every
// line that is not of this form (the header too), so a damaged or foreign
// line costs that line only.
QString TallyPathIn(const QString& dataFolder);

struct DayCount
{
    std::int64_t files = 0;
    std::int64_t bytes = 0;
};
using DailyTally = std::map<QDate, DayCount>;

// At most this many days are kept: a year, leap years included.
inline constexpr int MaxTallyDays = 366;
// A read takes at most this many bytes, whole lines only; a tally of ours is
// far smaller (about 40 bytes a day).
inline constexpr qint64 MaxTallyBytes = qint64{64} << 10;

// Adds without overflow: the sum stops at the largest value.
std::int64_t SaturatedAdd(std::int64_t a, std::int64_t b);

// The days of `bytes`; bad lines are skipped. A day that occurs twice is
// summed: each line counts runs of its own, and none is lost that way.
DailyTally ParseTally(const QByteArray& bytes);
QByteArray FormatTally(const DailyTally& tally);

// Keeps the MaxTallyDays newest days up to `today`. Days after `today` (a
// clock that was set ahead) are kept only in the room that real days leave,
// nearest first: they never push real days out.
void TrimTally(DailyTally& tally, QDate today);

struct TallyRead
{
    enum class Status
    {
        Ok,
        Missing,  // no tally yet
        Unusable, // a link, a folder, a FIFO or unreadable (`error`)
    };
    Status status = Status::Missing;
    DailyTally days;
    QString error; // "Datei … kann nicht geöffnet werden. …"
};

// Reads the tally at `path`: never through a link, never waiting on a FIFO,
// and at most MaxTallyBytes of a larger file.
TallyRead ReadTally(const QString& path);

// Adds one run's removals to `day` and writes the tally anew (a new file
// renamed over the name, trimmed to a year with `day` as today). Anything
// but a regular file at the name is refused and left as it is. Nothing is
// written for a run that removed nothing.
platform::Result AddToTally(const QString& path, QDate day, std::int64_t files, std::int64_t bytes);

} // namespace pgm::engine
