#pragma once

#include "engine/CheckListModel.h"
#include "engine/Cleaner.h"
#include "engine/RunHost.h"
#include "engine/TrashUndo.h"
#include "logging/LogFile.h"
#include "logging/viewer/LogViewer.h"
#include "notify/AlertPopup.h"
#include "settings/SettingsStore.h"
#include "shell/CheckListView.h"
#include "shell/ConditionsForm.h"
#include "shell/Promotions.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;

namespace pgm::widgets {
class TGradient;
class TLinkLabel;
class TPictureLink;
} // namespace pgm::widgets

namespace pgm::update {
class TOnlineUpdate;
}

namespace pgm::shell {

class Dialogs;
class TPreviewForm;

// Where the program finds its files; tests point them at scratch folders.
struct MainFormPaths
{
    QString dataFolder;    // ends with '/'
    QString programFolder; // ends with '/'; holds ver.ini
    QString programFile;   // the running executable, for the autostart entry
    // Whether the desktop has a notification area; without one, minimising
    // is ordinary.
    std::function<bool()> trayAvailable = [] {
        return QSystemTrayIcon::isSystemTrayAvailable();
    };
    // Opens a web page; by default the desktop's browser.
    std::function<void(const QUrl&)> openUrl;
};

// The main window: the two lists, the options, the countdown and the start
// and abort buttons. It is the run's host; its handlers are thin calls into
// the engine, the settings store and the list editing.
class TMainForm : public QWidget, public engine::RunHost
{
    Q_OBJECT

public:
    TMainForm(Dialogs& dialogs, const MainFormPaths& paths, QWidget* parent = nullptr);
    ~TMainForm() override;

    // Models of the two lists.
    engine::CheckListModel WatchFolderList;
    engine::CheckListModel FilterList;
    // The conditions every run obeys, as stored: the exception list and the
    // minimum age and size (0: none), set in the conditions dialog.
    engine::CheckListModel ExceptionList;
    int MinAgeMinutes = 0;
    int MinSizeKB = 0;

    logging::TLogFile LogFile1;
    notify::TAlertPopup AlertPopup1;
    QTimer Timer1;
    QTimer Timer2;

    // State shared by the handlers.
    bool SettingsLoading = false;
    std::int64_t CountdownSeconds = 0; // 64-bit: no interval can overflow it
    ImageRotation Rotation;            // the visible product picture and ImagePause
    QString ProgramFolder;
    QString ProgramVersion;
    QString LastFilterDir;
    QString LastFolderDir; // where the folder chooser opens next (home while empty)

    engine::Cleaner& Cleaner() { return cleaner_; }
    const settings::SettingsStore& Store() const { return store_; }

    // Controls, named as the program names them.
    widgets::TGradient* Background = nullptr;
    QPushButton* BitBtn1 = nullptr;
    CheckListView* FolderCheckListBox = nullptr;
    QPushButton* PathMarkAllBtn = nullptr;
    QPushButton* PathMarkNoneBtn = nullptr;
    QPushButton* PathDeleteBtn = nullptr;
    QPushButton* OpenFilterButton = nullptr;
    QLineEdit* ExtensionEdit = nullptr;
    QPushButton* ExtensionButton = nullptr;
    CheckListView* FileCheckListBox = nullptr;
    QPushButton* FilterAddAllBtn = nullptr;
    QPushButton* FilterAddNoneBtn = nullptr;
    QPushButton* FilterDeleteBtn = nullptr;
    QPushButton* StartButton = nullptr;
    QPushButton* AbortButton = nullptr;
    QCheckBox* ActivateCheckBox = nullptr;
    QLabel* CountDownlabel = nullptr;
    QCheckBox* MinimiertCheckBox = nullptr;
    QCheckBox* LogCheckBox = nullptr;
    widgets::TLinkLabel* LinkLabel2 = nullptr;
    QCheckBox* MessagesCheckbox = nullptr;
    QCheckBox* MinimiertStartCheckBox = nullptr;
    QLineEdit* ZeitintervallEdit = nullptr;
    QRadioButton* DirectDeleteRB = nullptr;
    QRadioButton* TrashcanRB = nullptr;
    QPushButton* ConditionsButton = nullptr;
    QLabel* ConditionsLabel = nullptr;
    QPushButton* PreviewButton = nullptr;
    QPushButton* UndoButton = nullptr;
    QAction* UndoAction = nullptr; // the same in the tray menu
    QPushButton* BitBtn2 = nullptr;
    QCheckBox* UpdateAtStartCheckBox = nullptr; // "Beim Start nach Updates suchen"
    widgets::TPictureLink* Images[kProductCount] = {};
    widgets::TPictureLink* Imagenew1 = nullptr;
    widgets::TLinkLabel* LinkLabel1 = nullptr;
    QSystemTrayIcon* TrayIcon1 = nullptr;
    QMenu* TrayPopupMenu = nullptr;
    QAction* RunAction = nullptr; // "Jetzt ausführen" in the tray menu

