#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace pgm::logging {

// A record that tells of something that went wrong: known by its title
// alone (one of platform::LogTitle::Failures, framing blanks aside), as a
// file name in the description may read like an error.
bool IsFailureLine(QStringView line);

// The lines of `lines` that are failure records, in their order.
QStringList FailureLines(const QStringList& lines);

} // namespace pgm::logging
