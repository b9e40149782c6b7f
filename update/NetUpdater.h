#pragma once

#include "update/ReleaseManifest.h"
#include "update/ServerRecord.h"
#include "update/UpdateHost.h"
#include "update/UpdateProblem.h"
#include "update/UpdateTypes.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QTimer>

#include <functional>

namespace pgm::update {

// The update component: its configuration, the schedule of automatic checks
// and the check itself. One per process. The string properties are meta-object
// properties, so that the translation store can set them by name.
class TNetUpdater : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList MsgStrs READ MsgStrs WRITE SetMsgStrs)
    Q_PROPERTY(QString CheckTime READ CheckTime WRITE SetCheckTime)
    Q_PROPERTY(QString LaunchParams MEMBER LaunchParams)
    Q_PROPERTY(QString Password MEMBER Password)
    Q_PROPERTY(QString ProxyBypass MEMBER ProxyBypass)
    Q_PROPERTY(QString ProxyPassword MEMBER ProxyPassword)
    Q_PROPERTY(QString ProxyServer MEMBER ProxyServer)
    Q_PROPERTY(QString ProxyUsername MEMBER ProxyUsername)
    Q_PROPERTY(QString UserName MEMBER UserName)
    Q_PROPERTY(QString URLFile MEMBER URLFile)
    Q_PROPERTY(QString URLPath READ URLPath WRITE SetURLPath)
    Q_PROPERTY(QString VersionDate READ VersionDate WRITE SetVersionDate)
    Q_PROPERTY(QString VersionNumber MEMBER VersionNumber)

public:
    // publicKey: the maker's Ed25519 key as base64 (empty: every update is
    // refused); programFolder: where nu.log is kept, with a trailing "/".
    TNetUpdater(UpdateHost& host, QString publicKey, QString programFolder,
                QObject* parent = nullptr);
    ~TNetUpdater() override;

    // The one component of the process, or nullptr.
    static TNetUpdater* Instance();

    // The 35 built-in English texts of a fresh component.
    static QStringList DefaultMsgStrs();

    TnuAccessType AccessType = atPreconfig;
    bool Active = true;
    int AutoCheckDelay() const { return autoCheckDelay_; }
    void SetAutoCheckDelay(int milliseconds);
    TnuCacheOptions CacheOptions{coAlwaysReload, coPragmaNoCache};
    TnuDay CheckDay = Sunday;
    QString CheckTime() const;
    void SetCheckTime(const QString& text);
    QTime CheckTimeValue() const { return checkTime_; }
    bool CloseEXE = true;
    bool CreateBackup = false;
    bool HideFileLocation = false;
    TnuInternetOptions InternetOptions{ioKeepConnection};
    bool LaunchApp = true;
    QString LaunchParams;
    bool LogFile = true;
    // Where nu.log is kept (with a trailing "/"): the program folder unless
    // set otherwise.
    void SetLogFolder(QString folder);
    const QString& LogFolder() const { return logFolder_; }
    QStringList MsgStrs() const { return msgStrs_; }
    void SetMsgStrs(const QStringList& texts) { msgStrs_ = texts; }
    QString ProxyBypass = QStringLiteral("127.0.0.1,");
    QString ProxyPassword; // scrambled
    int ProxyPort = 8080;
    QString ProxyServer;
    QString ProxyUsername;
    TnuRunMode RunMode = rmNormal;
    TnuSchedule Schedule = schStart;
    TnuShowMessagesSet ShowMessages{mAskUpgrade, mPromptCancel, mNoUpdateAvailable,
                                    mPasswordRequest};
    bool StayOnTop = true;
    TThreadPriority ThreadPriority = tpNormal;
    bool WarnOnCancel = true;
    bool WarnOnRestart = true;
    bool FTPPassive = true; // kept, no effect
    bool Login = false;     // kept, no effect
    QString Password;
    int Port = 80;
    QString URLFile = QStringLiteral("update_01.inf");
    QString URLPath() const { return urlPath_; }
    void SetURLPath(const QString& path);
    TnuProtocol URLProtocol() const { return urlProtocol_; }
    void SetURLProtocol(TnuProtocol protocol);
    QString ProtocolPrefix() const { return protocolPrefix_; }
    bool UseRegistry = true;
    QString UserName;
    TnuVersionControl VersionControl = byVersion;
    QString VersionDate() const { return versionDate_; }
    void SetVersionDate(const QString& date);
    QString VersionNumber = QStringLiteral("1.00.00");

    // Where this account's data files are (with or without a trailing "/"):
    // the record of the newest versions installed and accepted goes there.
    // Without one (tests), no such record is kept.
    void SetDataFolder(const QString& folder);

    // Runs the check at once.
    void CheckNow();
    // Ends a running check (or its download) as soon as its transfer allows:
    // the window's Cancel.
    void CancelCheck();
    // A whole check reaches its decision within this time, however slowly
    // the server sends.
    int CheckTimeLimitMs = 60000;
    // How long the program waits for the updater to take over before it
    // closes, and how often it looks.
    int UpdaterStartTimeoutMs = 5000;
    int UpdaterStartPollMs = 50;
    // After the first tick changed the installed program (an interrupted
    // install finished or undone): the window shows the version again.
    std::function<void()> InstalledVersionChanged;
    // The check: fetch the update information, compare, ask or tell. A
    // check on request (CheckNow) also says why when it ends without an
    // update; the schedule's check only logs it.
    void CheckForUpdate(bool onRequest = false);
    // The handler of the schedule's timer.
    void OnCheckTimer();
    // Asks whether to update to the offered version; false stops the update.
    bool AskUpgrade();

    // The install of an accepted update.
    bool DownloadFiles();
    bool CopyFiles();
    bool AllFilesPresent() const;
    void DeleteDownloadedFiles();
    bool RunSelfUpgrade();
    bool RunExternalSetup();
    bool RedirectToURL();
    // Starts the updater; its process number, or 0 when it did not start.
    qint64 LaunchUpdater(const QString& mode);
    // At the next start: take over the version an install left, or report
    // why it failed.
    bool ProcessInstallInfo();
    // Has the updater finish or undo an install that was cut off, and tells
    // the user which it was.
    void RecoverInterruptedInstalls();
    void RecordNewVersion(bool done, const QString& date, const QString& number);
    void ReadVersionRecord();
    void ReviewFinishedInstalls();

    // The running program, which the updater replaces and restarts; the
    // updater lies beside it. Tests set their own.
    QString ProgramFile;
    QString ApplicationTitle = QStringLiteral("Purgomat");
    QString ProgramFolder() const { return programFolder_; }

    QTimer& CheckTimer() { return checkTimer_; }
    const TnuServer& Server() const { return server_; }
    const ReleaseManifest& Release() const { return release_; }
    bool Checking() const { return checking_; }