    // Settings store.
    void ReadSettings();
    void WriteSettings();
    void AddAutostartEntry();
    void RemoveAutostartEntry();
    void MinimiertStartCheckBoxClick();

    // Automatic execution and the start button.
    void Timer1Timer();
    void ActivateCheckBoxClick();
    void ZeitintervallEditChange();
    void StartButtonClick();
    void AbortButtonClick();
    void DirectDeleteRBClick();
    void TrashcanRBClick();
    // "Bedingungen…": the dialog; OK stores what it holds.
    void ConditionsButtonClick();
    // "Letzten Lauf rückgängig machen": asks, then puts every file the last
    // run moved to the trash back; what stays is said in one box.
    void UndoButtonClick();
    // Enables the undo only when a record can be undone; its tool tip says
    // what it would do or why not. Refresh reads the record (at start, after
    // a run and after an undo); Show only applies what was read, as often as
    // a run starts or ends or the action changes.
    void RefreshUndoState();
    void ShowUndoState();
    // Shows the dialog modally; true for OK. Tests fill it in instead.
    std::function<bool(TConditionsForm&)> ExecConditions = [](TConditionsForm& form) {
        return form.exec() == QDialog::Accepted;
    };
    // The line under the options that states the conditions in force.
    void ShowConditions();
    bool CheckLists();
    // "Vorschau…": what a run would remove now, in a window of its own,
    // made at the first click and collecting anew at every one.
    void PreviewButtonClick();
    TPreviewForm* PreviewForm = nullptr;

    // List editing.
    void BitBtn1Click();
    void OpenFilterButtonClick();
    void ExtensionButtonClick();
    void PathMarkAllBtnClick();
    void PathMarkNoneBtnClick();
    void FilterAddAllBtnClick();
    void FilterAddNoneBtnClick();
    void PathDeleteBtnClick();
    void FilterDeleteBtnClick();
    void FolderCheckListBoxClick();
    void FileCheckListBoxClick();

    // Start-up, tray and shutdown.
    void FormActivate();
    void TrayIcon1MinimizeToTray();
    void TrayIcon1Click();
    void Programmbeenden1Click();
    void LinkLabel2Click();

    // Links and promotions.
    void Timer2Timer();
    void KlickAufsBild(int index);
    void Imagenew1Click();
    void LinkLabel1Click();
    void BitBtn2Click();
    void UpdateAtStartCheckBoxClick();
    bool InTray() const { return inTray_; }

    logging::TfLog* fLog = nullptr;

    // The update window, made at start-up after fLog, and the folder of the
    // update information on the maker's server ("http://" + host + folder).
    // Until it is given the update button stays disabled; nullptr: this build
    // installs no updates (it has no key to check them), so nothing is ever
    // checked and the button says where updates come from.
    void SetOnlineUpdate(update::TOnlineUpdate* onlineUpdate, const QString& updateLocation);
    update::TOnlineUpdate* OnlineUpdate = nullptr;

    // The end of the session (SIGTERM, SIGINT, SIGHUP, SIGQUIT): like closing the window, but
    // nothing waits for the user; errors go to standard error.
    void CloseFromSignal();

    // How often a run's outcomes are brought to the screen (status label,
    // tray tool tip, pop-up), and how many times they were.
    int DisplayIntervalMs = 30;
    int DisplayRefreshes = 0;
    // Countdown ticks (seconds) a run's summary stays before the countdown.
    static constexpr int kSummaryHoldTicks = 30;
    // How often a run lets the window work through its events (the abort
    // button, the timers, painting), and how many times it did.
    int PumpIntervalMs = 10;
    int EventPumps = 0;

