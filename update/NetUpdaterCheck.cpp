// The check itself: the update information fetched and its signature
// verified, compared with the running version, and the user asked.
#include "update/NetUpdater.h"

#include "platform/RegularFile.h"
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
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QScopeGuard>
#include <QSet>

namespace pgm::update {

namespace {

// The information file and its signature are small; more is a server that
// lies, refused as soon as it announces or sends it.
constexpr qint64 MaxCheckFileBytes = 64 * 1024;

QString LogTime(const QDateTime& when)
{
    return QLocale().toString(when.date(), QLocale::ShortFormat) + u' ' +
           when.time().toString(QStringLiteral("HH:mm:ss"));
}

// A fetched file of the check, or nothing for anything else at its name: a
// link, or a FIFO that would hold the check for ever.
QByteArray ReadBounded(const QString& path, qint64 bound, bool& tooLarge)
{
    platform::RegularFileRead read = platform::ReadRegularFile(path, {.maxBytes = bound});
    tooLarge = read.status == platform::FileStatus::TooLarge;
    return std::move(read.bytes);
}

// The file a refused release is named by in the window: the first one the
// rules refuse or that repeats an earlier one's name or target; a null text
// when the list itself is fine but lacks ver.ini.
QString FirstRefusedFile(const TnuServer& record)
{
    QSet<QString> names;
    QSet<QString> targets;
    for (const TServerFile& file : record.ServerFiles) {
        const QString target = QDir::cleanPath(file.SubDir + u'/' + file.FileName);
        if (!RefusedReleaseFile(file).isEmpty() || names.contains(file.FileName) ||
            targets.contains(target))
            return file.FileName.isNull() ? QStringLiteral("") : file.FileName;
        names.insert(file.FileName);
        targets.insert(target);
    }
    return QString();
}

} // namespace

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
    Q_EMIT CheckRunningChanged(true);
    const auto done = qScopeGuard([this] {
        checking_ = false;
        onRequest_ = false;
        Transfer().DeadlineTick = 0;
        Q_EMIT CheckRunningChanged(false);
    });
    onRequest_ = onRequest;
    do {
        if (checkPending_)
            onRequest_ = std::exchange(pendingOnRequest_, false);
        checkPending_ = false;
        cancelled_ = false;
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
            ReportMissingTempFolder();
        } else if (FetchInformationFile(target) && !cancelled_) {
            ReadAndCompare(target);
        }
        if (!temp.isEmpty()) {
            QFile::remove(target);
            QFile::remove(target + QStringLiteral(".sig"));
        }
        if (cancelled_)
            WriteUpdateLog(QStringLiteral("Update check cancelled by user."));
        else if (onRequest_ && ShowMessages.Has(mNoUpdateAvailable))
            ExplainSilentEnd();
    } while (checkPending_);
}

void TNetUpdater::CancelCheck()
{
    if (!checking_)
        return;
    cancelled_ = true;
    Transfer().TransferCancelRequested = true;
    Transfer().CopyCancelRequested = true;
}

// The temp folder's name is the user's: one that another account took is
// said, never replaced by some other folder that the next start would not
// find.
void TNetUpdater::ReportMissingTempFolder()
{
    const TempFolderStatus status = FindTempFolder();
    const bool taken = !status.TakenBy.isEmpty();
    WriteUpdateLog(taken ? QStringLiteral("Error: the temp folder %1 belongs to another account.")
                               .arg(status.TakenBy)
                         : QStringLiteral("Error: no private temp folder can be used."),
                   true);
    if (!onRequest_ || RunMode != rmNormal)
        return;
    if (taken)
        ShowProblem(UpdateProblem::TempFolderTaken, {status.TakenBy}, TMsgIcon::Error);
    else
        ShowProblem(UpdateProblem::NoTempFolder, {}, TMsgIcon::Error);
}

void TNetUpdater::ShowProblem(UpdateProblem problem, const QVariantList& args, TMsgIcon icon)
{
    host_.Beep();
    ++boxes_;
    host_.ShowProblem(problem, args, msgStrs_.value(0), icon);
}

