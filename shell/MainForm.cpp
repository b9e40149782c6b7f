#include "shell/MainForm.h"

#include "engine/Filters.h"
#include "platform/IniFile.h"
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
namespace {

widgets::TFramedGroupBox* GroupBox(QWidget* parent, const QString& caption, const QRect& geometry)
{
    auto* box = new widgets::TFramedGroupBox(caption, parent);
    box->setGeometry(geometry);
    return box;
}

template <typename T> T* Place(T* widget, const QRect& geometry, const QString& hint = QString())
{
    widget->setGeometry(geometry);
    if (!hint.isEmpty())
        widget->setToolTip(hint);
    return widget;
}

// The three buttons below a list: check all, check none, delete the selected.
void ListButtons(QWidget* box, const QString& deleteHint, QPushButton*& all, QPushButton*& none,
                 QPushButton*& remove)
{
    all = Place(new QPushButton(QStringLiteral("Alle"), box), QRect(8, 452, 70, 28),
                QStringLiteral("Alle aktivieren"));
    none = Place(new QPushButton(QStringLiteral("Keine"), box), QRect(83, 452, 70, 28),
                 QStringLiteral("Keine aktivieren"));
    remove =
        Place(new QPushButton(QStringLiteral("Löschen"), box), QRect(158, 452, 75, 28), deleteHint);
}

// Places a row of controls side by side from `left`, each as wide as its
// text needs, with a small gap between them. Where the program's font is
// wider than the row has room for, the row's font shrinks a pixel at a time,
// so no control touches the next or the frame.
void FitRow(std::initializer_list<QWidget*> row, int left, int right)
{
    constexpr int Gap = 4;
    for (int shrink = 0; shrink <= 3; ++shrink) {
        int width = Gap * (static_cast<int>(row.size()) - 1);
        for (QWidget* w : row) {
            if (shrink > 0) {
                QFont font = w->font();
                font.setPixelSize(widgets::ProgramFont().pixelSize() - shrink);
                w->setFont(font);
            }
            width += w->sizeHint().width();
        }
        if (left + width <= right || shrink == 3)
            break;
    }
    int x = left;
    for (QWidget* w : row) {
        const int width = w->sizeHint().width();
        w->setGeometry(x, w->y(), width, w->height());
        x += width + Gap;
    }
}

} // namespace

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
    // The command-line cleaner of this account takes the same lock.
    cleaner_.RunLockPath = engine::RunLockPathIn(store_.DataFolder());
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

