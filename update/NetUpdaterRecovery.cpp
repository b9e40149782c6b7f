// What the next start makes of an install: one that was cut off (the
// machine went down, the updater was killed) is finished or undone by the
// updater beside the program before the program looks at any install
// information, and the user is told once which it was; a finished install's
// version is taken over and a failed one's reason shown once.
#include "update/InstallInfo.h"
#include "update/NetUpdater.h"
#include "update/Transfer.h"
#include "update/VersionFloor.h"
#include "update/Versions.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

namespace pgm::update {

namespace {

constexpr int RecoveryTimeoutMs = 60000;

// The mark the updater leaves in the install information when it put the
// old files back after an install was cut off, and the words it uses when a
// failed install could not put them all back.
const QString InterruptedReason =
    QStringLiteral("the install was interrupted; the previous version was restored");
const QString NotPutBack = QStringLiteral("could not put back");

// What an install may have left for a recovery: the updater's journal in
// the program folder, an older updater's journals in the temp folder, or
// the temporary and backup files of an install whose journal was lost.
bool AnythingToRecover(const QString& programFolder, const QString& temp)
{
    struct stat info
    {};
    if (::lstat(QFile::encodeName(programFolder + InstallJournalName).constData(), &info) == 0)
        return true;
    const QDir::Filters any = QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks;
    if (!temp.isEmpty() && !QDir(temp).entryList({QStringLiteral("*.nui.journal")}, any).isEmpty())
        return true;
    return !QDir(programFolder)
                .entryList(
                    {QStringLiteral(".pgm-update-*.new"), QStringLiteral(".pgm-update-*.old")}, any)
                .isEmpty();
}

} // namespace

void TNetUpdater::RecoverInterruptedInstalls()
{
    const TempFolderStatus tempFolder = FindTempFolder();
    if (programFolder_.isEmpty() || !AnythingToRecover(programFolder_, tempFolder.Path))
        return;
    // The temp folder the updater may take sources from: ours, or the name
    // that should be ours, which it refuses when another account has it.
    const QString temp =
        !tempFolder.Path.isEmpty() ? QDir::cleanPath(tempFolder.Path)
        : !tempFolder.TakenBy.isEmpty()
            ? tempFolder.TakenBy
            : QDir::tempPath() + QStringLiteral("/purgomat-update-") + QString::number(::geteuid());
    const QString updater = programFolder_ + UpdaterName;
    WriteUpdateLog(QStringLiteral("Looking for an interrupted install in ") + programFolder_, true);
    QProcess process;
    process.setProgram(updater);
    process.setArguments({QStringLiteral("--recover"), ProgramFile, temp});
    process.setWorkingDirectory(programFolder_);
    process.start();
    bool ended = process.waitForStarted(10000);
    if (ended && !process.waitForFinished(RecoveryTimeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        ended = false;
    }
    const bool failed =
        !ended || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0;
    QString said = QString::fromLocal8Bit(process.readAllStandardError().left(64 * 1024)).trimmed();
    if (process.error() == QProcess::FailedToStart)
        said = updater + QStringLiteral(" does not start");
    ReportRecovery(QString::fromUtf8(process.readAllStandardOutput().left(64 * 1024)), failed,
                   said);
}

// The updater says one line per install it recovered; each is told once.
// The window shows the version again, which may have changed under it.
void TNetUpdater::ReportRecovery(const QString& output, bool failed, const QString& said)
{
    bool changed = false;
    for (const QString& line : output.split(u'\n', Qt::SkipEmptyParts)) {
        const QString word = line.section(u' ', 0, 0);
        const QString version = line.section(u' ', 1).trimmed();
        if (word == QStringLiteral("busy")) {
            WriteUpdateLog(QStringLiteral("An install is still running in ") + programFolder_,
                           true);
        } else if (word == QStringLiteral("finished")) {
            WriteUpdateLog(
                QStringLiteral("An interrupted install of %1 was completed.").arg(version), true);
            ShowProblem(UpdateProblem::RecoveredFinished, {version}, TMsgIcon::Information);
            changed = true;
        } else if (word == QStringLiteral("restored")) {
            WriteUpdateLog(QStringLiteral("An interrupted install of %1 was undone.").arg(version),
                           true);
            ShowProblem(UpdateProblem::RecoveredRestored, {version}, TMsgIcon::Information);
            toldRestored_.insert(version);
            changed = true;
        } else if (word == QStringLiteral("leftovers")) {
            WriteUpdateLog(QStringLiteral("Files of an install without a journal were removed: ") +
                               version,
                           true);
        }
    }
    if (failed) {
        WriteUpdateLog(QStringLiteral("The interrupted install could not be recovered: ") + said,
                       true);
        // The updater says "refused the install journal" for a journal it
        // would not obey, and nothing was changed then.
        ShowProblem(said.contains(QStringLiteral("refused the install journal"))
                        ? UpdateProblem::JournalRefused
                        : UpdateProblem::RecoveryFailed,
                    {}, TMsgIcon::Error);
    }
    if (changed && InstalledVersionChanged)
        InstalledVersionChanged();
}

bool TNetUpdater::ProcessInstallInfo()
{
    const QString temp = GetTempFolder();
    if (temp.isEmpty())
        return false;
    const InstallInfoContent info = ReadInstallInfo(InstallInfoPath(temp));
    if (!info.Found || info.Number.isEmpty() || info.Date.isEmpty())
        return false;
    // A failed install is reported instead (ReviewFinishedInstalls); the
    // version it offered was not installed.
    if (!info.Failure.isEmpty())
        return true;
    if (info.Completed)
        RaiseVersionFloor(floorFile_, info.Number, QString());
    RecordNewVersion(info.Completed, info.Date, info.Number);
    return true;
}

void TNetUpdater::ReviewFinishedInstalls()
{
    const QString temp = GetTempFolder();
    if (temp.isEmpty())
        return;
    // Every install information of this user, also one an older program
    // left under another name: a finished one is removed, and the reason of
    // a failed one is shown once (in words of the window; the updater's own
    // go to nu.log).
    const QStringList names =
        QDir(temp).entryList({QStringLiteral("*.nui")}, QDir::Files | QDir::NoSymLinks);
    for (const QString& name : names) {
        const InstallInfoContent info = ReadInstallInfo(temp + name);
        if (!info.Found || (!info.Completed && info.Failure.isEmpty()))
            continue;
        QFile::remove(temp + name);
        if (info.Failure.isEmpty())
            continue;
        WriteUpdateLog(
            QStringLiteral("The update to %1 was not installed: %2").arg(info.Number, info.Failure),
            true);
        if (info.Failure == InterruptedReason) {
            if (!toldRestored_.contains(info.Number))
                ShowProblem(UpdateProblem::RecoveredRestored, {info.Number}, TMsgIcon::Information);
        } else {
            ShowProblem(info.Failure.contains(NotPutBack) ? UpdateProblem::InstallFailedNotRestored
                                                          : UpdateProblem::InstallFailed,
                        {info.Number}, TMsgIcon::Error);
        }
    }
}

void TNetUpdater::RecordNewVersion(bool done, const QString& date, const QString& number)
{
    if (!done && ShowMessages.Has(mPromptCancel))
        return;
    if (UseRegistry)
        StoreVersionRecord(VersionRecordKey(ApplicationTitle),
                           {versionDate_, VersionNumber, date, number});
    VersionNumber = number;
    versionDate_ = date;
}

void TNetUpdater::ReadVersionRecord()
{
    if (!UseRegistry)
        return;
    const VersionRecord record = LoadVersionRecord(
        VersionRecordKey(ApplicationTitle), {QString(), QString(), versionDate_, VersionNumber});
    if (record.InstallDate == versionDate_ && record.InstallVersion == VersionNumber) {
        versionDate_ = record.CheckedDate;
        VersionNumber = record.CheckedVersion;
    }
}

} // namespace pgm::update
