#include "l10n/CommaText.h"

namespace pgm::l10n {

namespace {

// Blanks and control characters separate unquoted items; a NUL ends the text
// as it ends a stored string.
bool IsBlank(QChar c)
{
    return c.unicode() >= 1 && c.unicode() <= u' ';
}

} // namespace

QStringList ParseCommaText(const QString& text)
{
    QStringList items;
    qsizetype end = text.indexOf(QChar(0));
    if (end < 0)
        end = text.size();
    qsizetype i = 0;
    const auto skipBlanks = [&] {
        while (i < end && IsBlank(text[i]))
            ++i;
    };

    skipBlanks();
    while (i < end) {
        QString item;
        if (text[i] == u'"') {
            // Up to the closing quote; "" stands for one quote. An unclosed
            // quote takes the rest of the text.
            ++i;
            while (i < end) {
                if (text[i] == u'"') {
                    if (i + 1 < end && text[i + 1] == u'"') {
                        item.append(u'"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item.append(text[i++]);
            }
        } else {
            const qsizetype start = i;
            while (i < end && text[i].unicode() > u' ' && text[i] != u',')
                ++i;
            item = text.mid(start, i - start);
        }
        items.append(item);
        skipBlanks();
        if (i < end && text[i] == u',') {
            ++i;
            if (i == end)
                items.append(QString());
            skipBlanks();
        }
    }
    return items;
}

} // namespace pgm::l10n