void TMainForm::BuildControls()
{
    setFont(widgets::ProgramFont());
    setWindowTitle(QStringLiteral("PGM"));
    setWindowIcon(ProgramIcon());
    setFixedSize(799, 525);
    auto* background = new widgets::TGradient(this);
    background->SetStyle(widgets::TGradient::grVertical);
    background->SetStartColor(Qt::white);
    background->SetEndColor(QColor(191, 221, 255));

    widgets::TFramedGroupBox* folders =
        GroupBox(this, QStringLiteral("Überwachte Verzeichnisse "), QRect(8, 8, 241, 489));
    BitBtn1 =
        Place(new QPushButton(QStringLiteral("Zu überwachenden Pfad wählen"), folders),
              QRect(8, 18, 225, 40), QStringLiteral("Wählen Sie den zu überwachenden Pfad aus"));
    FolderCheckListBox = Place(new CheckListView(folders), QRect(8, 64, 225, 382));
    ListButtons(folders,
                QStringLiteral("Löscht das aktuell selektierte Verzeichnis aus der Überwachung"),
                PathMarkAllBtn, PathMarkNoneBtn, PathDeleteBtn);

    widgets::TFramedGroupBox* filters =
        GroupBox(this, QStringLiteral("Dateifilter "), QRect(552, 8, 241, 489));
    OpenFilterButton =
        Place(new QPushButton(QStringLiteral("Datei wählen"), filters), QRect(8, 18, 225, 28),
              QStringLiteral("Wählen Sie den zu löschenden Dateityp aus!"));
    ExtensionEdit = Place(new QLineEdit(filters), QRect(8, 52, 52, 24));
    ExtensionButton =
        Place(new QPushButton(QStringLiteral("Dateierweiterung hinzufügen"), filters),
              QRect(66, 52, 167, 24),
              QStringLiteral("Geben Sie in das Eingabefeld eine Dateierweiterung\r\nein, ohne "
                             "Sonderzeichen oder Wildcards (*)."));
    FileCheckListBox = Place(new CheckListView(filters), QRect(8, 82, 225, 364));
    ListButtons(filters,
                QStringLiteral("Löscht die aktuell selektierte Datei/Filter aus der Überwachung"),
                FilterAddAllBtn, FilterAddNoneBtn, FilterDeleteBtn);

    for (QListView* list : {FolderCheckListBox, FileCheckListBox}) {
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
    FolderCheckListBox->setModel(&WatchFolderList);
    FileCheckListBox->setModel(&FilterList);

    widgets::TFramedGroupBox* actions =
        GroupBox(this, QStringLiteral("Programmfunktionen "), QRect(256, 8, 289, 97));
    QFont bold = widgets::ProgramFont();
    bold.setBold(true);
    StartButton =
        Place(new QPushButton(QStringLiteral("Jetzt ausführen"), actions), QRect(8, 18, 132, 32),
              QStringLiteral("Hier starten die Ausführung des Programmes"));
    AbortButton =
        Place(new QPushButton(QStringLiteral("Abbrechen"), actions), QRect(149, 18, 132, 32),
              QStringLiteral("Hier kann die Ausführung unterbrochen werden"));
    StartButton->setFont(bold);
    AbortButton->setFont(bold);
    AbortButton->setEnabled(false);
    ActivateCheckBox =
        Place(new QCheckBox(QStringLiteral("automatische Ausführung aktivieren"), actions),
              QRect(8, 56, 273, 18), QStringLiteral("Aktiviert die automatische Ausführung"));
    ActivateCheckBox->setFont(bold);
    CountDownlabel =
        Place(new QLabel(QStringLiteral("automatische Ausführung deaktiviert"), actions),
              QRect(8, 76, 273, 16));
    // It shows file names, which may carry markup: never rich text.
    CountDownlabel->setTextFormat(Qt::PlainText);
    CountDownlabel->setAutoFillBackground(true);
    CountDownlabel->setStyleSheet(QStringLiteral("background-color: rgb(242, 249, 255)"));

    widgets::TFramedGroupBox* options =
        GroupBox(this, QStringLiteral("Programmoptionen "), QRect(256, 105, 289, 150));
    MinimiertCheckBox = Place(new QCheckBox(QStringLiteral("Programm minimiert starten"), options),
                              QRect(8, 18, 200, 18),
                              QStringLiteral("Das Programm ist beim Start direkt minimiert"));
    LogCheckBox =
        Place(new QCheckBox(QStringLiteral("Logdatei schreiben"), options), QRect(8, 38, 140, 18),
              QStringLiteral("Eine detailierte Log-Datei wird geschrieben"));
    LinkLabel2 = new widgets::TLinkLabel(QStringLiteral("Log anzeigen"), options);
    LinkLabel2->move(160, 40);
    LinkLabel2->setToolTip(QStringLiteral("Zeigt die aktuelle Logdatei an!"));
    LinkLabel2->SetFontColor(Qt::blue);
    LinkLabel2->SetHoverColor(Qt::blue);
    LinkLabel2->SetTransparent(true);
    connect(LinkLabel2, &widgets::TLinkLabel::clicked, this,
            [this] { RunHandler([this] { LinkLabel2Click(); }); });
    MessagesCheckbox = Place(
        new QCheckBox(QStringLiteral("Benachrichtigungen beim Programmlauf anzeigen"), options),
        QRect(8, 58, 275, 18),
        QStringLiteral(
            "Zeigt während des Programmlaufes \r\nBenachrichtigungen über der Taskleiste an"));
    MinimiertStartCheckBox = Place(
        new QCheckBox(QStringLiteral("Programm mit Windows starten"), options),
        QRect(8, 78, 220, 18), QStringLiteral("Programm beim Windowsstart automatisch mitstarten"));
    ZeitintervallEdit = Place(new QLineEdit(QStringLiteral("10"), options), QRect(8, 100, 33, 20),
                              QStringLiteral("Zeitintervall in Minuten zu dem das \r\nProgramm bei "
                                             "automatischer Ausführung\r\ngestartet wird."));
    auto* label1 =
        Place(new QLabel(QStringLiteral(
                             "Zeitintervall in dem das Programm ausgeführt werden soll (Minuten)"),
                         options),
              QRect(46, 97, 237, 28));
    label1->setWordWrap(true);
    auto* lbl1 = Place(new QLabel(QStringLiteral("Aktion:"), options), QRect(4, 127, 34, 18));
    DirectDeleteRB = Place(new QRadioButton(QStringLiteral("direkt löschen"), options),
                           QRect(37, 126, 86, 18), QStringLiteral("Löscht die Datei direkt!"));
    TrashcanRB =
        Place(new QRadioButton(QStringLiteral("in den Papierkorb verschieben"), options),
              QRect(123, 126, 164, 18), QStringLiteral("Verschiebt die Datei in den Papierkorb!"));
    DirectDeleteRB->setChecked(true);
    for (QWidget* w :
         std::initializer_list<QWidget*>{ActivateCheckBox, MinimiertCheckBox, LogCheckBox,
                                         MessagesCheckbox, MinimiertStartCheckBox})
        w->setStyleSheet(QStringLiteral("background-color: rgb(242, 249, 255)"));
    for (QWidget* w : std::initializer_list<QWidget*>{DirectDeleteRB, TrashcanRB})
        w->setStyleSheet(
            QStringLiteral("QRadioButton { background-color: rgb(223, 241, 255); spacing: 2px; }"));
    FitRow({lbl1, DirectDeleteRB, TrashcanRB}, 4, options->width() - 4);

    BuildPromotions();
    BitBtn2 = Place(new QPushButton(QStringLiteral("Updatecheck"), this), QRect(128, 500, 100, 22),
                    QStringLiteral("Überprüfung ob Ihre derzeitige Version aktuell ist"));
    BitBtn2->setEnabled(false); // until the update window is given
    connect(BitBtn2, &QPushButton::clicked, this,
            [this] { RunHandler([this] { BitBtn2Click(); }); });

    // The buttons carry pictures, as the platform's picture buttons do.
    const std::pair<QPushButton*, QStyle::StandardPixmap> glyphs[] = {
        {BitBtn1, QStyle::SP_DirOpenIcon},
        {PathMarkAllBtn, QStyle::SP_DialogApplyButton},
        {PathMarkNoneBtn, QStyle::SP_DialogResetButton},
        {PathDeleteBtn, QStyle::SP_TrashIcon},
        {OpenFilterButton, QStyle::SP_FileIcon},
        {ExtensionButton, QStyle::SP_FileDialogNewFolder},
        {FilterAddAllBtn, QStyle::SP_DialogApplyButton},
        {FilterAddNoneBtn, QStyle::SP_DialogResetButton},
        {FilterDeleteBtn, QStyle::SP_TrashIcon},
        {StartButton, QStyle::SP_MediaPlay},
        {AbortButton, QStyle::SP_MediaStop},
        {BitBtn2, QStyle::SP_BrowserReload}};
    for (const auto& [button, glyph] : glyphs)
        button->setIcon(style()->standardIcon(glyph));

    TrayPopupMenu = new QMenu(this);
    QAction* open = TrayPopupMenu->addAction(QStringLiteral("Hauptfenster öffnen"));
    QAction* quit = TrayPopupMenu->addAction(QStringLiteral("Programm beenden"));
    connect(open, &QAction::triggered, this, [this] { RunHandler([this] { TrayIcon1Click(); }); });
    connect(quit, &QAction::triggered, this,
            [this] { RunHandler([this] { Programmbeenden1Click(); }); });
    TrayIcon1 = new QSystemTrayIcon(windowIcon(), this);
    TrayIcon1->setContextMenu(TrayPopupMenu);
    connect(TrayIcon1, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger)
                    RunHandler([this] { TrayIcon1Click(); });
            });

    Timer1.setInterval(1000);
    Timer2.setInterval(1000);

    fLog = new logging::TfLog(this);
    fLog->LogFileName = [this] {
        return store_.LogFile();
    };
    // The viewer reads the file: the log writes everything it holds first.
    fLog->BeforeLoad = [this] {
        RunHandler([this] { LogFile1.Flush(); });
    };
    fLog->OnError = [this](const QString& text) {
        ReportErrorText(text);
    };
}

