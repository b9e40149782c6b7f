#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace pgm::logging {

// One line of the log: three texts, kept exactly as the caller gave them.
struct TLogRecord
{
    QString TimeStamp;
    QString Title;
    QString Description;

    // "[" TimeStamp "]" Title-with-">"-doubled ">" Description "\r\n"
    QString AsLine() const;

    bool operator==(const TLogRecord&) const = default;
};

// The record a line of the log holds (without its line end), read back the
// way AsLine writes it: the time stamp between the first "[" and the "]"
// after it, the title up to the first ">" that is not one of a doubled pair
// (the pairs undoubled), the description after it. A line without a
// separator is all title. Nothing for a line without the brackets: it is no
// record.
std::optional<TLogRecord> ParseLogLine(QStringView line);

} // namespace pgm::logging
