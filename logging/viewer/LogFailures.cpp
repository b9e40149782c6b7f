#include "logging/viewer/LogFailures.h"

#include <array>

namespace pgm::logging {
namespace {

// The titles the cleaning run, the undo and the refusal of a folder write
// when something failed, without their framing blanks. An abort by the user,
// a folder dropped from the list on request and the summaries are no
// failures: the failures they follow have records of their own.
constexpr std::array<QStringView, 7> kFailureTitles = {
    u"Error deleting file",    u"Error while moving to trashcan",
    u"Folder doesnt exist",    u"Trashcan record not written",
    u"Trashcan not available", u"Error restoring from trashcan",
    u"Folder not watched",
};

} // namespace

QString LogLineTitle(QStringView line)
{
    const qsizetype open = line.indexOf(u'[');
    if (open < 0)
        return QString();
    const qsizetype close = line.indexOf(u']', open + 1);
    if (close < 0)
        return QString();
    const QStringView tail = line.sliced(close + 1);
    // The separator is the first ">" that is not one of a doubled pair.
    qsizetype separator = tail.size();
    for (qsizetype i = 0; i < tail.size(); ++i) {
        if (tail[i] != u'>')
            continue;
        if (i + 1 < tail.size() && tail[i + 1] == u'>') {
            ++i;
            continue;
        }
        separator = i;
        break;
    }
    QString title = tail.first(separator).toString();
    title.replace(QStringLiteral(">>"), QStringLiteral(">"));
    return title;
}

bool IsFailureLine(QStringView line)
{
    const QString title = LogLineTitle(line);
    const QStringView trimmed = QStringView(title).trimmed();
    for (QStringView failure : kFailureTitles)
        if (trimmed == failure)
            return true;
    return false;
}

QStringList FailureLines(const QStringList& lines)
{
    QStringList out;
    for (const QString& line : lines)
        if (IsFailureLine(line))
            out.append(line);
    return out;
}

} // namespace pgm::logging