void TMainForm::LinkLabel2Click()
{
    fLog->exec();
}

void TMainForm::BuildPromotions()
{
    widgets::TFramedGroupBox* box =
        GroupBox(this, QStringLiteral("Weitere Valdrion Produkte "), QRect(256, 256, 289, 241));
    for (int i = 0; i < kProductCount; ++i) {
        auto* image = new QLabel(box);
        image->setGeometry(4, 20, 280, 214);
        image->setPixmap(QPixmap::fromImage(ProductPicture(i)));
        image->setCursor(Qt::PointingHandCursor);
        image->setToolTip(ProductName(i));
        image->installEventFilter(this);
        image->hide();
        Images[i] = image;
    }
    Imagenew1 = new QLabel(this);
    Imagenew1->setGeometry(8, 500, 115, 22);
    Imagenew1->setPixmap(QPixmap::fromImage(SocialPicture()));
    Imagenew1->setCursor(Qt::PointingHandCursor);
    Imagenew1->setToolTip(QStringLiteral("Folgen Sie Valdrion!"));
    Imagenew1->installEventFilter(this);
    LinkLabel1 = new widgets::TLinkLabel(QStringLiteral("Copyright (c) Valdrion"), this);
    LinkLabel1->SetFontColor(Qt::black);
    LinkLabel1->SetHoverColor(Qt::black);
    LinkLabel1->SetTransparent(true);
    LinkLabel1->move(791 - LinkLabel1->width(), 503);
    connect(LinkLabel1, &widgets::TLinkLabel::clicked, this,
            [this] { RunHandler([this] { LinkLabel1Click(); }); });
    connect(&Timer2, &QTimer::timeout, this, [this] { RunHandler([this] { Timer2Timer(); }); });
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

void TMainForm::SetOnlineUpdate(update::TOnlineUpdate* onlineUpdate, const QString& updateLocation)
{
    OnlineUpdate = onlineUpdate;
    updateLocation_ = updateLocation;
    BitBtn2->setEnabled(OnlineUpdate != nullptr);
}

void TMainForm::BitBtn2Click()
{
    if (OnlineUpdate == nullptr)
        return;
    // One check at a time: its transfers keep the window alive, and a
    // click meanwhile would start a second check inside the first.
    BitBtn2->setEnabled(false);
    const auto enable = qScopeGuard([this] { BitBtn2->setEnabled(OnlineUpdate != nullptr); });
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    OnlineUpdate->PrepareOnlineUpdate(ProgramVersion, updateLocation_,
                                      QStringLiteral("pgm_update.inf"), 0);
    OnlineUpdate->RunOnlineUpdate(true);
    OnlineUpdate->NetUpdater1->LogFile = false;
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        for (int i = 0; i < kProductCount; ++i)
            if (watched == Images[i])
                RunHandler([this, i] { KlickAufsBild(i); });
        if (watched == Imagenew1)
            RunHandler([this] { Imagenew1Click(); });
    }
    return QWidget::eventFilter(watched, event);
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
        QStringLiteral("Zu überwachenden Pfad (incl. \r\nUnterverzeichnisse) auswählen"));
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
            LogFile1.Add(engine::LogTimeStamp(), QStringLiteral(" Purgomat started "), QString());
        });
    }
    SettingsLoading = false;
    Timer1.start();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TMainForm::FormActivate()
{
    // The box itself re-activates the window when it closes.
    if (firstStartShowing_ || QFile::exists(store_.FirstStartMarker()))
        return;
    firstStartShowing_ = true;
    dialogs_.Error(
        QStringLiteral(
            "Achtung! Bitte Beachten!\r\n\r\nDie Aufgabe von Purgomat ist es manuell oder "
            "\r\nperiodisch Dateien ohne Nachfrage zu löschen. Sie sollten also \r\ngenau wissen "
            "wo und welche Dateien Sie löschen möchten. Bei einer \r\nFehlkonfiguration riskieren "
            "Sie evtl. die Stabilität Ihres Systems!\r\nDeswegen konfigurieren Sie Purgomat sehr "
            "sorgfältig, bevor\r\nSie dir Ausführung starten. Valdrion trägt keinerlei "
            "Verantwortung\r\nfür gelöschte Dateien. Sie sind ausschliesslich selbst dafür "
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
            LogFile1.Add(engine::LogTimeStamp(), QStringLiteral(" Purgomat closed "), QString());
    });
    TrayIcon1->hide();
    event->accept();
    QCoreApplication::quit();
}

} // namespace pgm::shell
