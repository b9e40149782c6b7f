// The check itself: the update information fetched and its signature
// verified, compared with the running version, and the user asked.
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

namespace pgm::update {

namespace {

// An update information file is small; more is a server that lies.
constexpr qint64 MaxInformationBytes = 1024 * 1024;

QString LogTime(const QDateTime& when)
{
    return QLocale().toString(when.date(), QLocale::ShortFormat) + u' ' +
           when.time().toString(QStringLiteral("HH:mm:ss"));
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

} // namespace pgm::update
