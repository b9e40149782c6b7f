// The download of an accepted update: fetching every listed file into the
// temp folder and checking each against the signed release.
#include "platform/TextFile.h"
#include "update/InstallInfo.h"
#include "update/MessageFormat.h"
#include "update/NetUpdater.h"
#include "update/ReleaseRules.h"
#include "update/Transfer.h"
#include "update/Versions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pgm::update {

void TNetUpdater::LoadTransferFromServer()
{
    TransferState& state = Transfer();
    state.ServerPort = server_.Port;
    state.UserName = server_.UserID;
    state.Password = UnscrambleText(server_.Password);
    state.TransferCancelRequested = false;
    host_.SetProgress(100, 0);
}

// A file of the update is missing: logged; shown, and the update stopped
// with what was fetched deleted, only where the user sees such messages.
bool TNetUpdater::StopForMissingFile(const QString& text)
{
    WriteUpdateLog(text);
    if (RunMode != rmNormal || !ShowMessages.Has(mNoFile))
        return false;
    host_.Beep();
    ++boxes_;
    host_.ShowMessage(text, msgStrs_.value(0), TMsgIcon::None);
    DeleteDownloadedFiles();
    return true;
}

void TNetUpdater::ShowFileMessage(const QString& text)
{
    if (RunMode != rmNormal || !ShowMessages.Has(mNoFile))
        return;
    host_.Beep();
    ++boxes_;
    host_.ShowMessage(text, msgStrs_.value(0), TMsgIcon::Warning);
}

// An install replaces files in the program folder. One that the system's
// packages put there is updated by the system, never behind its back.
bool TNetUpdater::InstallAllowed()
{
    if (server_.UpgradeMethod == umRedirectToURL)
        return true;
    const QString folder = programFolder_.isEmpty() ? QStringLiteral(".") : programFolder_;
    if (::access(QFile::encodeName(folder).constData(), W_OK) == 0 &&
        (!QFileInfo::exists(ProgramFile) ||
         ::access(QFile::encodeName(ProgramFile).constData(), W_OK) == 0))
        return true;
    WriteUpdateLog(QStringLiteral("New version found."));
    WriteUpdateLog(
        QStringLiteral("Update not possible: the program folder %1 is not writable.").arg(folder));
    if (RunMode == rmNormal)
        ShowProblem(UpdateProblem::InstalledBySystem, {}, TMsgIcon::Information);
    return false;
}

// The names were judged when the information came; the way to each target
// is judged now, just before anything is fetched.
bool TNetUpdater::FilesAllowed()
{
    const QString refused =
        CheckServerFiles(server_.ServerFiles, programFolder_, Transfer().TempFolder);
    if (refused.isEmpty())
        return true;
    WriteUpdateLog(QStringLiteral("Update refused: ") + refused, true);
    QString name;
    for (const TServerFile& file : server_.ServerFiles)
        if (name.isEmpty() &&
            !TargetDirPath(file, programFolder_, Transfer().TempFolder).Error.isEmpty())
            name = file.FileName;
    if (RunMode == rmNormal && ShowMessages.Has(mNoFile))
        ShowProblem(UpdateProblem::ReleaseRefusesFile, {name}, TMsgIcon::Warning);
    return false;
}

// A fetch that failed for a reason the transfer did not show: the box names
// it. False when nothing was shown.
bool TNetUpdater::ExplainFailedFetch(const QString& name)
{
    if (RunMode != rmNormal || cancelled_)
        return false;
    if (!Transfer().LastErrorText.isEmpty())
        WriteUpdateLog(QStringLiteral("Update download ended: ") + Transfer().LastErrorText, true);
    switch (Transfer().LastFailure) {
    case TransferFailure::TooLarge:
        // More bytes than signed is another file than released.
        ShowFileMessage(FormatMessage(msgStrs_.value(29), {name}));
        return true;
    case TransferFailure::TooSlow:
        ShowProblem(UpdateProblem::TooSlow, {}, TMsgIcon::Error);
        return true;
    case TransferFailure::RefusedRedirect:
        ShowProblem(UpdateProblem::RefusedRedirect, {}, TMsgIcon::Error);
        return true;
    case TransferFailure::TooManyRequests:
        ShowProblem(UpdateProblem::TooManyRequests, {5}, TMsgIcon::Error);
        return true;
    default:
        return false;
    }
}

