// The handlers of the main window: settings, automatic execution, the start
// and abort buttons and list editing.
#include "engine/Conditions.h"
#include "engine/Filters.h"
#include "platform/Autostart.h"
#include "platform/IniFile.h"
#include "platform/LogRecordTitles.h"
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
namespace {

const QString AutostartName = QStringLiteral("Velquor-Beacon");

int SelectedRow(const QListView* list)
{
    const QModelIndexList selected = list->selectionModel()->selectedIndexes();
    int row = -1;
    for (const QModelIndex& index : selected)
        if (row < 0 || index.row() < row)
            row = index.row();
    return row;
}

} // namespace

void TMainForm::ConnectHandlers()
{
    auto on = [this](auto* sender, auto signal, void (TMainForm::*handler)()) {
        connect(sender, signal, this,
                [this, handler] { RunHandler([this, handler] { (this->*handler)(); }); });
    };
    on(BitBtn1, &QPushButton::clicked, &TMainForm::BitBtn1Click);
    on(PathMarkAllBtn, &QPushButton::clicked, &TMainForm::PathMarkAllBtnClick);
    on(PathMarkNoneBtn, &QPushButton::clicked, &TMainForm::PathMarkNoneBtnClick);
    on(PathDeleteBtn, &QPushButton::clicked, &TMainForm::PathDeleteBtnClick);
    on(OpenFilterButton, &QPushButton::clicked, &TMainForm::OpenFilterButtonClick);
    on(ExtensionButton, &QPushButton::clicked, &TMainForm::ExtensionButtonClick);
    on(ExtensionEdit, &QLineEdit::returnPressed, &TMainForm::ExtensionButtonClick);
    on(FilterAddAllBtn, &QPushButton::clicked, &TMainForm::FilterAddAllBtnClick);
    on(FilterAddNoneBtn, &QPushButton::clicked, &TMainForm::FilterAddNoneBtnClick);
    on(FilterDeleteBtn, &QPushButton::clicked, &TMainForm::FilterDeleteBtnClick);
    on(FolderCheckListBox, &QListView::clicked, &TMainForm::FolderCheckListBoxClick);
    on(FileCheckListBox, &QListView::clicked, &TMainForm::FileCheckListBoxClick);
    on(StartButton, &QPushButton::clicked, &TMainForm::StartButtonClick);
    on(AbortButton, &QPushButton::clicked, &TMainForm::AbortButtonClick);
    // Setting a control from code runs its handler as a user change would,
    // whenever the value really changes.
    on(ActivateCheckBox, &QCheckBox::toggled, &TMainForm::ActivateCheckBoxClick);
    on(MinimiertCheckBox, &QCheckBox::toggled, &TMainForm::WriteSettings);
    on(LogCheckBox, &QCheckBox::toggled, &TMainForm::WriteSettings);
    on(MinimiertStartCheckBox, &QCheckBox::toggled, &TMainForm::MinimiertStartCheckBoxClick);
    on(ZeitintervallEdit, &QLineEdit::textChanged, &TMainForm::ZeitintervallEditChange);
    connect(DirectDeleteRB, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked)
            RunHandler([this] { DirectDeleteRBClick(); });
    });
    connect(TrashcanRB, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked)
            RunHandler([this] { TrashcanRBClick(); });
    });
    on(&Timer1, &QTimer::timeout, &TMainForm::Timer1Timer);
    displayTimer_.setSingleShot(true);
    connect(&displayTimer_, &QTimer::timeout, this, [this] { FlushDisplay(); });
    // A check mark toggled by keyboard or mouse is saved like any other edit.
    connect(&WatchFolderList, &engine::CheckListModel::CheckStateEdited, this,
            [this] { RunHandler([this] { WriteSettings(); }); });
    connect(&FilterList, &engine::CheckListModel::CheckStateEdited, this,
            [this] { RunHandler([this] { WriteSettings(); }); });
}

// The interval in seconds; an interval text that is no 32-bit number is the
// conversion error of the settings store.
std::int64_t TMainForm::IntervalSeconds()
{
    const std::optional<int> minutes = platform::ParseInteger(ZeitintervallEdit->text());
    if (!minutes)
        throw platform::FileError(
            QStringLiteral("'%1' ist kein gültiger Integer-Wert").arg(ZeitintervallEdit->text()));
    if (*minutes >= 0)
        lastValidIntervalSeconds_ = *minutes * std::int64_t{60};
    return *minutes * std::int64_t{60};
}

