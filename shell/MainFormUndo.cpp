// Undoing the last run into the trash, from the window and its tray menu.
#include "engine/TrashRecord.h"
#include "engine/TrashUndo.h"
#include "shell/Dialogs.h"
#include "shell/MainForm.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>

namespace pgm::shell {

namespace {

// Caption of every error and question box the undo shows.
const QString kUndoCaption = QStringLiteral("Letzten Lauf rückgängig machen");
// A box names this many files that stayed in the trash; the log names all.
constexpr std::size_t kFailuresShown = 10;

} // namespace

// The checks go from worst to best: an unusable record gives its reason, a missing one a fixed
// line, otherwise the file count and the run's start (seconds since the epoch, in local time); for
// example, 12 entries from a cut-off run add the note that the run was interrupted.
QString UndoToolTip(const engine::TrashUndoState& state)
{
    if (state.unusable)
        return QStringLiteral("Die Aufzeichnung des letzten Laufs in den Papierkorb ist nicht "
                              "verwendbar: ") +
               state.unusableReason;
    if (!state.available)
        return QStringLiteral("Kein Lauf in den Papierkorb, der rückgängig gemacht werden kann");
    QString tip = QStringLiteral("Holt %1 Dateien des Laufs in den Papierkorb vom %2 zurück")
                      .arg(state.entries)
                      .arg(QDateTime::fromSecsSinceEpoch(state.startedAt)
                               .toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")));
    if (state.cutOff)
        tip += QStringLiteral(" (der Lauf wurde unterbrochen)");
    return tip;
}

// Reads the record's state from disk again; UndoButtonClick calls this on every way out, through
// its guard.
void TMainForm::RefreshUndoState()
{
    undoState_ = engine::LastTrashRunState(store_.DataFolder());
    ShowUndoState();
}

// UndoButton may not exist yet, and the tray's UndoAction may be null; both get the same enabled
// state and tip.
void TMainForm::ShowUndoState()
{
    if (!UndoButton)
        return;
    const engine::TrashUndoState& state = undoState_;
    // Undo is offered only while neither a run nor an undo is working.
    const bool idle = !cleaner_.Running() && !undoing_;
    QString tip = UndoToolTip(state);
    // Only a run into the trash can be given back; the choice above says
    // which kind the next run is.
    if (DirectDeleteRB->isChecked())
        tip += QStringLiteral("\nDirekt gelöschte Dateien können nicht zurückgeholt werden.");
    UndoButton->setEnabled(state.available && idle);
    UndoButton->setToolTip(tip);
    if (UndoAction) {
        UndoAction->setEnabled(state.available && idle);
        UndoAction->setToolTip(tip);
    }
}

// Order: read the record, ask, take the run lock, read again under the lock, undo, then report.
void TMainForm::UndoButtonClick()
{
    if (cleaner_.Running() || undoing_ || closeAfterRun_ || closing_)
        return;
    const QString recordPath = engine::TrashRecordPathIn(store_.DataFolder());
    const engine::TrashRecordRead read = engine::ReadTrashRecord(recordPath);
    // Runs on every return below, so the button and tray action show the record as the undo left
    // it.
    const auto refresh = qScopeGuard([this] { RefreshUndoState(); });
    // A record with no entries counts as no run to undo.
    if (read.status != engine::TrashRecordRead::Status::Ok || read.record.entries.empty()) {
        ShowError(read.status == engine::TrashRecordRead::Status::Unusable
                      ? read.error
                      : QStringLiteral("Kein Lauf in den Papierkorb, der rückgängig gemacht "
                                       "werden kann."),
                  kUndoCaption);
        return;
    }
    if (!dialogs_.Question(QStringLiteral("%1 Dateien des letzten Laufs aus dem Papierkorb an "
                                          "ihren Platz zurücklegen?")
                               .arg(read.record.entries.size()),
                           kUndoCaption))
        return;
    // The same lock as a run: purgomat-clean must not clean or undo while
    // files come back.
    if (const QString refused = RunLockRefusal(); !refused.isEmpty()) {
        ShowError(refused, QStringLiteral("Fehler"));
        return;
    }
    // Set before ShowUndoState, so the undo controls go dark; the start button is disabled too
    // while files come back.
    undoing_ = true;
    StartButton->setEnabled(false);
    ShowUndoState();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Declared after the refresh guard, so it runs first: the lock is released and undoing_
    // cleared before RefreshUndoState computes the controls' state.
    const auto restore = qScopeGuard([this] {
        cleaner_.ReleaseRunLock();
        undoing_ = false;
        StartButton->setEnabled(true);
        QApplication::restoreOverrideCursor();
    });
    // Read again under the lock: a run of purgomat-clean may have replaced
    // the record while the question was open.
    const engine::TrashRecordRead locked = engine::ReadTrashRecord(recordPath);
    if (locked.status != engine::TrashRecordRead::Status::Ok) {
        ShowError(locked.status == engine::TrashRecordRead::Status::Unusable
                      ? locked.error
                      : QStringLiteral("Kein Lauf in den Papierkorb, der rückgängig gemacht "
                                       "werden kann."),
                  kUndoCaption);
        return;
    }
    const engine::UndoSummary summary = engine::UndoTrashRun(locked.record, recordPath, *this);
    SetStatusText(summary.restored == 1
                      ? QStringLiteral("1 Datei wiederhergestellt")
                      : QStringLiteral("%1 Dateien wiederhergestellt").arg(summary.restored));
    // Everything came back and the record was handled: the status line is the only report.
    if (summary.failed.empty() && summary.recordError.isEmpty())
        return;
    QStringList lines;
    // At most kFailuresShown files are named: with 25 failures, 10 lines and then "… und 15
    // weitere".
    for (std::size_t i = 0; i < summary.failed.size() && i < kFailuresShown; ++i)
        lines << QString::fromUtf8(summary.failed[i].path) + QStringLiteral(": ") +
                     summary.failed[i].reason;
    if (summary.failed.size() > kFailuresShown)
        lines << QStringLiteral("… und %1 weitere (siehe Logdatei)")
                     .arg(summary.failed.size() - kFailuresShown);
    if (!summary.recordError.isEmpty())
        lines << summary.recordError;
    ShowError(QStringLiteral("%1 Dateien wiederhergestellt, %2 nicht:\n")
                      .arg(summary.restored)
                      .arg(summary.failed.size()) +
                  lines.join(u'\n'),
              kUndoCaption);
}

} // namespace pgm::shell