    // engine::RunHost
    bool DirectDeleteChosen() override;
    bool LoggingOn() override;
    bool MessagesOn() override;
    void AddLogRecord(const QString& timeStamp, const QString& title,
                      const QString& description) override;
    void SetStatusText(const QString& text) override;
    void PopupMessage(const QString& text) override;
    bool AskQuestion(const QString& text, const QString& caption) override;
    void ShowError(const QString& text, const QString& caption) override;
    void SetAbortEnabled(bool enabled) override;
    void ProcessEvents() override;

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildControls();
    void ConnectHandlers();
    void FormCreate();
    void ReadVersion();
    void SetLBHScrollbar(CheckListView* list, const engine::CheckListModel& model);
    void RunHandler(const std::function<void()>& handler);
    // Runs `handler`; the text of the error that ended it, if any.
    static std::optional<QString> ErrorOf(const std::function<void()>& handler);
    // The general error report, one at a time for the automatic runs.
    void ReportErrorText(const QString& text);
    // The interval of the edit in seconds; a text that is no 32-bit number
    // throws the conversion error.
    std::int64_t IntervalSeconds();
    // The interval to count down from after a run: the edit's, or the last
    // valid one when the edit holds none.
    std::int64_t NextIntervalSeconds();
    // Brings the newest outcome and the waiting pop-up messages on screen
    // now, or within the display interval.
    void ScheduleDisplay();
    void FlushDisplay();
    // One run with the log kept in step; returns to idle on an error.
    void RunCleaning();
    // The automatic run of a tick whose countdown has run out.
    void RunAutomatically();
    // Hands the stored conditions to the cleaner for the next run; the text
    // that says why no run can start with them, else empty.
    QString ApplyRunConditions();
    // Takes the account's run lock for the next run; empty when it is ours,
    // else the text that says why no run can start now.
    QString RunLockRefusal();
    void SaveAfterEdit(bool changed);
    void BuildPromotions();
    // Keyboard use: the Tab order column by column, and Delete in a list.
    void BuildKeyboard();
    // The program's own backgrounds in the palette's brightness.
    void ApplySurfaces();
    // Centred in the screen's available area, or with its title bar at the
    // top left where the screen is too small for it.
    void PlaceOnScreen();
    // The status line after a run: what it removed, until the countdown
    // takes the line back.
    void ShowRunSummary();
    // The preview follows the runs: no preview during a run, and an open
    // one collects anew after it.
    void WatchRunsForPreview();
    void ShowVisiblePicture();
    void OpenUrl(const QUrl& url);

    Dialogs& dialogs_;
    settings::SettingsStore store_;
    MainFormPaths paths_;
    QString updateLocation_;
    engine::Cleaner cleaner_;
    bool inTray_ = false;
    bool closing_ = false;
    bool closeAfterRun_ = false;       // a close came during a run
    bool undoing_ = false;             // an undo puts files back
    engine::TrashUndoState undoState_; // as last read from the record
    bool quietErrors_ = false;         // the session ends: no boxes
    int reportsOpen_ = 0;
    std::int64_t lastValidIntervalSeconds_ = 15 * 60;
    QElapsedTimer displayClock_;
    QElapsedTimer pumpClock_;
    QTimer displayTimer_;
    std::optional<QString> pendingStatus_;
    QStringList pendingPopup_;
    bool firstStartShowing_ = false;
    bool placedAfterShow_ = false;
    bool updatesGiven_ = false; // SetOnlineUpdate was called
    QString runSummary_;        // the last run's summary while the line keeps it
    int summaryHoldTicks_ = 0;  // countdown ticks the summary still stays

    // Tray and instance
    static constexpr int kDockCheckDelayMs = 200;
    static constexpr int kTrayWatchIntervalMs = 1000;
    static constexpr int kTrayWatchTicks = 120; // look for a tray for two minutes
    void DockIfStillMinimized();
    void TrayWatchTick();
    QTimer* trayWatch_ = nullptr; // made when first needed
    int trayWatchLeft_ = 0;
};

// An error where no box may wait for the user: on standard error.
void PrintError(const QString& text);

// The text of the caption: "Purgomat V" + version + the copyright notice + year.
QString MainCaption(const QString& version, int year);

// The undo button's tool tip for what the last run into the trash left.
QString UndoToolTip(const engine::TrashUndoState& state);

} // namespace pgm::shell
