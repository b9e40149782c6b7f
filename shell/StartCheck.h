#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

namespace pgm::engine {
class CheckListModel;
}

namespace pgm::shell {

// True for a non-empty text of the digits 0 to 9 only (no blanks, no sign).
bool IsDigitString(const QString& text);

// "automatische Ausführung in M Minuten, S Sekunden" (1 Minute, 1 Sekunde).
QString CountdownText(std::int64_t seconds);

struct StartCheckResult
{
    bool ok = true;
    QStringList messages; // in the order they are shown
};

// Whether a run may start: a filter list with entries but none checked, a
// folder list with entries but none checked (not while the settings are
// loading), and, outside loading, an empty list stop it, each with its
// message.
StartCheckResult CheckLists(const engine::CheckListModel& folders,
                            const engine::CheckListModel& filters, bool settingsLoading);

} // namespace pgm::shell
