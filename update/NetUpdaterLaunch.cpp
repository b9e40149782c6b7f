// The hand-over of a downloaded update: the install information for the
// updater, starting it, and waiting until it has taken over before the
// program closes.
#include "platform/RegularFile.h"
#include "platform/TextFile.h"
#include "update/InstallInfo.h"
#include "update/MessageFormat.h"
#include "update/NetUpdater.h"
#include "update/Transfer.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace pgm::update {

namespace {

constexpr qint64 MaxUpdaterBytes = qint64(64) * 1024 * 1024;

// Something of ours at the journal's name: a regular file of this user.
bool JournalThere(const QString& path)
{
    struct stat info
    {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode) &&
           info.st_uid == ::geteuid();
}

bool SomethingAt(const QString& path)
{
    struct stat info
    {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

} // namespace

bool TNetUpdater::WriteInstallInfo(const QStringList& paths)
{
    const QString path = InstallInfoPath(Transfer().TempFolder);
    WriteUpdateLog(QStringLiteral("Creating installation information file: ") + path);
    QString error;
    const int fd = CreateTargetFile(path, &error);
    if (fd < 0) {
        WriteUpdateLog(error, true);
        return false;
    }
    const bool written = platform::WriteAll(fd, FormatInstallInfo(server_.VersionNumber,
                                                                  server_.VersionDate, paths)) &&
                         ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        WriteUpdateLog(QStringLiteral("Cannot write the installation information file ") + path,
                       true);
        return false;
    }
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
        paths << state.TempFolder + file.FileName << target.Path;
    }
    if (!WriteInstallInfo(paths)) {
        DeleteDownloadedFiles();
        return false;
    }
    WriteUpdateLog(QStringLiteral("Launching updater."));
    return FinishLaunch(QStringLiteral("0"));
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
    if (!WriteInstallInfo({setup})) {
        DeleteDownloadedFiles();
        return false;
    }
    WriteUpdateLog(QStringLiteral("Launching setup file / updater."));
    return FinishLaunch(QStringLiteral("1"));
}

// The program closes only once the updater has shown that it runs and will
// install: otherwise it would close for an install that never happens.
bool TNetUpdater::FinishLaunch(const QString& mode)
{
    const QString infoFile = InstallInfoPath(Transfer().TempFolder);
    // A journal already there is an install at work or one that its
    // recovery could not clear: a second one must not start over it.
    if (SomethingAt(programFolder_ + InstallJournalName)) {
        QFile::remove(infoFile);
        UpdaterDidNotTakeOver(UpdateProblem::InstallInProgress, {},
                              QStringLiteral("Update not installed: an earlier install's journal "
                                             "is still in ") +
                                  programFolder_);
        return false;
    }
    const qint64 pid = LaunchUpdater(mode);
    if (pid == 0) {
        UpdaterDidNotTakeOver(UpdateProblem::UpdaterNotStarted, {},
                              QStringLiteral("Update not installed: the updater %1 could not be "
                                             "started (is the temp folder mounted noexec?).")
                                  .arg(Transfer().TempFolder + RunningUpdaterName));
        return false;
    }
    if (!UpdaterTookOver(pid, infoFile))
        return false;
    handedOver_ = true;
    if (!CloseEXE)
        return true;
    WriteUpdateLog(QStringLiteral("Closing application."));
    // The updater waits until the program file is free; the window's own
    // closing is skipped, as the program only makes way.
    host_.QuitApplication();
    return true;
}

// Waits, bounded, until the updater's journal is in the program folder (it
// has its lock and has planned the install) or its mark is in the install
// information (it has already ended).
bool TNetUpdater::UpdaterTookOver(qint64 pid, const QString& infoFile)
{
    const QString journal = programFolder_ + InstallJournalName;
    const std::int64_t deadline = TickCount() + UpdaterStartTimeoutMs;
    for (;;) {
        if (JournalThere(journal))
            return true;
        const InstallInfoContent info = ReadInstallInfo(infoFile);
        if (info.Completed)
            return true;
        if (!info.Failure.isEmpty()) {
            UpdaterDidNotTakeOver(UpdateProblem::UpdaterRefused, {server_.VersionNumber},
                                  QStringLiteral("Update not installed: the updater refused: ") +
                                      info.Failure);
            return false;
        }
        const bool gone = ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
        if (gone && !JournalThere(journal)) {
            UpdaterDidNotTakeOver(UpdateProblem::UpdaterNotStarted, {},
                                  QStringLiteral("Update not installed: the updater ended without "
                                                 "a word."));
            return false;
        }
        if (TickCount() > deadline) {
            // It must not take over later, behind the back of a program that
            // said it would not install.
            ::kill(static_cast<pid_t>(pid), SIGKILL);
            UpdaterDidNotTakeOver(UpdateProblem::UpdaterNoAnswer,
                                  {(UpdaterStartTimeoutMs + 999) / 1000},
                                  QStringLiteral("Update not installed: the updater did not take "
                                                 "over within %1 ms.")
                                      .arg(UpdaterStartTimeoutMs));
            return false;
        }
        host_.ProcessEvents();
        QThread::msleep(static_cast<unsigned long>(std::max(1, UpdaterStartPollMs)));
    }
}

// The program stays open: the reason goes to the user and, whatever the
// log option says, to nu.log; nothing of the update is left behind.
void TNetUpdater::UpdaterDidNotTakeOver(UpdateProblem problem, const QVariantList& args,
                                        const QString& why)
{
    WriteUpdateLog(why, true);
    const QString temp = Transfer().TempFolder;
    QFile::remove(InstallInfoPath(temp));
    QFile::remove(temp + RunningUpdaterName);
    DeleteDownloadedFiles();
    ShowProblem(problem, args, TMsgIcon::Error);
}

qint64 TNetUpdater::LaunchUpdater(const QString& mode)
{
    // A copy in the temp folder does the install, so that it can replace
    // the program folder's files, its own included; it has a name of its
    // own, so that a fetched updater is installed, not overwritten by it.
    const QString temp = Transfer().TempFolder;
    const QString copy = temp + RunningUpdaterName;
    const platform::RegularFileRead read =
        platform::ReadRegularFile(programFolder_ + UpdaterName, {.maxBytes = MaxUpdaterBytes});
    const QByteArray& updater = read.bytes;
    if (!read.Ok()) {
        WriteUpdateLog(QStringLiteral("Cannot read the updater: ") + programFolder_ + UpdaterName,
                       true);
        return 0;
    }
    QString error;
    const int fd = CreateTargetFile(copy, &error);
    if (fd < 0) {
        WriteUpdateLog(error, true);
        return 0;
    }
    const bool written = platform::WriteAll(fd, updater) && ::fchmod(fd, 0700) == 0;
    ::close(fd);
    if (!written) {
        WriteUpdateLog(QStringLiteral("Cannot write the updater: ") + copy, true);
        return 0;
    }
    const QStringList arguments = {ProgramFile,
                                   InstallInfoPath(temp),
                                   mode,
                                   LaunchApp ? QStringLiteral("1") : QStringLiteral("0"),
                                   CloseEXE ? QStringLiteral("1") : QStringLiteral("0"),
                                   u'+' + LaunchParams,
                                   u'+' + server_.ExtractParams};
    qint64 pid = 0;
    if (!QProcess::startDetached(copy, arguments, temp, &pid) || pid <= 0) {
        WriteUpdateLog(QStringLiteral("The updater could not be started: ") + copy, true);
        return 0;
    }
    return pid;
}

} // namespace pgm::update
