#include "shell/MainForm.h"

#include "engine/Filters.h"
#include "platform/IniFile.h"
#include "platform/LogRecordTitles.h"
#include "platform/Result.h"
#include "platform/TextFile.h"
#include "shell/Dialogs.h"
#include "shell/StartCheck.h"
#include "update/NetUpdater.h"
#include "update/OnlineUpdate.h"
#include "update/Transfer.h"
#include "widgets/FramedGroupBox.h"
#include "widgets/Gradient.h"
#include "widgets/LinkLabel.h"
#include "widgets/PictureLink.h"
#include "widgets/ProgramFont.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDate>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStyle>

#include <cstdio>
#include <stdexcept>

namespace pgm::shell {

void PrintError(const QString& text)
{
    std::fprintf(stderr, "Purgomat: %s\n", text.toLocal8Bit().constData());
}

QString MainCaption(const QString& version, int year)
{
    return QStringLiteral("Purgomat V") + version + QStringLiteral(" - Copyright (c) Valdrion ") +
           QString::number(year);
}

TMainForm::TMainForm(Dialogs& dialogs, const MainFormPaths& paths, QWidget* parent)
    : QWidget(parent), AlertPopup1(this), dialogs_(dialogs), store_(paths.dataFolder),
      paths_(paths), cleaner_(WatchFolderList, FilterList, *this)
{
    AlertPopup1.Config = notify::TAlertConfig::Program();
    LogFile1.SetSizeLimit(1000000);
    // A run's records reach the file in pieces, as purgomat-clean writes
    // them: a crash loses at most the last piece.
    LogFile1.SetBufferedBatches(true);
    // The command-line cleaner of this account takes the same lock.
    cleaner_.RunLockPath = engine::RunLockPathIn(store_.DataFolder());
    // Which trash entry each file of a run into the trash became, for the undo.
    cleaner_.TrashRecordPath = engine::TrashRecordPathIn(store_.DataFolder());
    cleaner_.TallyPath = engine::TallyPathIn(store_.DataFolder());
    // The log's last save happens as the program ends, when a box would
    // wait for nobody (the close already reported the same failure).
    LogFile1.DestroyErrorHandler = PrintError;
    BuildControls();
    ConnectHandlers();
    RunHandler([this] { FormCreate(); });
}

TMainForm::~TMainForm()
{
    Timer1.stop();
    Timer2.stop();
}

void TMainForm::LinkLabel2Click()
{
    fLog->exec();
}

void TMainForm::ShowVisiblePicture()
{
    for (int i = 0; i < kProductCount; ++i)
        Images[i]->setVisible(i == Rotation.Visible());
}

void TMainForm::Timer2Timer()
{
    if (Rotation.Tick())
        ShowVisiblePicture();
}

void TMainForm::OpenUrl(const QUrl& url)
{
    if (paths_.openUrl)
        paths_.openUrl(url);
    else
        QDesktopServices::openUrl(url); // a page that cannot open is not reported
}

void TMainForm::KlickAufsBild(int index)
{
    OpenUrl(ProductUrl(index));
}

void TMainForm::Imagenew1Click()
{
    OpenUrl(SocialUrl());
}

void TMainForm::LinkLabel1Click()
{
    OpenUrl(HomeUrl());
}

void TMainForm::RunHandler(const std::function<void()>& handler)
{
    // Every error that ends a handler reaches the general error report.
    if (const std::optional<QString> error = ErrorOf(handler))
        ReportErrorText(*error);
}

std::optional<QString> TMainForm::ErrorOf(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const platform::FileError& error) {
        return error.Message();
    } catch (const std::exception& error) {
        return QString::fromLocal8Bit(error.what());
    }
    return std::nullopt;
}

