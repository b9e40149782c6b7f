#pragma once

#include <QString>
#include <QVariantList>

namespace pgm::update {

// printf-like formatting of the update's message texts, as the translated
// texts use it:
//   %s      a text
//   %d      an integer; "%.2d" gives at least two digits ("05", "-05")
//   %n      a number with the locale's thousands separator; "%.2n" with two
//           decimals (the default is two as well)
//   %f      a number without thousands separator, "%.1f" etc.
//   %%      a per cent sign
// A width ("%5d", "%-5s") pads with blanks. Arguments are taken in order.
// A specifier without an argument, or whose argument is of the wrong kind (a
// text for %d, say), stays in the result as written, and a wrong argument is
// used up all the same, so that the following ones keep their places. A "%"
// that starts no known specifier stays as it is. The locale is QLocale().
QString FormatMessage(const QString& format, const QVariantList& args);

} // namespace pgm::update