void TNetUpdater::ShowFile(int number, const QString& location)
{
    Transfer().CurrentFile = number;
    host_.SetProgress(100, 0);
    host_.SetCounterLine(msgStrs_.value(8));
    host_.SetFileLine(FormatMessage(msgStrs_.value(7), {server_.ServerFiles[number - 1].FileName}));
    host_.SetStatusLine(QString());
    host_.SetSourceLine(HideFileLocation ? QString()
                                         : FormatMessage(msgStrs_.value(6), {location}));
    host_.ProcessEvents();
}

// Nothing that the maker did not release is ever installed: each fetched
// file must have exactly the size and SHA-256 the signed release lists for
// it.
bool TNetUpdater::FileAsReleased(const QString& local, int index)
{
    QString refused = index < release_.Files.size()
                          ? CheckReleaseFile(local, release_.Files[index])
                          : QStringLiteral("the release does not list it");
    if (refused.isEmpty() && !VersionFileAsOffered(index, local))
        refused =
            QStringLiteral("it does not name the offered version %1").arg(server_.VersionNumber);
    if (refused.isEmpty())
        return true;
    WriteUpdateLog(
        QStringLiteral("Update file not accepted: %1. It does not match the signed release: %2.")
            .arg(server_.ServerFiles[index].FileName, refused),
        true);
    return false;
}

bool TNetUpdater::FetchFiles(bool copy)
{
    TransferState& state = Transfer();
    state.CopyCancelRequested = false;
    if (RunMode != rmHide)
        host_.ShowWizard(StayOnTop, RunMode != rmSilent, msgStrs_.value(18));
    host_.ProcessEvents();
    LoadTransferFromServer();
    if (!copy)
        state.InstallPhase = false;
    state.FileCount = static_cast<int>(server_.ServerFiles.size());
    if (!FilesAllowed()) {
        host_.HideWizard();
        return false;
    }

    for (int i = 0; i < server_.ServerFiles.size(); ++i) {
        const TServerFile& file = server_.ServerFiles[i];
        const QString location =
            copy ? (server_.FilePath + file.FileName).trimmed()
                 : (server_.Protocol + server_.FilePath + file.FileName).trimmed();
        const QString local = state.TempFolder + file.FileName;
        WriteUpdateLog(QStringLiteral("Downloading: %1 to %2").arg(location, local));
        ShowFile(i + 1, location);

        bool fetched = false;
        if (copy) {
            if (!QFileInfo::exists(location)) {
                if (StopForMissingFile(FormatMessage(msgStrs_.value(28), {location})))
                    return false;
                continue;
            }
            ForceFolders(QFileInfo(local).absolutePath());
            const CopyResult copied = CopyFileWithProgress(location, local, WarnOnCancel);
            fetched = copied.Ok;
            if (!copied.Ok && !copied.Error.isEmpty())
                WriteUpdateLog(copied.Error);
            if (state.CopyCancelRequested || copied.Cancelled) {
                WriteUpdateLog(QStringLiteral("Update cancelled by user."));
                DeleteDownloadedFiles();
                return false;
            }
        } else {
            // The signed size bounds the body exactly.
            const qint64 listed = i < release_.Files.size() ? release_.Files[i].Size : 0;
            state.KnownSize = listed;
            state.MaxBytes = listed > 0 ? 0 : 1;
            if (CacheOptions.Has(coPragmaNoCache))
                state.CacheOptions.Include(coPragmaNoCache);
            else
                state.CacheOptions.Exclude(coPragmaNoCache);
            fetched = InternetDownload(location, local);
            state.KnownSize = 0;
        }
        if (!fetched) {
            WriteUpdateLog(QStringLiteral("Update did not complete. Stopped at file:\r\n") + local);
            if (state.TransferCancelRequested)
                WriteUpdateLog(QStringLiteral("Update cancelled by user."));
            DeleteDownloadedFiles();
            if (!copy)
                ExplainFailedFetch(file.FileName);
            return false;
        }
        if (!FileAsReleased(local, i)) {
            ShowFileMessage(FormatMessage(msgStrs_.value(29), {file.FileName}));
            DeleteDownloadedFiles();
            return false;
        }
    }
    host_.HideWizard();

    if (!AllFilesPresent()) {
        WriteUpdateLog(QStringLiteral("Error downloading installation files."));
        DeleteDownloadedFiles();
        return false;
    }
    WriteUpdateLog(QStringLiteral("Download of installation files completed successfully"));
    if (!ConfirmRestart() || !StillValid())
        return false;
    return server_.UpgradeMethod == umUseExternalSetup ? RunExternalSetup() : RunSelfUpgrade();
}

