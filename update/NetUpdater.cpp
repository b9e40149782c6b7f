/*
 * Sets up the update component and runs its schedule. The constructor normalizes folders,
 * registers the process-wide instance and starts the timer at a 250 ms interval that marks the
 * first tick. On that first tick the startup work runs in a fixed order: transfer state,
 * interrupted installs, install information or version record, version floor, then removal of
 * leftovers. The timer then switches to the start delay or a one-minute tick.
 * LoadTransferFromComponent copies the configuration into the shared transfer state, and
 * PrepareCheck reloads that state before each check with a fresh deadline.
 */
#include "update/NetUpdater.h"

#include "update/InstallInfo.h"
#include "update/MessageFormat.h"
#include "update/ReleaseManifest.h"
#include "update/ReleaseRules.h"
#include "update/ServerStream.h"
#include "update/Transfer.h"
#include "update/VersionFloor.h"
#include "update/Versions.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QScopeGuard>
#include <QThread>

#include <sys/resource.h>

#include <algorithm>
#include <utility>

namespace pgm::update {

namespace {

// Each constructor overwrites this, and the destructor clears it only while it still points to
// that object, so destroying an older component cannot unregister a newer one.
TNetUpdater* instance = nullptr;

// The first tick of the schedule is told apart by the timer's first interval.
constexpr int FirstTickMs = 250;
// Ticking once a minute lets the hour-and-minute comparison of the day and week schedules hit the
// chosen minute.
constexpr int LaterTickMs = 60000;

// The long time format without the time zone, which the clock of the
// schedule does not have.
QString LongTimeText(QTime time)
{
    // Deleting every 't' removes the time-zone field from the pattern, and trimming drops the
    // space it leaves, so "HH:mm:ss t" becomes "HH:mm:ss".
    QString format = QLocale().timeFormat(QLocale::LongFormat);
    format.remove(u't');
    return QLocale().toString(time, format.trimmed());
}

// The folders that names like sub/x made in the temp folder, once the
// updater has taken the files out: only empty ones, deepest first, a bounded
// number, never through a link.
void RemoveEmptyFolders(const QString& temp)
{
    QStringList folders;
    // NoSymLinks keeps the walk from following links, and Hidden includes folders whose names
    // start with a dot.
    QDirIterator it(temp, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext() && folders.size() < 1000)
        folders.append(it.next());
    // Longest paths come first, so a child is tried before its parent. rmdir fails on a folder
    // that still has content, so only empty ones go.
    std::sort(folders.begin(), folders.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& folder : folders)
        QDir().rmdir(folder);
}

} // namespace

TNetUpdater::TNetUpdater(UpdateHost& host, QString publicKey, QString programFolder,
                         QObject* parent)
    : QObject(parent), host_(host), publicKey_(std::move(publicKey)),
      programFolder_(std::move(programFolder)), msgStrs_(DefaultMsgStrs())
{
    // The trailing "/" lets file names be appended by concatenation, as with logFolder_ +
    // "nu.log".
    if (!programFolder_.isEmpty() && !programFolder_.endsWith(u'/'))
        programFolder_ += u'/';
    logFolder_ = programFolder_;
    SetVersionDate(QString());
    ProgramFile = QCoreApplication::applicationFilePath();
    instance = this;
    // The interval itself marks the first tick. Later intervals are at least 1000 ms or 60000 ms,
    // so 250 never recurs.
    checkTimer_.setInterval(FirstTickMs);
    connect(&checkTimer_, &QTimer::timeout, this, &TNetUpdater::OnCheckTimer);
    checkTimer_.start();
}

TNetUpdater::~TNetUpdater()
{
    if (instance == this)
        instance = nullptr;
}

TNetUpdater* TNetUpdater::Instance()
{
    return instance;
}

QStringList TNetUpdater::DefaultMsgStrs()
{
    return {
        QStringLiteral("Net Update"),
        QStringLiteral("Checking for updates..."),
        QStringLiteral("Downloading files..."),
        QStringLiteral("Update completed!"),
        QStringLiteral("Current file:"),
        QStringLiteral("Destination: %s"),
        QStringLiteral("Source: %s"),
        QStringLiteral("File: %s"),
        QStringLiteral("Retrieving file information... please wait."),
        QStringLiteral("Elapsed: %d.%.2d min, remaining: %d.%.2d min  (%.2n of %.2n Kb)"),
        QStringLiteral("Downloading file %d of %d"),
        QStringLiteral("Installing file %d of %d"),
        QStringLiteral("The update downloaded successfully. Press OK to complete installation."),
        QStringLiteral(
            "The application, %s, is open. Close the application and press OK to continue."),
        QStringLiteral(
            "Application is still open. Do you want Net Update to close the application."),
        QStringLiteral("&Yes"),
        QStringLiteral("&No"),
        QStringLiteral("&OK"),
        QStringLiteral("&Cancel"),
        QStringLiteral("&Next >"),
        QStringLiteral("&Later"),
        QStringLiteral("&Finish"),
        QStringLiteral("Warning"),
        QStringLiteral("Error"),
        QStringLiteral("Information"),
        QStringLiteral("A newer version of this software was released."),
        QStringLiteral("Do you want to update your version with the latest one?"),
        QStringLiteral("A newer version of this software was not found."),
        QStringLiteral("Update cancelled. File not found: %s"),
        QStringLiteral("Update cancelled. File lost: %s"),
        QStringLiteral("Are you sure you want to exit?"),
        QStringLiteral("Host is unreachable. Please check your Internet connection."),
        QStringLiteral("The update is not complete. Are you sure you want to cancel?"),
        QStringLiteral("Error: 404 - File not found or inaccessible: "),
        QStringLiteral("Connection with remote server lost. Restore connection and try again."),
    };
}

void TNetUpdater::SetAutoCheckDelay(int milliseconds)
{
    // The minimum is 1000 ms; for example, 200 becomes 1000. This also keeps the start delay from
    // ever equalling FirstTickMs.
    autoCheckDelay_ = milliseconds < 1000 ? 1000 : milliseconds;
}

QString TNetUpdater::CheckTime() const
{
    return LongTimeText(checkTime_);
}

void TNetUpdater::SetCheckTime(const QString& text)
{
    const QString trimmed = text.trimmed();
    QTime time;
    // The stored form, the forms with AM/PM, and the locale's own.
    for (const QString& format :
         {QStringLiteral("H:mm:ss"), QStringLiteral("H:mm"), QStringLiteral("h:mm:ss AP"),
          QStringLiteral("h:mm AP"), QStringLiteral("h:mm:ssAP"), QStringLiteral("h:mmAP")}) {
        // The first format that parses wins; for example, "2:30 PM" fails the 24-hour forms and
        // matches "h:mm AP", giving 14:30. If nothing parses, including the locale forms, the time
        // falls back to 02:00.
        time = QTime::fromString(trimmed, format);
        if (time.isValid())
            break;
    }
    if (!time.isValid())
        time = QLocale().toTime(trimmed, QLocale::LongFormat);
    if (!time.isValid())
        time = QLocale().toTime(trimmed, QLocale::ShortFormat);
    checkTime_ = time.isValid() ? time : QTime(2, 0, 0);
}

void TNetUpdater::SetURLPath(const QString& path)
{
    urlPath_ = path;
    // A file location takes the platform's separator; "\" would be part of
    // a name here.
    if (!urlPath_.isEmpty() && !urlPath_.endsWith(u'/'))
        urlPath_ += u'/';
}

void TNetUpdater::SetURLProtocol(TnuProtocol protocol)
{
    urlProtocol_ = protocol;
    // Each case overwrites Port with the protocol's default, so a custom port has to be set after
    // the protocol.
    switch (protocol) {
    case pHTTP:
        protocolPrefix_ = QStringLiteral("http://");
        Port = 80;
        break;
    case pHTTPS:
        protocolPrefix_ = QStringLiteral("https://");
        Port = 443;
        break;
    case pFTP:
        protocolPrefix_ = QStringLiteral("ftp://");
        Port = 21;
        break;
    case pFILE:
        protocolPrefix_ = QStringLiteral("file://");
        Port = 0;
        break;
    }
}

void TNetUpdater::SetVersionDate(const QString& date)
{
    versionDate_ =
        date.isEmpty()
            ? QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
            : date;
}

void TNetUpdater::SetLogFolder(QString folder)
{
    if (!folder.isEmpty() && !folder.endsWith(u'/'))
        folder += u'/';
    logFolder_ = std::move(folder);
}

void TNetUpdater::SetDataFolder(const QString& folder)
{
    // An empty folder leaves floorFile_ empty, which means no floor record. filePath joins
    // correctly with or without a trailing "/".
    floorFile_ = folder.isEmpty() ? QString() : QDir(folder).filePath(VersionFloorFileName);
}

void TNetUpdater::CheckNow()
{
    CheckForUpdate(true);
}

void TNetUpdater::OnCheckTimer()
{
    // Keeps a timeout that arrives while this handler still runs from starting a second tick; the
    // scope guard clears the mark on every return.
    if (inTick_ || !Active)
        return;
    inTick_ = true;
    const auto clearMark = qScopeGuard([this] { inTick_ = false; });

    if (checkTimer_.interval() == FirstTickMs) {
        checkTimer_.stop();
        // Each run starts a new update log; what this tick finds goes into it.
        if (!logFolder_.isEmpty())
            QFile::remove(logFolder_ + QStringLiteral("nu.log"));
        LoadTransferFromComponent();
        RecoverInterruptedInstalls();
        // If no install information was taken over, the stored version record is read instead.
        if (!ProcessInstallInfo())
            ReadVersionRecord();
        // What runs now was installed: no older release is taken after it.
        RaiseVersionFloor(floorFile_, ReadRunningVersion(programFolder_), QString());
        ReviewFinishedInstalls();
        // Runs after ProcessInstallInfo and ReviewFinishedInstalls, so the install information is
        // read before this deletes it.
        CleanUpAtFirstTick();
        // With schStart, one check runs after autoCheckDelay_; other schedules tick each minute.
        // With schNone the timer is not restarted, so no automatic check runs.
        checkTimer_.setInterval(Schedule == schStart ? autoCheckDelay_ : LaterTickMs);
        if (Schedule != schNone)
            checkTimer_.start();
        return;
    }
    if (Schedule == schDay || Schedule == schWeek) {
        const QDateTime now = Now();
        if (now.time().hour() != checkTime_.hour() || now.time().minute() != checkTime_.minute())
            return;
        // Qt counts Monday as 1 and Sunday as 7.
        if (Schedule == schWeek && now.date().dayOfWeek() % 7 != static_cast<int>(CheckDay))
            return;
    }
    // The timer is stopped so that no tick fires during the check. Under schStart it stays
    // stopped, so that single check after start is the only automatic one.
    checkTimer_.stop();
    if (Schedule != schNone)
        CheckForUpdate(false);
    if (Schedule != schStart)
        checkTimer_.start();
}

void TNetUpdater::CleanUpAtFirstTick()
{
    // What an earlier install left: the updater's copy and the install
    // information.
    const QString temp = GetTempFolder();
    if (!temp.isEmpty()) {
        QFile::remove(temp + RunningUpdaterName);
        QFile::remove(InstallInfoPath(temp));
        // A check cut off by the program's end leaves its information file.
        for (const QString& name : InformationFileNames) {
            QFile::remove(temp + name);
            // The signature file beside each information file goes too.
            QFile::remove(temp + name + QStringLiteral(".sig"));
        }
        // Runs after the files are deleted, so folders they emptied can be removed.
        RemoveEmptyFolders(temp);
    }
}

void TNetUpdater::LoadTransferFromComponent()
{
    TransferState& state = Transfer();
    state.Ui = &host_;
    state.TempFolder = GetTempFolder();
    // Logging is on only with LogFile set and a log folder; without a folder the path is empty.
    state.LogPath = logFolder_.isEmpty() ? QString() : logFolder_ + QStringLiteral("nu.log");
    state.LogOn = LogFile && !logFolder_.isEmpty();
    state.AccessType = AccessType;
    state.RunMode = RunMode;
    state.WarnOnCancel = WarnOnCancel;
    state.ServerPort = Port;
    state.UserName = UserName;
    state.Password = Password;
    state.ProxyServer = ProxyServer;
    state.ProxyPort = QString::number(ProxyPort);
    state.ProxyUser = ProxyUsername;
    // The property keeps the password scrambled; only the transfer state gets the plain text.
    state.ProxyPassword = UnscrambleText(ProxyPassword);
    state.ProxyBypass = ProxyBypass;
    state.CacheOptions = CacheOptions;
    state.InternetOptions = InternetOptions;
    state.MsgConnLost = ShowMessages.Has(mConnLost);
    state.MsgHostUnreachable = ShowMessages.Has(mHostUnreachable);
    state.MsgNoFile = ShowMessages.Has(mNoFile);
    state.MsgPasswordRequest = ShowMessages.Has(mPasswordRequest);
    state.MsgStrs = msgStrs_;
    // These per-check values are reset so that a size, a cancel or a failure from an earlier check
    // does not carry over.
    state.KnownSize = 0;
    state.TransferCancelRequested = false;
    state.LastFailure = TransferFailure::None;
}

void TNetUpdater::PrepareCheck()
{
    LoadTransferFromComponent();
    // The deadline is the current tick plus the limit, for example now + 60000 ms with the
    // default.
    Transfer().DeadlineTick = TickCount() + CheckTimeLimitMs;
    SetProcessPriority(ThreadPriority);
}

void SetProcessPriority(TThreadPriority priority)
{
    // A check on the window's thread would otherwise leave every later run
    // of the session at the lowest priority.
    const QCoreApplication* app = QCoreApplication::instance();
    // Without an application object, or on the application's own thread, the priority is left
    // unchanged.
    if (app == nullptr || QThread::currentThread() == app->thread())
        return;
    // Maps low to nice 19 (the weakest), high to -5 and normal to 0. In setpriority, 0 names the
    // calling process.
    const int nice = priority == tpLow ? 19 : priority == tpHigh ? -5 : 0;
    // Without privileges the priority can only be lowered; a refusal
    // changes nothing, which is what a failed change means here too.
    [[maybe_unused]] const int refused = setpriority(PRIO_PROCESS, 0, nice);
}

} // namespace pgm::update
