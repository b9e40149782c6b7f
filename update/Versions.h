#pragma once

#include <QString>

namespace pgm::update {

// 1 when the offered version is newer than the running one, 0 when both are
// equal, -1 when the offered one is older. Each text is taken as four parts
// split at "."; a part compares as a number when both sides are integers,
// else as text with A-Z lowered, a prefix being the smaller.
int CompareVersions(const QString& offered, const QString& running);

// A version as a caller passes it ("Version 1.0.3 ") as the component keeps
// it ("1.0.3"): blanks trimmed at both ends, every "Version " removed
// without regard to case.
QString CleanVersionText(const QString& version);

// The version of the running program: the first line of "ver.ini" in
// programFolder (a trailing "/" or none) after its eight-character prefix,
// cleaned as above. Empty when the file is missing, unreadable or empty.
QString ReadRunningVersion(const QString& programFolder);

} // namespace pgm::update
