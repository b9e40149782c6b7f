#include "logging/LogLine.h"

namespace pgm::logging {

QString TLogRecord::AsLine() const
{
    // A line break inside a text would split the record on disk and could
    // make the piece after it look like a record of its own; it is written
    // as a blank. Built in one buffer: a run writes a line per removal.
    QString line;
    line.reserve(TimeStamp.size() + 2 * Title.size() + Description.size() + 5);
    const auto put = [&line](const QString& text, bool doubleSeparator) {
        for (const QChar c : text) {
            if (c == u'\r' || c == u'\n')
                line += u' ';
            else if (doubleSeparator && c == u'>')
                line += QLatin1String(">>");
            else
                line += c;
        }
    };
    line += u'[';
    put(TimeStamp, false);
    line += u']';
    put(Title, true);
    line += u'>';
    put(Description, false);
    line += QLatin1String("\r\n");
    return line;
}

std::optional<TLogRecord> ParseLogLine(QStringView line)
{
    const qsizetype open = line.indexOf(u'[');
    if (open < 0)
        return std::nullopt;
    const qsizetype close = line.indexOf(u']', open + 1);
    if (close < 0)
        return std::nullopt;
    TLogRecord record;
    record.TimeStamp = line.sliced(open + 1, close - open - 1).toString();
    const QStringView tail = line.sliced(close + 1);
    qsizetype separator = -1;
    for (qsizetype i = 0; i < tail.size(); ++i) {
        if (tail[i] != u'>')
            continue;
        if (i + 1 < tail.size() && tail[i + 1] == u'>') {
            ++i; // an escaped pair
            continue;
        }
        separator = i;
        break;
    }
    if (separator >= 0) {
        record.Title = tail.first(separator).toString();
        record.Description = tail.sliced(separator + 1).toString();
    } else {
        record.Title = tail.toString();
    }
    record.Title.replace(QStringLiteral(">>"), QStringLiteral(">"));
    return record;
}

} // namespace pgm::logging
