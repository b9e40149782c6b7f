/*
 * Tests a text for digits only, words a countdown in minutes and seconds, and collects every
 * reason the two check lists stop a run from starting.
 */
#include "shell/StartCheck.h"

#include "engine/CheckListModel.h"

namespace pgm::shell {

bool IsDigitString(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

QString CountdownText(std::int64_t seconds)
{
    // For example, 61 seconds gives "1 Minute, 1 Sekunde" and 120 gives "2 Minuten, 0 Sekunden".
    const std::int64_t minutes = seconds / 60;
    const std::int64_t rest = seconds % 60;
    return QStringLiteral("automatische Ausführung in %1 %2, %3 %4")
        .arg(minutes)
        .arg(minutes == 1 ? QStringLiteral("Minute") : QStringLiteral("Minuten"))
        .arg(rest)
        .arg(rest == 1 ? QStringLiteral("Sekunde") : QStringLiteral("Sekunden"));
}

StartCheckResult CheckLists(const engine::CheckListModel& folders,
                            const engine::CheckListModel& filters, bool settingsLoading)
{
    StartCheckResult result;
    if (filters.Count() > 0 && !filters.AnyChecked()) {
        result.messages.append(QStringLiteral(
            "Es kann nicht gestartet werden, da keine Datei/Filter ausgewählt wurde!"));
        result.ok = false;
    }
    // Each failing check adds its message instead of stopping at the first, so an unchecked filter
    // list and an unchecked folder list are both reported.
    if (!settingsLoading && folders.Count() > 0 && !folders.AnyChecked()) {
        result.messages.append(
            QStringLiteral("Es kann nicht gestartet werden, da kein zu überwachendes Verzeichnis "
                           "ausgewählt wurde!"));
        result.ok = false;
    }
    // While the settings load, empty lists do not stop a run.
    if (settingsLoading)
        return result;
    if (folders.Count() == 0 || filters.Count() == 0) {
        result.messages.append(
            QStringLiteral("Es kann nicht gestartet werden, da eine der beiden Listen leer ist!"));
        result.ok = false;
    }
    return result;
}

} // namespace pgm::shell
