// The install of an accepted update: fetching every listed file into the
// temp folder, checking each against the signed release, the install
// information for the updater, starting it, and what the next start takes
// over.
#include "platform/TextFile.h"
#include "update/InstallInfo.h"
#include "update/MessageFormat.h"
#include "update/NetUpdater.h"
#include "update/Transfer.h"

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

namespace {

constexpr qint64 MaxUpdaterBytes = qint64(64) * 1024 * 1024;

QByteArray ReadRegularFile(const QString& path, qint64 bound, bool& ok)
{
    ok = false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat info
    {};
    QFile file;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > bound ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    QByteArray bytes = file.read(bound + 1);
    ok = bytes.size() <= bound;
    return ok ? bytes : QByteArray();
}

} // namespace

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
    if (RunMode == rmNormal) {
        host_.Beep();
        ++boxes_;
        host_.ShowMessage(
            QStringLiteral("Eine neuere Version ist verfügbar. Dieses Programm wurde vom System "
                           "installiert und muss auch dort aktualisiert werden."),
            msgStrs_.value(0), TMsgIcon::Information);
    }
    return false;
}

bool TNetUpdater::FilesAllowed()
{
    const QString refused =
        CheckServerFiles(server_.ServerFiles, programFolder_, Transfer().TempFolder);
    if (refused.isEmpty())
        return true;
    WriteUpdateLog(QStringLiteral("Update refused: ") + refused);
    ShowFileMessage(FormatMessage(msgStrs_.value(29), {refused}));
    return false;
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
    const QString refused = index < release_.Files.size()
                                ? CheckReleaseFile(local, release_.Files[index])
                                : QStringLiteral("the release does not list it");
    if (refused.isEmpty())
        return true;
    WriteUpdateLog(
        QStringLiteral("Update file not accepted: %1. It does not match the signed release: %2.")
            .arg(server_.ServerFiles[index].FileName, refused));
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
    if (!ConfirmRestart())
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
    }
}

bool TNetUpdater::WriteInstallInfo(const QStringList& paths)
{
    const QString path = InstallInfoPath(Transfer().TempFolder, URLFile);
    WriteUpdateLog(QStringLiteral("Creating installation information file: ") + path);
    QString error;
    const int fd = CreateTargetFile(path, &error);
    if (fd < 0) {
        WriteUpdateLog(error);
        return false;
    }
    const bool written = platform::WriteAll(fd, FormatInstallInfo(server_.VersionNumber,
                                                                  server_.VersionDate, paths)) &&
                         ::fsync(fd) == 0;
    ::close(fd);
    if (!written)
        return false;
    WriteUpdateLog(QStringLiteral("Installation information file created successfully."));
    return true;
}

bool TNetUpdater::RunSelfUpgrade()
{
    TransferState& state = Transfer();
    state.InstallPhase = true;
    QStringList paths;
    for (const TServerFile& file : server_.ServerFiles) {
        const TargetPath target = TargetDirPath(file, programFolder_, state.TempFolder);
        if (!target.Error.isEmpty()) {
            WriteUpdateLog(QStringLiteral("Update refused: ") + target.Error);
            return false;
        }
        if (CreateBackup && QFileInfo::exists(target.Path)) {
            QString sub = file.SubDir;
            if (!sub.isEmpty() && !sub.endsWith(u'/'))
                sub += u'/';
            const QString backup = programFolder_ + QStringLiteral("backup/") + sub + file.FileName;
            ForceFolders(QFileInfo(backup).absolutePath());
            WriteUpdateLog(QStringLiteral("Backing up file: ") + target.Path);
            QFile::remove(backup);
            QFile::copy(target.Path, backup);
        }
        ForceFolders(QFileInfo(target.Path).absolutePath());
        paths << state.TempFolder + file.FileName << target.Path;
    }
    if (!WriteInstallInfo(paths))
        return false;
    WriteUpdateLog(QStringLiteral("Launching updater."));
    LaunchUpdater(QStringLiteral("0"));
    FinishLaunch();
    return true;
}

bool TNetUpdater::RunExternalSetup()
{
    const QString setup = Transfer().TempFolder + server_.ExeFile;
    // Only a file of the release runs, never one an earlier update left.
    bool released = false;
    for (const TServerFile& file : server_.ServerFiles)
        released = released || file.FileName == server_.ExeFile;
    if (server_.ExeFile.isEmpty() || !released || !QFileInfo::exists(setup)) {
        if (StopForMissingFile(FormatMessage(msgStrs_.value(29), {setup})))
            return false;
    }
    WriteUpdateLog(QStringLiteral("External setup file downloaded successfully."));
    if (!WriteInstallInfo({setup}))
        return false;
    WriteUpdateLog(QStringLiteral("Launching setup file / updater."));
    LaunchUpdater(QStringLiteral("1"));
    FinishLaunch();
    return true;
}

