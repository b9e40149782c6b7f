#include "update/NetUpdater.h"

#include "update/InstallInfo.h"
#include "update/MessageFormat.h"
#include "update/ReleaseManifest.h"
#include "update/ServerStream.h"
#include "update/Transfer.h"
#include "update/Versions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QScopeGuard>
#include <QThread>

#include <sys/resource.h>

#include <utility>

namespace pgm::update {

namespace {

TNetUpdater* instance = nullptr;

// The first tick of the schedule is told apart by the timer's first interval.
constexpr int FirstTickMs = 250;
constexpr int LaterTickMs = 60000;
// An update information file is small; more is a server that lies.
constexpr qint64 MaxInformationBytes = 1024 * 1024;

QString LogTime(const QDateTime& when)
{
    return QLocale().toString(when.date(), QLocale::ShortFormat) + u' ' +
           when.time().toString(QStringLiteral("HH:mm:ss"));
}

// The long time format without the time zone, which the clock of the
// schedule does not have.
QString LongTimeText(QTime time)
{
    QString format = QLocale().timeFormat(QLocale::LongFormat);
    format.remove(u't');
    return QLocale().toString(time, format.trimmed());
}

QByteArray ReadBounded(const QString& path, qint64 bound, bool& tooLarge)
{
    tooLarge = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.read(bound + 1);
    if (bytes.size() > bound) {
        tooLarge = true;
        return {};
    }
    return bytes;
}

} // namespace

TNetUpdater::TNetUpdater(UpdateHost& host, QString publicKey, QString programFolder,
                         QObject* parent)
    : QObject(parent), host_(host), publicKey_(std::move(publicKey)),
      programFolder_(std::move(programFolder)), msgStrs_(DefaultMsgStrs())
{
    if (!programFolder_.isEmpty() && !programFolder_.endsWith(u'/'))
        programFolder_ += u'/';
    logFolder_ = programFolder_;
    SetVersionDate(QString());
    ProgramFile = QCoreApplication::applicationFilePath();
    instance = this;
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

void TNetUpdater::CheckNow()
{
    CheckForUpdate(true);
}

void TNetUpdater::OnCheckTimer()
{
    if (inTick_ || !Active)
        return;
    inTick_ = true;
    const auto clearMark = qScopeGuard([this] { inTick_ = false; });

    if (checkTimer_.interval() == FirstTickMs) {
        checkTimer_.stop();
        RecoverInterruptedInstalls();
        if (!ProcessInstallInfo())
            ReadVersionRecord();
        ReviewFinishedInstalls();
        CleanUpAtFirstTick();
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
    checkTimer_.stop();
    if (Schedule != schNone)
        CheckForUpdate(false);
    if (Schedule != schStart)
        checkTimer_.start();
}

void TNetUpdater::CleanUpAtFirstTick()
{
    // What an earlier install left: the updater's copy, the update log and
    // the install information.
    const QString temp = GetTempFolder();
    if (!temp.isEmpty()) {
        QFile::remove(temp + RunningUpdaterName);
        QFile::remove(InstallInfoPath(temp, URLFile));
    }
    if (!logFolder_.isEmpty())
        QFile::remove(logFolder_ + QStringLiteral("nu.log"));
}

void TNetUpdater::LoadTransferFromComponent()
{
    TransferState& state = Transfer();
    state.Ui = &host_;
    state.TempFolder = GetTempFolder();
    state.LogPath = logFolder_ + QStringLiteral("nu.log");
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
    state.ProxyPassword = UnscrambleText(ProxyPassword);
    state.ProxyBypass = ProxyBypass;
    state.CacheOptions = CacheOptions;
    state.InternetOptions = InternetOptions;
    state.MsgConnLost = ShowMessages.Has(mConnLost);
    state.MsgHostUnreachable = ShowMessages.Has(mHostUnreachable);
    state.MsgNoFile = ShowMessages.Has(mNoFile);
    state.MsgPasswordRequest = ShowMessages.Has(mPasswordRequest);
    state.MsgStrs = msgStrs_;
    state.KnownSize = 0;
    state.TransferCancelRequested = false;
}

void TNetUpdater::PrepareCheck()
{
    LoadTransferFromComponent();
    SetProcessPriority(ThreadPriority);
}

void TNetUpdater::CheckForUpdate(bool onRequest)
{
    if (!Active)
        return;
    // A check asked for while one runs (from a click handled by the running
    // check's event processing) follows it instead of running inside it.
    if (checking_) {
        checkPending_ = true;
        pendingOnRequest_ = pendingOnRequest_ || onRequest;
        return;
    }
    checking_ = true;
    const auto done = qScopeGuard([this] {
        checking_ = false;
        onRequest_ = false;
    });
    onRequest_ = onRequest;
    do {
        if (checkPending_)
            onRequest_ = std::exchange(pendingOnRequest_, false);
        checkPending_ = false;
        PrepareCheck();
        explainedMark_ = boxes_ + Transfer().BoxesShown;
        handedOver_ = false;
        WriteUpdateLog(QStringLiteral("Update check started at: %1").arg(LogTime(Now())));
        WriteUpdateLog(
            QStringLiteral("Thread priority set to %1").arg(static_cast<int>(ThreadPriority)));
        WriteUpdateLog(QStringLiteral("Check for update at: %1").arg(LogTime(Now())));

        // Nothing read by an earlier check (its files, sizes, method) may
        // reach this one: a stream sets only what it names.
        server_ = TnuServer{};
        release_ = ReleaseManifest{};
        const QString temp = Transfer().TempFolder;
        const QString target = (temp + URLFile).trimmed();
        if (temp.isEmpty()) {
            WriteUpdateLog(QStringLiteral("Error: no private temp folder can be used."));
        } else if (FetchInformationFile(target)) {
            ReadAndCompare(target);
        }
        QFile::remove(target);
        QFile::remove(target + QStringLiteral(".sig"));
        if (onRequest_ && ShowMessages.Has(mNoUpdateAvailable))
            ExplainSilentEnd();
    } while (checkPending_);
}

// Asked for by the user, a check that ends without a word (a transfer that
// failed without its own message, a server that kept refusing, a file that
// could not be fetched) would look like a click that did nothing.
void TNetUpdater::ExplainSilentEnd()
{
    const TransferState& state = Transfer();
    if (handedOver_ || boxes_ + state.BoxesShown != explainedMark_ || RunMode != rmNormal ||
        state.TransferCancelRequested || state.CopyCancelRequested)
        return;
    ++boxes_;
    host_.Beep();
    // Without an accepted information file the server was not reached;
    // with one, the files of the update were not.
    host_.ShowMessage(server_.VersionNumber.isEmpty() ? msgStrs_.value(31) : msgStrs_.value(34),
                      msgStrs_.value(0), TMsgIcon::Error);
}

bool TNetUpdater::FetchInformationFile(const QString& target)
{
    if (urlProtocol_ == pFILE) {
        const QString source = (urlPath_ + URLFile).trimmed();
        if (!QFileInfo::exists(source)) {
            WriteUpdateLog(QStringLiteral("Error: cannot read file for downloading.\r\n") + source);
            return false;
        }
        const CopyResult copied = CopyFileWithProgress(source, target, WarnOnCancel);
        if (!copied.Ok || !QFileInfo::exists(target)) {
            if (!copied.Error.isEmpty())
                WriteUpdateLog(copied.Error);
            WriteUpdateLog(
                QStringLiteral("Update file not found: %1. Error copying file.").arg(URLFile));
            return false;
        }
        const QString signature = source + QStringLiteral(".sig");
        if (QFileInfo::exists(signature))
            CopyFileWithProgress(signature, target + QStringLiteral(".sig"), false);
        return true;
    }

    if (!IsInternetConnected()) {
        WriteUpdateLog(QStringLiteral("Error: no Internet connection."));
        return false;
    }
    Transfer().CacheOptions.Include(coPragmaNoCache);
    Transfer().MaxBytes = MaxInformationBytes;
    const QString url = (protocolPrefix_ + urlPath_ + URLFile).trimmed();
    if (!InternetDownload(url, target))
        return false;
    if (!QFileInfo::exists(target)) {
        WriteUpdateLog(
            QStringLiteral("Update file not found: %1. Error downloading file.").arg(URLFile));
        return false;
    }
    Transfer().MaxBytes = MaxReleaseSignatureBytes;
    Transfer().TransferCancelRequested = false;
    const bool signatureFetched =
        InternetDownload(url + QStringLiteral(".sig"), target + QStringLiteral(".sig"));
    Transfer().MaxBytes = MaxInformationBytes;
    if (!signatureFetched) {
        QFile::remove(target + QStringLiteral(".sig"));
        // The missing signature is reported by the check below.
    }
    return true;
}

// A refused information file is logged; asked for by the user, it must not
// look like a click that did nothing either (the log is off for such a
// check).
void TNetUpdater::RefuseInformation(const QString& why, const QString& shown)
{
    WriteUpdateLog(QStringLiteral("Update file not accepted: %1. %2.").arg(URLFile, why));
    if (!onRequest_ || !ShowMessages.Has(mNoUpdateAvailable))
        return;
    host_.Beep();
    ++boxes_;
    host_.ShowMessage(shown, msgStrs_.value(0), TMsgIcon::Warning);
}

void TNetUpdater::ReadAndCompare(const QString& file)
{
    bool tooLarge = false;
    const QByteArray data = ReadBounded(file, MaxInformationBytes, tooLarge);
    if (tooLarge) {
        WriteUpdateLog(QStringLiteral("Update file not accepted: %1. It is larger than %2 bytes.")
                           .arg(URLFile)
                           .arg(MaxInformationBytes));
        return;
    }
    bool signatureTooLarge = false;
    const QString signatureFile = file + QStringLiteral(".sig");
    const QByteArray signature =
        ReadBounded(signatureFile, MaxReleaseSignatureBytes, signatureTooLarge);
    ManifestRead release;
    if (!QFileInfo::exists(signatureFile))
        release.Error = QStringLiteral("its signature file is missing");
    else if (signatureTooLarge)
        release.Error = QStringLiteral("its signature file is larger than %1 bytes")
                            .arg(MaxReleaseSignatureBytes);
    else
        release = ReadReleaseManifest(signature, publicKey_);
    if (!release.Valid) {
        // Unsigned information could offer a forged update or open any page.
        RefuseInformation(
            QStringLiteral("Signature check failed: %1").arg(release.Error),
            publicKey_.trimmed().isEmpty()
                ? QStringLiteral("Dieses Programm wurde ohne Schlüssel für Updates erstellt "
                                 "und nimmt deshalb kein Update an.")
                : QStringLiteral("Die Update-Information des Servers wurde nicht "
                                 "angenommen: Sie ist nicht oder mit einem anderen Schlüssel "
                                 "signiert."));
        return;
    }
    // A signature of the maker proves nothing unless it is this file's, under
    // this name, for this version and these files.
    TnuServer offered;
    ReadServerStream(data, offered);
    const QString foreign = CheckReleaseBinding(release.Manifest, URLFile, data, offered);
    if (!foreign.isEmpty()) {
        RefuseInformation(
            QStringLiteral("It does not belong to its signed release: %1").arg(foreign),
            QStringLiteral("Die Update-Information des Servers wurde nicht angenommen: Sie "
                           "gehört nicht zu der Veröffentlichung, die ihre Signatur nennt."));
        return;
    }
    // A server that keeps serving an old release must not hide newer ones
    // for ever.
    if (Now().toUTC() > release.Manifest.Expires) {
        const QString until = release.Manifest.Expires.toString(Qt::ISODate);
        RefuseInformation(
            QStringLiteral("Its release signature expired at %1").arg(until),
            QStringLiteral("Die Update-Information des Servers wurde nicht angenommen: Sie war "
                           "nur bis %1 gültig.")
                // A German sentence takes a German date, whatever the locale.
                .arg(QLocale(QLocale::German, QLocale::Germany)
                         .toString(release.Manifest.Expires.toLocalTime(), QLocale::ShortFormat)));
        return;
    }
    server_ = offered;
    release_ = release.Manifest;
    WriteUpdateLog(QStringLiteral("Update file downloaded successfully: %1").arg(URLFile));

    const int newer = VersionControl == byVersion
                          ? CompareVersions(server_.VersionNumber, VersionNumber)
                          : CompareVersions(server_.VersionDate, versionDate_);
    if (newer == 1 && NewerThanRunning()) {
        if (OnUpgradeAccepted) {
            if (AskUpgrade()) {
                handedOver_ = true;
                OnUpgradeAccepted(server_);
            }
            return;
        }
        if (server_.Protocol == QStringLiteral("file://"))
            CopyFiles();
        else
            DownloadFiles();
        ProcessInstallInfo();
        return;
    }
    if (ShowMessages.Has(mNoUpdateAvailable)) {
        host_.Beep();
        ++boxes_;
        host_.ShowMessage(msgStrs_.value(27), msgStrs_.value(0), TMsgIcon::Information);
    }
}

// The stored version of a check may lag behind the installed program; a
// signed older release replayed to it must never be offered as an update.
bool TNetUpdater::NewerThanRunning()
{
    const QString running = ReadRunningVersion(programFolder_);
    if (running.isEmpty() || CompareVersions(server_.VersionNumber, running) == 1)
        return true;
    WriteUpdateLog(
        QStringLiteral("Update %1 ignored: version %2 is not newer than the running version %3.")
            .arg(URLFile, server_.VersionNumber, running));
    return false;
}

bool TNetUpdater::AskUpgrade()
{
    WriteUpdateLog(QStringLiteral("New version found."));
    if (RunMode != rmNormal || !ShowMessages.Has(mAskUpgrade))
        return true;
    const QString text = FormatMessage(msgStrs_.value(25), {host_.MainWindowCaption()}) + u'\r' +
                         server_.UpgradeMsg + u'\r' + msgStrs_.value(26);
    host_.Beep();
    ++boxes_;
    if (host_.AskYesNo(text, msgStrs_.value(0), TMsgIcon::Information)) {
        // A Yes explains nothing: what follows must say how it ended.
        explainedMark_ = boxes_ + Transfer().BoxesShown;
        return true;
    }
    WriteUpdateLog(QStringLiteral("Update %1 cancelled by user.").arg(URLFile));
    return false;
}

void SetProcessPriority(TThreadPriority priority)
{
    // A check on the window's thread would otherwise leave every later run
    // of the session at the lowest priority.
    const QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() == app->thread())
        return;
    const int nice = priority == tpLow ? 19 : priority == tpHigh ? -5 : 0;
    // Without privileges the priority can only be lowered; a refusal
    // changes nothing, which is what a failed change means here too.
    [[maybe_unused]] const int refused = setpriority(PRIO_PROCESS, 0, nice);
}

} // namespace pgm::update