std::int64_t TMainForm::NextIntervalSeconds()
{
    const std::optional<int> minutes = platform::ParseInteger(ZeitintervallEdit->text());
    if (minutes && *minutes >= 0)
        lastValidIntervalSeconds_ = *minutes * std::int64_t{60};
    return lastValidIntervalSeconds_;
}

// --- settings store ---------------------------------------------------------

void TMainForm::ReadSettings()
{
    // A file that cannot be read is reported once; the rest still loads and
    // the store keeps that file until the user changes what it held.
    QStringList errors;
    auto note = [&errors](const QString& error) {
        if (!error.isEmpty() && !errors.contains(error))
            errors.append(error);
    };
    QString error;
    const settings::StoredOptions o = store_.ReadOptions(&error);
    note(error);
    ZeitintervallEdit->setText(QString::number(o.Zeitintervall));
    if (o.Loeschmethode != 0)
        TrashcanRB->setChecked(true);
    else
        DirectDeleteRB->setChecked(true);
    MinimiertCheckBox->setChecked(o.StartMinimized);
    ActivateCheckBox->setChecked(o.Aktiviert);
    LogCheckBox->setChecked(o.Logfile);
    MessagesCheckbox->setChecked(o.ShowMessages);
    MinimiertStartCheckBox->setChecked(o.Autostart);
    MinAgeMinutes = o.MinAgeMinutes;
    MinSizeKB = o.MinSizeKB;
    UpdateAtStartCheckBox->setChecked(o.UpdateCheckAtStart);
    error.clear();
    if (auto folders = store_.ReadFolders(&error))
        WatchFolderList.SetEntries(std::move(*folders));
    note(error);
    error.clear();
    if (auto filters = store_.ReadFilters(&error)) {
        FilterList.SetEntries(std::move(*filters));
    } else {
        for (const QString& text : engine::DefaultFilters())
            FilterList.Append(text);
    }
    note(error);
    error.clear();
    ExceptionList.SetEntries(
        store_.ReadExceptions(&error).value_or(settings::SettingsStore::Entries()));
    note(error);
    SetLBHScrollbar(FolderCheckListBox, WatchFolderList);
    SetLBHScrollbar(FileCheckListBox, FilterList);
    ShowConditions();
    RefreshUndoState();
    for (const QString& text : errors)
        ReportErrorText(text);
}

void TMainForm::WriteSettings()
{
    if (SettingsLoading)
        return;
    settings::OptionsToWrite o;
    o.ZeitintervallText = ZeitintervallEdit->text();
    o.StartMinimized = MinimiertCheckBox->isChecked();
    o.ShowMessages = MessagesCheckbox->isChecked();
    o.Autostart = MinimiertStartCheckBox->isChecked();
    o.Trashcan = TrashcanRB->isChecked();
    o.Aktiviert = ActivateCheckBox->isChecked();
    o.Logfile = LogCheckBox->isChecked();
    o.MinAgeMinutes = MinAgeMinutes;
    o.MinSizeKB = MinSizeKB;
    o.UpdateCheckAtStart = UpdateAtStartCheckBox->isChecked();
    store_.Write(o, WatchFolderList, FilterList, &ExceptionList);
}

void TMainForm::AddAutostartEntry()
{
    const platform::Result result = platform::AddAutostartEntry(AutostartName, paths_.programFile);
    if (!result)
        throw platform::FileError(result.error);
}

void TMainForm::RemoveAutostartEntry()
{
    const platform::Result result = platform::RemoveAutostartEntry(AutostartName);
    if (!result)
        throw platform::FileError(result.error);
}

void TMainForm::MinimiertStartCheckBoxClick()
{
    if (MinimiertStartCheckBox->isChecked())
        AddAutostartEntry();
    else
        RemoveAutostartEntry();
    WriteSettings();
}

// --- automatic execution ----------------------------------------------------

