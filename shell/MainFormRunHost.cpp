// The window as the run's host: what the engine asks of it and what it
// shows of a run (status line, tray tool tip, pop-up), brought to the screen
// at a bounded rate.
#include "engine/Conditions.h"
#include "engine/Filters.h"
#include "platform/Autostart.h"
#include "platform/IniFile.h"
#include "platform/Result.h"
#include "shell/Dialogs.h"
#include "shell/ListEditing.h"
#include "shell/MainForm.h"
#include "shell/StartCheck.h"
#include <QApplication>
#include <QCheckBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace pgm::shell {

bool TMainForm::DirectDeleteChosen()
{
    return DirectDeleteRB->isChecked();
}

bool TMainForm::LoggingOn()
{
    return LogCheckBox->isChecked();
}

bool TMainForm::MessagesOn()
{
    return MessagesCheckbox->isChecked();
}

void TMainForm::AddLogRecord(const QString& timeStamp, const QString& title,
                             const QString& description)
{
    LogFile1.Add(timeStamp, title, description);
}

// A run reports an outcome per file, far faster than anyone can read or a
// screen can show: the label, the tray's tool tip and the pop-up show the
// newest outcome at display rate, and every message still joins the pop-up's
// list, so its counter and arrows reach all of them.
void TMainForm::SetStatusText(const QString& text)
{
    pendingStatus_ = text;
    ScheduleDisplay();
}

void TMainForm::PopupMessage(const QString& text)
{
    pendingPopup_.append(text);
    ScheduleDisplay();
}

void TMainForm::ScheduleDisplay()
{
    if (!displayClock_.isValid() || displayClock_.elapsed() >= DisplayIntervalMs) {
        FlushDisplay();
        return;
    }
    if (!displayTimer_.isActive())
        displayTimer_.start(
            std::max<int>(1, DisplayIntervalMs - static_cast<int>(displayClock_.elapsed())));
}

void TMainForm::FlushDisplay()
{
    displayTimer_.stop();
    if (!pendingStatus_ && pendingPopup_.isEmpty())
        return;
    displayClock_.start();
    ++DisplayRefreshes;
    if (pendingStatus_) {
        CountDownlabel->setText(*pendingStatus_);
        TrayIcon1->setToolTip(engine::CheckListModel::PlainToolTip(pendingStatus_->left(127)));
        pendingStatus_.reset();
    }
    if (!pendingPopup_.isEmpty()) {
        // The list takes them all before the window paints once.
        const QStringList messages = std::exchange(pendingPopup_, {});
        for (const QString& message : messages)
            AlertPopup1.AlertMessages.Add().SetText(message);
        AlertPopup1.Last();
        AlertPopup1.Show();
    }
}

bool TMainForm::AskQuestion(const QString& text, const QString& caption)
{
    if (quietErrors_)
        return false; // the session ends: nobody is there to answer
    return dialogs_.Question(text, caption);
}

void TMainForm::ShowError(const QString& text, const QString& caption)
{
    if (quietErrors_) {
        PrintError(text);
        return;
    }
    dialogs_.Error(text, caption);
}

void TMainForm::SetAbortEnabled(bool enabled)
{
    AbortButton->setEnabled(enabled);
    ShowUndoState(); // no undo while a run moves files
}

// A run asks after every file and folder; the window answers by time, not
// per file: its events are worked through once PumpIntervalMs have passed
// since the last time, so at once after a step that took longer.
void TMainForm::ProcessEvents()
{
    if (pumpClock_.isValid() && pumpClock_.elapsed() < PumpIntervalMs)
        return;
    ++EventPumps;
    QCoreApplication::processEvents();
    pumpClock_.start();
}

} // namespace pgm::shell
