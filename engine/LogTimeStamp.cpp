#include "engine/RunHost.h"

#include <QDateTime>

#include <ctime>

namespace pgm::engine {

QString LogTimeStamp()
{
    // A run logs one record per file; the text only changes once a second.
    thread_local std::time_t cachedSecond = -1;
    thread_local QString cachedText;
    const std::time_t now = std::time(nullptr);
    if (now != cachedSecond) {
        cachedText =
            QDateTime::fromSecsSinceEpoch(now).toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
        cachedSecond = now;
    }
    return cachedText;
}

} // namespace pgm::engine
