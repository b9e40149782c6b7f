#pragma once

#include <QByteArray>

namespace pgm::clean {

// A path as a terminal may show it: unchanged when it holds nothing that a
// terminal would act on, else quoted as a shell word, $'...', in which the
// control characters (C0, DEL and C1), bytes that are no UTF-8 and the
// quote and backslash are escaped (\n, \t, \r, \xHH, \', \\). A name with a
// line break then stays on its line, and an escape sequence in a name cannot
// move the cursor or retitle the window; the word can be pasted into a shell.
// The paths shown are absolute, so a shown $'...' is always a quoted one.
QByteArray TerminalQuoted(const QByteArray& path);

} // namespace pgm::clean