void TMainForm::ReportErrorText(const QString& text)
{
    // Ending the session must not wait for a click: after a signal that ends it
    // errors go to standard error.
    if (quietErrors_) {
        PrintError(text);
        return;
    }
    // While one report is open, the automatic runs wait (see Timer1Timer).
    ++reportsOpen_;
    dialogs_.ReportError(text);
    --reportsOpen_;
}

void TMainForm::ReadVersion()
{
    const QString file = ProgramFolder + QStringLiteral("ver.ini");
    const platform::ReadLinesResult version = platform::ReadTextLines(file);
    if (!version.ok) {
        dialogs_.ReportError(version.error);
        return;
    }
    if (version.lines.isEmpty()) {
        dialogs_.ReportError(platform::ListIndexText(0));
        return;
    }
    ProgramVersion = version.lines.first().mid(8);
}

void TMainForm::FormCreate()
{
    SettingsLoading = true;
    cleaner_.InteractiveRun = false;
    BitBtn1->setText(
        QStringLiteral("Zu überwachenden &Pfad (inkl. \r\nUnterverzeichnisse) auswählen"));
    QDir().mkpath(store_.DataFolder());
    ProgramFolder = paths_.programFolder;
    // A missing or empty version file is reported once; the program starts
    // normally with an empty version.
    ReadVersion();
    setWindowTitle(MainCaption(ProgramVersion, QDate::currentDate().year()));
    // Each failure of start-up is reported once and start-up goes on: a
    // window that never clears SettingsLoading would never save again.
    RunHandler([this] { ReadSettings(); });
    Rotation = ImageRotation();
    ShowVisiblePicture();
    if (MinimiertCheckBox->isChecked())
        TrayIcon1MinimizeToTray();
    else
        Timer2.start();
    CountdownSeconds = NextIntervalSeconds();
    if (LogCheckBox->isChecked()) {
        // A log file that cannot be read is not replaced by what this
        // session writes: its records then stay in memory.
        RunHandler([this] {
            LogFile1.SetFileName(store_.LogFile());
            LogFile1.SetAutoSave(true);
        });
        RunHandler([this] {
            LogFile1.Add(engine::LogTimeStamp(), platform::LogTitle::ProgramStarted.toString(),
                         QString());
        });
    }
    SettingsLoading = false;
    Timer1.start();
    PlaceOnScreen();
}

void TMainForm::FormActivate()
{
    // The box itself re-activates the window when it closes.
    if (firstStartShowing_ || QFile::exists(store_.FirstStartMarker()))
        return;
    firstStartShowing_ = true;
    dialogs_.Notice(
        QStringLiteral(
            "Achtung! Bitte beachten!\r\n\r\nDie Aufgabe von Purgomat ist es, manuell oder "
            "\r\nperiodisch Dateien ohne Nachfrage zu löschen. Sie sollten also \r\ngenau wissen, "
            "wo und welche Dateien Sie löschen möchten. Bei einer \r\nFehlkonfiguration riskieren "
            "Sie evtl. die Stabilität Ihres Systems!\r\nDeswegen konfigurieren Sie Purgomat sehr "
            "sorgfältig, bevor\r\nSie die Ausführung starten. Valdrion trägt keinerlei "
            "Verantwortung\r\nfür gelöschte Dateien. Sie sind ausschließlich selbst dafür "
            "\r\nverantwortlich! Sollten Sie das nicht akzeptieren, beenden Sie das "
            "\r\nProgramm wieder!"),
        QStringLiteral("Wichtiger Hinweis"));
    firstStartShowing_ = false;
    const QString marker = store_.FirstStartMarker();
    // Only the marker's existence counts: without a version file to copy it
    // is made empty, or the warning would come back at every activation. It
    // is written as every file of the data folder is, never through a link
    // at its name.
    QFile::remove(marker);
    QByteArray version;
    QString unused;
    if (!platform::ReadWholeFile(ProgramFolder + QStringLiteral("ver.ini"), version, unused,
                                 platform::MaxSmallFileBytes))
        version.clear();
    const platform::Result written = platform::WriteFileSafely(marker, version);
    if (!written)
        ReportErrorText(written.error);
}