bool TNetUpdater::DownloadFiles()
{
    if (!InstallAllowed() || !AskUpgrade())
        return false;
    if (server_.UpgradeMethod == umRedirectToURL) {
        WriteUpdateLog(
            QStringLiteral("Redirecting to URL: %1.").arg(server_.Protocol + server_.FilePath));
        handedOver_ = RedirectToURL();
        WriteUpdateLog(handedOver_ ? QStringLiteral("Redirection to URL successful.")
                                   : QStringLiteral("Redirection to URL failed."));
        return false;
    }
    return FetchFiles(false);
}

bool TNetUpdater::CopyFiles()
{
    if (!InstallAllowed() || !AskUpgrade())
        return false;
    if (server_.UpgradeMethod == umRedirectToURL)
        return false;
    return FetchFiles(true);
}

bool TNetUpdater::ConfirmRestart()
{
    if (!CloseEXE || !WarnOnRestart)
        return true;
    host_.Beep();
    ++boxes_;
    if (host_.AskOkCancel(msgStrs_.value(12), msgStrs_.value(0), TMsgIcon::Information))
        return true;
    WriteUpdateLog(QStringLiteral("Restart of application cancelled by user. Update cancelled."));
    DeleteDownloadedFiles();
    return false;
}

bool TNetUpdater::AllFilesPresent() const
{
    for (const TServerFile& file : server_.ServerFiles)
        if (!QFileInfo::exists(Transfer().TempFolder + file.FileName))
            return false;
    return true;
}

void TNetUpdater::DeleteDownloadedFiles()
{
    host_.HideWizard();
    const QString temp = Transfer().TempFolder;
    if (temp.isEmpty())
        return;
    for (const TServerFile& file : server_.ServerFiles) {
        // Only names that stay inside the temp folder were ever fetched.
        if (file.FileName.isEmpty() || file.FileName.startsWith(u'/') ||
            file.FileName.split(u'/').contains(QStringLiteral("..")))
            continue;
        const QString path = temp + file.FileName;
        WriteUpdateLog(QStringLiteral("Deleting: %1").arg(path));
        QFile::remove(path);
        // The folders a name like sub/x made, as far as they are empty now.
        QString folder = QFileInfo(file.FileName).path();
        while (folder != QStringLiteral(".") && !folder.isEmpty()) {
            if (!QDir(temp).rmdir(folder))
                break;
            folder = QFileInfo(folder).path();
        }
    }
}

// The release was valid when it was offered; the download and the restart
// question may have taken long enough for it to expire.
bool TNetUpdater::StillValid()
{
    if (Now().toUTC() <= release_.Expires)
        return true;
    WriteUpdateLog(QStringLiteral("Update not installed: its release signature expired at %1.")
                       .arg(release_.Expires.toString(Qt::ISODate)),
                   true);
    DeleteDownloadedFiles();
    ShowProblem(UpdateProblem::ReleaseExpiredBeforeInstall, {release_.Expires}, TMsgIcon::Error);
    return false;
}

// ver.ini is what the next start and every later check take for the
// installed version: it must say the version the release offers.
bool TNetUpdater::VersionFileAsOffered(int index, const QString& local)
{
    const TServerFile& file = server_.ServerFiles[index];
    if (file.FileName != VersionFileName || !file.SubDir.isEmpty())
        return true;
    const QString said = ReadRunningVersion(QFileInfo(local).absolutePath());
    return !said.isEmpty() && CompareVersions(said, server_.VersionNumber) == 0;
}

bool TNetUpdater::RedirectToURL()
{
    // Only a web page: a signed file could still name a local program.
    const QUrl url(server_.FilePath.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")))
        return false;
    return host_.OpenUrl(url.toString());
}

} // namespace pgm::update