Q_SIGNALS:
    // A check (with its download) starts or ends: the window offers Cancel
    // meanwhile.
    void CheckRunningChanged(bool running);

public:
    // The clock of the schedule; tests set their own.
    std::function<QDateTime()> Now = [] {
        return QDateTime::currentDateTime();
    };
    // Tests: replaces the download and install of an accepted update.
    std::function<void(const TnuServer&)> OnUpgradeAccepted;

private:
    void PrepareCheck();
    bool FetchInformationFile(const QString& target);
    void ReadAndCompare(const QString& file);
    void RefuseInformation(const QString& why, UpdateProblem problem, const QVariantList& args);
    void ShowProblem(UpdateProblem problem, const QVariantList& args, TMsgIcon icon);
    void ReportMissingTempFolder();
    void ExplainSilentEnd();
    bool NewerThanEverInstalled();
    bool StillValid();
    bool VersionFileAsOffered(int index, const QString& local);
    bool ExplainFailedFetch(const QString& name);
    bool UpdaterTookOver(qint64 pid, const QString& infoFile);
    void UpdaterDidNotTakeOver(UpdateProblem problem, const QVariantList& args, const QString& why);
    void ReportRecovery(const QString& output, bool failed, const QString& said);
    void CleanUpAtFirstTick();
    void LoadTransferFromComponent();
    void LoadTransferFromServer();
    bool InstallAllowed();
    bool FilesAllowed();
    bool FetchFiles(bool copy);
    bool FileAsReleased(const QString& local, int index);
    void ShowFileMessage(const QString& text);
    bool StopForMissingFile(const QString& text);
    void ShowFile(int number, const QString& location);
    bool ConfirmRestart();
    bool WriteInstallInfo(const QStringList& paths);
    bool FinishLaunch(const QString& mode);

    UpdateHost& host_;
    QString publicKey_;
    QString programFolder_;
    QString logFolder_;
    int autoCheckDelay_ = 2000;
    QTime checkTime_{2, 0, 0};
    QStringList msgStrs_;
    QString urlPath_;
    TnuProtocol urlProtocol_ = pHTTP;
    QString protocolPrefix_ = QStringLiteral("http://");
    QString versionDate_;
    QTimer checkTimer_;
    bool inTick_ = false;
    bool checking_ = false;
    bool checkPending_ = false;
    bool onRequest_ = false;
    bool pendingOnRequest_ = false;
    int boxes_ = 0;              // boxes and questions shown, counted up
    int explainedMark_ = 0;      // the count when the check last had nothing to explain
    bool handedOver_ = false;    // the check ended in an install, a page or the test's handler
    bool cancelled_ = false;     // the window's Cancel during this check
    QString floorFile_;          // the record of the newest versions; empty: none
    QSet<QString> toldRestored_; // versions whose undone install this start told
    TnuServer server_;
    ReleaseManifest release_; // the signed release server_ was read from
};

// The updater program beside the program, and the name of its copy in the
// temp folder that an install starts (no file of an update may have it).
inline const QString UpdaterName = QStringLiteral("purgomat-updater");
inline const QString RunningUpdaterName = QStringLiteral("purgomat-updater.running");
// The updater's journal of an install, in the program folder it changes: its
// appearance is how the updater says it has taken over.
inline const QString InstallJournalName = QStringLiteral(".pgm-update.journal");

// The priority of the thread that runs a check: idle, normal or high.
// Lowering cannot be undone without privileges, so the window's own thread,
// which also runs every later cleaning run, is left as it is; raising may
// fail, which is ignored.
void SetProcessPriority(TThreadPriority priority);

} // namespace pgm::update