bool TMainForm::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate)
        RunHandler([this] { FormActivate(); });
    return QWidget::event(event);
}

void TMainForm::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A theme switched while the program runs: the backgrounds follow it.
    if (event->type() == QEvent::PaletteChange && Background != nullptr)
        ApplySurfaces();
    if (event->type() != QEvent::WindowStateChange)
        return;
    if (!(windowState() & Qt::WindowMinimized)) {
        // Shown again, also from the taskbar: the pictures rotate again.
        if (isVisible() && !inTray_ && !Timer2.isActive())
            Timer2.start();
        return;
    }
    // Hiding inside the state change confuses some window managers, and
    // right after the window is mapped again X11 can report a minimised
    // state that the next message takes back: look again a moment later.
    if (!inTray_)
        QTimer::singleShot(kDockCheckDelayMs, this,
                           [this] { RunHandler([this] { DockIfStillMinimized(); }); });
}

void TMainForm::DockIfStillMinimized()
{
    if (!inTray_ && isVisible() && (windowState() & Qt::WindowMinimized))
        TrayIcon1MinimizeToTray();
}

void TMainForm::TrayWatchTick()
{
    // At login the desktop's tray often comes up after the program.
    if (paths_.trayAvailable && paths_.trayAvailable()) {
        trayWatch_->stop();
        if (!inTray_ && (windowState() & Qt::WindowMinimized))
            TrayIcon1MinimizeToTray();
    } else if (--trayWatchLeft_ <= 0) {
        trayWatch_->stop();
    }
}

void TMainForm::TrayIcon1MinimizeToTray()
{
    Timer2.stop();
    if (!paths_.trayAvailable || !paths_.trayAvailable()) {
        // No tray (yet): minimised to the taskbar, and watch for one.
        setWindowState(windowState() | Qt::WindowMinimized);
        if (!trayWatch_) {
            trayWatch_ = new QTimer(this);
            trayWatch_->setInterval(kTrayWatchIntervalMs);
            connect(trayWatch_, &QTimer::timeout, this,
                    [this] { RunHandler([this] { TrayWatchTick(); }); });
        }
        trayWatchLeft_ = kTrayWatchTicks;
        trayWatch_->start();
        return;
    }
    if (trayWatch_)
        trayWatch_->stop();
    inTray_ = true;
    // A window that was never shown is only kept hidden: on X11 the
    // minimised state stays in its hints and would map it iconic later.
    if (isVisible())
        setWindowState(windowState() | Qt::WindowMinimized);
    hide();
    TrayIcon1->show();
}

void TMainForm::TrayIcon1Click()
{
    inTray_ = false;
    // Normal before it is mapped, so that it is mapped normal, not iconic.
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    TrayIcon1->hide();
    raise();
    activateWindow();
    Timer2.start();
}

void TMainForm::Programmbeenden1Click()
{
    close();
}

void TMainForm::CloseFromSignal()
{
    quietErrors_ = true;
    // An open box would wait for a user who is logging out.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible())
            dialog->reject();
    close();
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    if (closing_) {
        event->accept();
        return;
    }
    if (cleaner_.Running()) {
        // The run must not go on unseen: it stops before its next file,
        // writes its records, and the close follows when it has returned.
        closeAfterRun_ = true;
        cleaner_.StopForClose();
        event->ignore();
        return;
    }
    closing_ = true;
    Timer1.stop();
    // A running update check ends at once: nothing waits on a server.
    update::RequestTransferAbort();
    RunHandler([this] {
        if (LogCheckBox->isChecked())
            LogFile1.Add(engine::LogTimeStamp(), platform::LogTitle::ProgramClosed.toString(),
                         QString());
    });
    TrayIcon1->hide();
    event->accept();
    QCoreApplication::quit();
}

} // namespace pgm::shell
