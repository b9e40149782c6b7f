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
    return QStringLiteral("automatische Ausführung in %1 Minuten, %2 Sekunden")
        .arg(seconds / 60)
        .arg(seconds % 60);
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
    if (!settingsLoading && folders.Count() > 0 && !folders.AnyChecked()) {
        result.messages.append(
            QStringLiteral("Es kann nicht gestartet werden, da kein zu überwachendes Verzeichnis "
                           "ausgewählt wurde ausgewählt wurde!"));
        result.ok = false;
    }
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
