#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace pgm::logging {

// The title of a log line as the log writes it ("[" time stamp "]" title
// ">" description, with ">" doubled in the title), with ">" undoubled; empty
// for a line that is not a record.
QString LogLineTitle(QStringView line);

// A record that tells of something that went wrong: known by its title
// alone, as a file name in the description may read like an error.
bool IsFailureLine(QStringView line);

// The lines of `lines` that are failure records, in their order.
QStringList FailureLines(const QStringList& lines);

} // namespace pgm::logging