void TMainForm::Timer1Timer()
{
    if (!ActivateCheckBox->isChecked()) {
        // The last run's summary stays while nothing counts down.
        if (runSummary_.isEmpty())
            CountDownlabel->setText(QStringLiteral("automatische Ausführung deaktiviert"));
    } else if (CountdownSeconds < 1) {
        // Runs never overlap: during a manual run the automatic one waits,
        // and so it does while an error report is open or the window closes.
        if (!cleaner_.Running() && reportsOpen_ == 0 && !closeAfterRun_ && !closing_) {
            if (const QString unusable = ApplyRunConditions(); !unusable.isEmpty()) {
                // Nothing is removed while a condition meant to keep files
                // cannot be obeyed; the box waits for the user.
                CountdownSeconds = NextIntervalSeconds();
                ReportErrorText(unusable);
            } else if (const QString refused = RunLockRefusal(); !refused.isEmpty()) {
                // A run of this account elsewhere (the command line) holds the
                // run lock: this turn is skipped without a box, the next one comes.
                CountDownlabel->setText(QStringLiteral("automatische Ausführung übersprungen: ") +
                                        refused);
                CountdownSeconds = NextIntervalSeconds();
            } else {
                RunAutomatically();
            }
        }
    } else {
        if (summaryHoldTicks_ > 0)
            --summaryHoldTicks_; // the summary is read first
        else
            CountDownlabel->setText(CountdownText(CountdownSeconds));
        --CountdownSeconds;
    }
    // The label may show a file name: the tray's tool tip shows its characters.
    QString tip = CountDownlabel->text();
    if (!runSummary_.isEmpty() && tip != runSummary_)
        tip += QStringLiteral("\nLetzter Lauf: ") + runSummary_;
    TrayIcon1->setToolTip(engine::CheckListModel::PlainToolTip(tip.left(127)));
}

void TMainForm::RunAutomatically()
{
    Timer1.stop();
    CountDownlabel->setText(QStringLiteral("automatische Ausführung gestartet!"));
    const std::optional<QString> error = ErrorOf([this] { RunCleaning(); });
    cleaner_.ReleaseRunLock(); // when an error came before the run took it over
    // Back to counting from the last valid interval, whatever ended the run:
    // a count from zero would start the next run at once.
    CountdownSeconds = NextIntervalSeconds();
    if (error)
        ReportErrorText(*error); // the countdown waits while it is open
    if (!closeAfterRun_ && !closing_)
        Timer1.start();
}

void TMainForm::RunCleaning()
{
    // A close asked for during the run takes effect once the run and its
    // starter's records are done.
    struct CloseAfterwards
    {
        TMainForm& form;
        ~CloseAfterwards()
        {
            if (form.closeAfterRun_)
                QTimer::singleShot(0, &form, [f = &form] { f->close(); });
        }
    } closeAfterwards{*this};
    // The run's last outcome is on screen when it ends, however it ends.
    struct ShowLastOutcome
    {
        TMainForm& form;
        ~ShowLastOutcome()
        {
            form.FlushDisplay();
            form.ShowRunSummary();
            form.RefreshUndoState(); // a run into the trash can be undone now
        }
    } showLastOutcome{*this};
    LogFile1.BeginBatch();
    try {
        cleaner_.StartDeleting();
    } catch (...) {
        try {
            LogFile1.EndBatch();
        } catch (...) {
        }
        throw;
    }
    LogFile1.EndBatch();
}

QString TMainForm::ApplyRunConditions()
{
    const engine::ConditionsResult made =
        engine::MakeConditions(MinAgeMinutes, MinSizeKB, ExceptionList.Entries());
    if (!made.ok())
        return engine::ExceptionProblemText(made.problem, made.entry);
    cleaner_.RunConditions = made.conditions;
    return QString();
}

bool TMainForm::CheckLists()
{
    const StartCheckResult check = shell::CheckLists(WatchFolderList, FilterList, SettingsLoading);
    for (const QString& message : check.messages)
        dialogs_.Error(message, QStringLiteral("Fehler"));
    return check.ok;
}

void TMainForm::ActivateCheckBoxClick()
{
    // Switching says at once what happens now: the countdown, or "deaktiviert".
    runSummary_.clear();
    summaryHoldTicks_ = 0;
    if (!ActivateCheckBox->isChecked())
        return;
    if (!CheckLists()) {
        ActivateCheckBox->setChecked(false);
        return;
    }
    WriteSettings();
    CountdownSeconds = IntervalSeconds();
}

void TMainForm::ZeitintervallEditChange()
{
    if (!IsDigitString(ZeitintervallEdit->text())) {
        dialogs_.Error(QStringLiteral("Bitte geben Sie nur ganzzahlige Werte ein!"),
                       QStringLiteral("Fehler"));
        ReadSettings();
        return;
    }
    WriteSettings();
    CountdownSeconds = IntervalSeconds();
}

