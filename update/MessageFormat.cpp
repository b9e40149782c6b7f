/*
 * Formats the update's message texts printf-style. FormatMessage walks the format once from left
 * to right, copies plain text, and parses each specifier into flag, width, precision and type
 * before handing the next argument to one of the helpers. Each helper returns nullopt when the
 * argument is of the wrong kind, and FormatMessage then copies the specifier text as written. Only
 * width padding is applied outside the helpers.
 */
#include "update/MessageFormat.h"

#include <QLocale>
#include <QMetaType>

#include <optional>

namespace pgm::update {

namespace {

bool IsIntegerType(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

bool IsNumberType(const QVariant& value)
{
    return IsIntegerType(value) || value.typeId() == QMetaType::Double ||
           value.typeId() == QMetaType::Float;
}

// Builds the digits of the magnitude, zero-pads them to the precision and only then puts the sign
// in front, so -5 with "%.2d" gives "5", then "05", then "-05". Unsigned 64-bit values are read
// with toULongLong, so values above the signed maximum keep their digits.
std::optional<QString> FormatInteger(const QVariant& value, int precision)
{
    if (!IsIntegerType(value))
        return std::nullopt;
    QString digits;
    bool negative = false;
    if (value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::ULong) {
        digits = QString::number(value.toULongLong());
    } else {
        const qlonglong number = value.toLongLong();
        negative = number < 0;
        // The magnitude as unsigned, so the smallest value has one too.
        const qulonglong magnitude =
            negative ? qulonglong(0) - static_cast<qulonglong>(number) : qulonglong(number);
        digits = QString::number(magnitude);
    }
    if (precision > digits.size())
        digits.prepend(QString(precision - digits.size(), QLatin1Char('0')));
    return negative ? QLatin1Char('-') + digits : digits;
}

std::optional<QString> FormatNumber(const QVariant& value, int precision, bool grouped)
{
    if (!IsNumberType(value))
        return std::nullopt;
    QLocale locale;
    if (!grouped)
        locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    else
        locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    // A missing precision (-1) means two decimals. Grouping is set or cleared explicitly because
    // the default locale's options may hold either, so 1234.5 gives "1,234.50" for %n and
    // "1234.50" for %f in an English locale.
    return locale.toString(value.toDouble(), 'f', precision < 0 ? 2 : precision);
}

std::optional<QString> FormatText(const QVariant& value)
{
    // An invalid variant or one that cannot become text counts as the wrong kind.
    if (!value.isValid() || !value.canConvert<QString>())
        return std::nullopt;
    return value.toString();
}

} // namespace

QString FormatMessage(const QString& format, const QVariantList& args)
{
    QString out;
    out.reserve(format.size() + 16);
    qsizetype next = 0; // the next argument
    const qsizetype n = format.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = format.at(i);
        if (c != QLatin1Char('%')) {
            out += c;
            ++i;
            continue;
        }
        // Handled before parsing, so "%%d" gives "%d" and uses no argument.
        if (i + 1 < n && format.at(i + 1) == QLatin1Char('%')) {
            out += QLatin1Char('%');
            i += 2;
            continue;
        }
        // %[-][width][.precision]type
        qsizetype j = i + 1;
        bool left = false;
        if (j < n && format.at(j) == QLatin1Char('-')) {
            left = true;
            ++j;
        }
        int width = 0;
        // Accumulation stops once width reaches 1000, which also keeps the int from overflowing.
        // For "%12345d", width stops at 1234 and the next character '5' is not a type, so the "%"
        // stays as plain text.
        while (j < n && format.at(j).isDigit() && width < 1000)
            width = width * 10 + format.at(j++).digitValue();
        int precision = -1;
        if (j < n && format.at(j) == QLatin1Char('.')) {
            ++j;
            precision = 0;
            while (j < n && format.at(j).isDigit() && precision < 1000)
                precision = precision * 10 + format.at(j++).digitValue();
        }
        // Lowercased, so "%S" and "%D" work too. At the end of the format there is no type, so a
        // trailing "%" is copied as text.
        const QChar type = j < n ? format.at(j).toLower() : QChar();
        if (type != QLatin1Char('s') && type != QLatin1Char('d') && type != QLatin1Char('n') &&
            type != QLatin1Char('f')) {
            // Not a specifier: the "%" is plain text.
            out += c;
            ++i;
            continue;
        }
        const qsizetype end = j + 1;
        std::optional<QString> piece;
        if (next < args.size()) {
            // The argument is used up even when it turns out to be of the wrong kind.
            const QVariant& arg = args.at(next++);
            if (type == QLatin1Char('s'))
                piece = FormatText(arg);
            else if (type == QLatin1Char('d'))
                piece = FormatInteger(arg, precision);
            else
                piece = FormatNumber(arg, precision, type == QLatin1Char('n'));
        }
        if (!piece) {
            // The whole specifier is copied, for example "%.2d", not just the "%".
            out += format.mid(i, end - i);
        } else {
            // Width only pads and never cuts a longer piece.
            if (piece->size() < width) {
                const QString pad(width - piece->size(), QLatin1Char(' '));
                *piece = left ? *piece + pad : pad + *piece;
            }
            out += *piece;
        }
        i = end;
    }
    return out;
}

} // namespace pgm::update
