#pragma once

#include <QString>
#include <QStringList>

namespace pgm::l10n {

// Splits comma text into its items, as stored string lists are written:
// items are separated by "," or, outside quotes, by blanks and control
// characters; an item in double quotes may hold those, with "" for a quote.
// A trailing "," gives a last empty item. Any text is accepted.
QStringList ParseCommaText(const QString& text);

} // namespace pgm::l10n