void TMainForm::StartButtonClick()
{
    if (cleaner_.Running() || closeAfterRun_ || closing_)
        return; // runs never overlap, and none starts while the window closes
    if (!CheckLists())
        return;
    if (const QString unusable = ApplyRunConditions(); !unusable.isEmpty()) {
        ShowError(unusable, QStringLiteral("Fehler"));
        return;
    }
    // Taken before the begin record: no records of a run that cannot happen.
    if (const QString refused = RunLockRefusal(); !refused.isEmpty()) {
        ShowError(refused, QStringLiteral("Fehler"));
        return;
    }
    const auto releaseLock = qScopeGuard([this] { cleaner_.ReleaseRunLock(); });
    if (MessagesCheckbox->isChecked())
        AlertPopup1.Show();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    cleaner_.InteractiveRun = true;
    struct Restore
    {
        engine::Cleaner& cleaner;
        ~Restore()
        {
            cleaner.InteractiveRun = false;
            QApplication::restoreOverrideCursor();
        }
    } restore{cleaner_};
    if (LogCheckBox->isChecked())
        LogFile1.Add(engine::LogTimeStamp(), platform::LogTitle::RunBegins.toString(), QString());
    RunCleaning();
    if (LogCheckBox->isChecked())
        LogFile1.Add(engine::LogTimeStamp(), platform::LogTitle::RunFinished.toString(), QString());
}

QString TMainForm::RunLockRefusal()
{
    switch (cleaner_.TakeRunLock()) {
    case engine::Cleaner::LockOutcome::Acquired:
        return QString();
    case engine::Cleaner::LockOutcome::Busy:
        return QStringLiteral("Ein anderer Reinigungslauf dieses Kontos läuft gerade "
                              "(purgomat-clean). Bitte später erneut versuchen.");
    case engine::Cleaner::LockOutcome::Failed:
        break;
    }
    return cleaner_.RunLockError();
}

void TMainForm::AbortButtonClick()
{
    cleaner_.AbortButtonClick();
}

void TMainForm::DirectDeleteRBClick()
{
    WriteSettings();
    ShowUndoState();
}

void TMainForm::TrashcanRBClick()
{
    WriteSettings();
    ShowUndoState();
}

// --- list editing -------------------------------------------------------------

void TMainForm::SaveAfterEdit(bool changed)
{
    if (changed)
        WriteSettings();
}

void TMainForm::SetLBHScrollbar(CheckListView* list, const engine::CheckListModel& model)
{
    QStringList texts;
    for (const auto& entry : model.Entries())
        texts.append(entry.text);
    const int extent = ScrollExtent(texts, list->viewport()->width());
    if (extent > 0)
        list->SetScrollExtent(extent);
}

void TMainForm::BitBtn1Click()
{
    const bool added = AddFolder(dialogs_, WatchFolderList, LastFolderDir);
    if (added)
        SetLBHScrollbar(FolderCheckListBox, WatchFolderList);
    SaveAfterEdit(added);
}

void TMainForm::OpenFilterButtonClick()
{
    const bool added = AddFilterFromFile(dialogs_, FilterList, LastFilterDir);
    if (added)
        SetLBHScrollbar(FileCheckListBox, FilterList);
    SaveAfterEdit(added);
}

void TMainForm::ExtensionButtonClick()
{
    const bool added = AddExtension(dialogs_, FilterList, ExtensionEdit->text());
    if (!added)
        return;
    SetLBHScrollbar(FileCheckListBox, FilterList);
    WriteSettings();
    ExtensionEdit->clear();
}

void TMainForm::PathMarkAllBtnClick()
{
    MarkAll(WatchFolderList, true);
    WriteSettings();
}

void TMainForm::PathMarkNoneBtnClick()
{
    MarkAll(WatchFolderList, false);
    WriteSettings();
}

void TMainForm::FilterAddAllBtnClick()
{
    MarkAll(FilterList, true);
    WriteSettings();
}

void TMainForm::FilterAddNoneBtnClick()
{
    MarkAll(FilterList, false);
    WriteSettings();
}

void TMainForm::PathDeleteBtnClick()
{
    SaveAfterEdit(DeleteSelected(dialogs_, WatchFolderList, SelectedRow(FolderCheckListBox), true));
}

void TMainForm::FilterDeleteBtnClick()
{
    SaveAfterEdit(DeleteSelected(dialogs_, FilterList, SelectedRow(FileCheckListBox), false));
}

void TMainForm::FolderCheckListBoxClick()
{
    WriteSettings();
}

void TMainForm::FileCheckListBoxClick()
{
    WriteSettings();
}

} // namespace pgm::shell