// Asked for by the user, a check that ends without a word (a transfer that
// failed without its own message, a server that kept refusing, a file that
// could not be fetched) would look like a click that did nothing; the box
// names the cause the transfer found.
void TNetUpdater::ExplainSilentEnd()
{
    const TransferState& state = Transfer();
    if (handedOver_ || boxes_ + state.BoxesShown != explainedMark_ || RunMode != rmNormal ||
        state.TransferCancelRequested || state.CopyCancelRequested)
        return;
    if (!state.LastErrorText.isEmpty())
        WriteUpdateLog(QStringLiteral("Update check ended: ") + state.LastErrorText, true);
    switch (state.LastFailure) {
    case TransferFailure::TooSlow:
        ShowProblem(UpdateProblem::TooSlow, {}, TMsgIcon::Error);
        return;
    case TransferFailure::RefusedRedirect:
        ShowProblem(UpdateProblem::RefusedRedirect, {}, TMsgIcon::Error);
        return;
    case TransferFailure::TooManyRequests:
        ShowProblem(UpdateProblem::TooManyRequests, {5}, TMsgIcon::Error);
        return;
    case TransferFailure::TooLarge:
        if (server_.VersionNumber.isEmpty()) {
            ShowProblem(UpdateProblem::InformationTooLarge, {MaxCheckFileBytes}, TMsgIcon::Error);
            return;
        }
        break;
    default:
        break;
    }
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
    TransferState& state = Transfer();
    state.CacheOptions.Include(coPragmaNoCache);
    state.MaxBytes = MaxCheckFileBytes;
    // Cancel in the window ends the check at once; there is nothing yet
    // that the question would keep.
    state.WarnOnCancel = false;
    const auto restore = qScopeGuard([this, &state] {
        state.WarnOnCancel = WarnOnCancel;
        state.MaxBytes = 0;
    });
    const QString url = (protocolPrefix_ + urlPath_ + URLFile).trimmed();
    if (!InternetDownload(url, target))
        return false;
    if (!QFileInfo::exists(target)) {
        WriteUpdateLog(
            QStringLiteral("Update file not found: %1. Error downloading file.").arg(URLFile));
        return false;
    }
    if (cancelled_)
        return false;
    const bool signatureFetched =
        InternetDownload(url + QStringLiteral(".sig"), target + QStringLiteral(".sig"));
    if (!signatureFetched) {
        QFile::remove(target + QStringLiteral(".sig"));
        // A signature the server does not have is reported by the check
        // below; one that could not be fetched keeps the transfer's cause.
        if (state.LastFailure != TransferFailure::NoFile)
            return false;
    }
    return true;
}

// A refused information file is logged; asked for by the user, it must not
// look like a click that did nothing either (the log is off for such a
// check).
void TNetUpdater::RefuseInformation(const QString& why, UpdateProblem problem,
                                    const QVariantList& args)
{
    // The technical detail of what the box says, whatever the log option.
    WriteUpdateLog(QStringLiteral("Update file not accepted: %1. %2.").arg(URLFile, why), true);
    if (!onRequest_ || !ShowMessages.Has(mNoUpdateAvailable))
        return;
    ShowProblem(problem, args, TMsgIcon::Warning);
}