void TNetUpdater::FinishLaunch()
{
    handedOver_ = true;
    if (!CloseEXE)
        return;
    WriteUpdateLog(QStringLiteral("Closing application."));
    // The updater waits until the program file is free; the window's own
    // closing is skipped, as the program only makes way.
    host_.QuitApplication();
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

void TNetUpdater::LaunchUpdater(const QString& mode)
{
    // A copy in the temp folder does the install, so that it can replace
    // the program folder's files, its own included; it has a name of its
    // own, so that a fetched updater is installed, not overwritten by it.
    const QString temp = Transfer().TempFolder;
    const QString copy = temp + RunningUpdaterName;
    bool read = false;
    const QByteArray updater = ReadRegularFile(programFolder_ + UpdaterName, MaxUpdaterBytes, read);
    if (read) {
        QString error;
        const int fd = CreateTargetFile(copy, &error);
        if (fd >= 0) {
            const bool written = platform::WriteAll(fd, updater) && ::fchmod(fd, 0700) == 0;
            ::close(fd);
            if (!written)
                WriteUpdateLog(QStringLiteral("Cannot write the updater: ") + copy);
        }
    }
    const QStringList arguments = {ProgramFile,
                                   InstallInfoPath(temp, URLFile),
                                   mode,
                                   LaunchApp ? QStringLiteral("1") : QStringLiteral("0"),
                                   CloseEXE ? QStringLiteral("1") : QStringLiteral("0"),
                                   u'+' + LaunchParams,
                                   u'+' + server_.ExtractParams};
    if (!QProcess::startDetached(copy, arguments, temp))
        WriteUpdateLog(QStringLiteral("The updater could not be started: ") + copy);
}

bool TNetUpdater::ProcessInstallInfo()
{
    const QString temp = GetTempFolder();
    if (temp.isEmpty())
        return false;
    const InstallInfoContent info = ReadInstallInfo(InstallInfoPath(temp, URLFile));
    if (!info.Found || info.Number.isEmpty() || info.Date.isEmpty())
        return false;
    // A failed install is reported instead (ReviewFinishedInstalls); the
    // version it offered was not installed.
    if (!info.Failure.isEmpty())
        return true;
    RecordNewVersion(info.Completed, info.Date, info.Number);
    return true;
}

void TNetUpdater::ReviewFinishedInstalls()
{
    const QString temp = GetTempFolder();
    if (temp.isEmpty())
        return;
    // Every install information of this user, also the one a check from the
    // main window left under its own name: a finished one is removed, and
    // the reason of a failed one is shown once.
    const QStringList names =
        QDir(temp).entryList({QStringLiteral("*.nui")}, QDir::Files | QDir::NoSymLinks);
    for (const QString& name : names) {
        const InstallInfoContent info = ReadInstallInfo(temp + name);
        if (!info.Found || (!info.Completed && info.Failure.isEmpty()))
            continue;
        QFile::remove(temp + name);
        if (info.Failure.isEmpty())
            continue;
        host_.ShowMessage(QStringLiteral("Das Update auf Version %1 wurde nicht installiert: %2")
                              .arg(info.Number, info.Failure),
                          msgStrs_.value(0), TMsgIcon::Error);
    }
}

void TNetUpdater::RecordNewVersion(bool done, const QString& date, const QString& number)
{
    if (!done && ShowMessages.Has(mPromptCancel))
        return;
    if (UseRegistry)
        StoreVersionRecord(VersionRecordKey(ApplicationTitle, URLFile),
                           {versionDate_, VersionNumber, date, number});
    VersionNumber = number;
    versionDate_ = date;
}

void TNetUpdater::ReadVersionRecord()
{
    if (!UseRegistry)
        return;
    const VersionRecord record =
        LoadVersionRecord(VersionRecordKey(ApplicationTitle, URLFile),
                          {QString(), QString(), versionDate_, VersionNumber});
    if (record.InstallDate == versionDate_ && record.InstallVersion == VersionNumber) {
        versionDate_ = record.CheckedDate;
        VersionNumber = record.CheckedVersion;
    }
}

} // namespace pgm::update
