/*
 * Picks failure records out of log text. Each line is parsed as a record and counts only when its
 * trimmed title equals one of the platform's failure titles, also trimmed. FailureLines applies
 * that test to a list and keeps the original order.
 */
#include "logging/viewer/LogFailures.h"

#include "logging/LogLine.h"
#include "platform/LogRecordTitles.h"

#include <optional>

namespace pgm::logging {

bool IsFailureLine(QStringView line)
{
    // A line that does not parse as a record is never a failure.
    const std::optional<TLogRecord> record = ParseLogLine(line);
    if (!record)
        return false;
    // The blanks around a title are the writer's framing, not the title.
    const QStringView title = QStringView(record->Title).trimmed();
    for (const QStringView failure : platform::LogTitle::Failures)
        if (title == failure.trimmed())
            return true;
    return false;
}

QStringList FailureLines(const QStringList& lines)
{
    QStringList out;
    for (const QString& line : lines)
        if (IsFailureLine(line))
            out.append(line);
    return out;
}

} // namespace pgm::logging