void TNetUpdater::ReadAndCompare(const QString& file)
{
    bool tooLarge = false;
    const QByteArray data = ReadBounded(file, MaxCheckFileBytes, tooLarge);
    bool signatureTooLarge = false;
    const QString signatureFile = file + QStringLiteral(".sig");
    const QByteArray signature = ReadBounded(signatureFile, MaxCheckFileBytes, signatureTooLarge);
    if (tooLarge || signatureTooLarge) {
        RefuseInformation(
            QStringLiteral("It or its signature is larger than %1 bytes").arg(MaxCheckFileBytes),
            UpdateProblem::InformationTooLarge, {MaxCheckFileBytes});
        return;
    }
    ManifestRead release;
    if (!QFileInfo::exists(signatureFile))
        release.Error = QStringLiteral("its signature file is missing");
    else
        release = ReadReleaseManifest(signature, publicKey_);
    if (!release.Valid) {
        // Unsigned information could offer a forged update or open any page.
        RefuseInformation(QStringLiteral("Signature check failed: %1").arg(release.Error),
                          publicKey_.trimmed().isEmpty() ? UpdateProblem::NoKeyInBuild
                                                         : UpdateProblem::InformationNotSigned,
                          {});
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
            UpdateProblem::InformationNotOfItsRelease, {});
        return;
    }
    // A server that keeps serving an old release must not hide newer ones
    // for ever.
    if (Now().toUTC() > release.Manifest.Expires) {
        RefuseInformation(QStringLiteral("Its release signature expired at %1")
                              .arg(release.Manifest.Expires.toString(Qt::ISODate)),
                          UpdateProblem::InformationExpired, {release.Manifest.Expires});
        return;
    }
    // Signed or not, a release the program would not install is refused
    // before anyone is asked: above all one without ver.ini, which would
    // leave the program folder without a true version.
    if (const QString refused = RefusedReleaseFiles(offered); !refused.isEmpty()) {
        const QString named = FirstRefusedFile(offered);
        RefuseInformation(QStringLiteral("Its release cannot be installed: %1").arg(refused),
                          named.isNull() ? UpdateProblem::ReleaseWithoutVersionFile
                                         : UpdateProblem::ReleaseRefusesFile,
                          {named});
        return;
    }
    server_ = offered;
    release_ = release.Manifest;
    WriteUpdateLog(QStringLiteral("Update file downloaded successfully: %1").arg(URLFile));

    const int newer = VersionControl == byVersion
                          ? CompareVersions(server_.VersionNumber, VersionNumber)
                          : CompareVersions(server_.VersionDate, versionDate_);
    if (newer == 1 && !NewerThanEverInstalled())
        return;
    if (newer == 1) {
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
    // The check at start says nothing when there is nothing new: a server
    // that keeps offering the same or an old release would show it at every
    // start.
    if (onRequest_ && ShowMessages.Has(mNoUpdateAvailable)) {
        host_.Beep();
        ++boxes_;
        host_.ShowMessage(msgStrs_.value(27), msgStrs_.value(0), TMsgIcon::Information);
    }
}

// The stored version of a check may lag behind the installed program, and
// ver.ini can be put back by hand: a signed older release replayed to it is
// never offered. The check at start only logs it; a check on request says
// that there is no newer version, which is the truth.
bool TNetUpdater::NewerThanEverInstalled()
{
    const QString running = ReadRunningVersion(programFolder_);
    RaiseVersionFloor(floorFile_, running, QString());
    const VersionFloor floor = ReadVersionFloor(floorFile_);
    const QString offered = server_.VersionNumber;
    QString why;
    if (!running.isEmpty() && CompareVersions(offered, running) != 1)
        why = QStringLiteral("is not newer than the running version %1").arg(running);
    else if (!floor.Installed.isEmpty() && CompareVersions(offered, floor.Installed) != 1)
        why = QStringLiteral("is not newer than version %1, installed before").arg(floor.Installed);
    else if (!AboveVersionFloor(floor, offered))
        why = QStringLiteral("is older than version %1, accepted before").arg(floor.Accepted);
    if (why.isEmpty())
        return true;
    WriteUpdateLog(QStringLiteral("Update %1 ignored: version %2 %3.").arg(URLFile, offered, why));
    if (onRequest_ && ShowMessages.Has(mNoUpdateAvailable)) {
        host_.Beep();
        ++boxes_;
        host_.ShowMessage(msgStrs_.value(27), msgStrs_.value(0), TMsgIcon::Information);
    }
    return false;
}

bool TNetUpdater::AskUpgrade()
{
    WriteUpdateLog(QStringLiteral("New version found."));
    if (RunMode != rmNormal || !ShowMessages.Has(mAskUpgrade)) {
        RaiseVersionFloor(floorFile_, QString(), server_.VersionNumber);
        return true;
    }
    const QString text = FormatMessage(msgStrs_.value(25), {host_.MainWindowCaption()}) + u'\r' +
                         server_.UpgradeMsg + u'\r' + msgStrs_.value(26);
    host_.Beep();
    ++boxes_;
    if (host_.AskYesNo(text, msgStrs_.value(0), TMsgIcon::Information)) {
        // A Yes explains nothing: what follows must say how it ended.
        explainedMark_ = boxes_ + Transfer().BoxesShown;
        // From now on no older release is taken, whatever becomes of this one.
        RaiseVersionFloor(floorFile_, QString(), server_.VersionNumber);
        return true;
    }
    WriteUpdateLog(QStringLiteral("Update %1 cancelled by user.").arg(URLFile));
    return false;
}

} // namespace pgm::update
