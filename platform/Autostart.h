#pragma once

#include "platform/Result.h"

#include <QString>

namespace pgm::platform {

// Starting with the desktop session: an XDG autostart entry
// "<name>.desktop" in $XDG_CONFIG_HOME/autostart (~/.config/autostart)
// whose Exec is the program's full path.
QString AutostartEntryPath(const QString& name);
// Creates the folder when missing and writes the entry safely.
Result AddAutostartEntry(const QString& name, const QString& programPath);
// Removes the entry if there is one; a missing entry is no error. A failure
// carries "Datei <path> kann nicht gelöscht werden. <reason>".
Result RemoveAutostartEntry(const QString& name);

// A path as one argument of a desktop entry's Exec line: quoted, with the
// characters that the format reserves escaped.
QString QuoteExecArgument(const QString& path);

} // namespace pgm::platform
