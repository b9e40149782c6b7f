// An install that was cut off (the machine went down, the updater was
// killed) leaves a journal beside its install information. At the next start
// the updater beside the program finishes it or puts the old files back
// before the program looks at any install information, and the user is told
// once which it was.
#include "update/InstallInfo.h"
#include "update/NetUpdater.h"
#include "update/Transfer.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace pgm::update {

namespace {

constexpr int RecoveryTimeoutMs = 60000;
const QString JournalSuffix = QStringLiteral(".journal");

} // namespace

void TNetUpdater::RecoverInterruptedInstalls()
{
    const QString temp = GetTempFolder();
    if (temp.isEmpty())
        return;
    const QStringList journals =
        QDir(temp).entryList({QStringLiteral("*.nui") + JournalSuffix},
                             QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::System);
    if (journals.isEmpty())
        return;

    const QString updater = programFolder_ + UpdaterName;
    WriteUpdateLog(QStringLiteral("An interrupted install was found: ") + journals.join(u' '));
    QProcess process;
    process.setProgram(updater);
    process.setArguments({QStringLiteral("--recover"), ProgramFile, QDir::cleanPath(temp)});
    process.setWorkingDirectory(temp);
    process.start();
    bool recovered = process.waitForStarted(10000);
    if (recovered && !process.waitForFinished(RecoveryTimeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        recovered = false;
    }
    recovered =
        recovered && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    const QString said = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    if (!said.isEmpty())
        WriteUpdateLog(said);

    for (const QString& journal : journals) {
        const QString info = temp + journal.chopped(JournalSuffix.size());
        const InstallInfoContent content = ReadInstallInfo(info);
        if (QFile::exists(temp + journal) && recovered) {
            // An updater is still at work on it (the program was started by
            // hand during an install): it is left to that one.
            WriteUpdateLog(QStringLiteral("An install is still running: ") + journal);
            continue;
        }
        if (QFile::exists(temp + journal)) {
            // Left as it was: the next start tries again.
            ++boxes_;
            host_.ShowMessage(
                QStringLiteral("Ein unterbrochenes Update auf Version %1 konnte nicht "
                               "abgeschlossen oder rückgängig gemacht werden. Bitte "
                               "installieren Sie das Programm neu.%2")
                    .arg(content.Number, said.isEmpty() ? QString() : u'\n' + said),
                msgStrs_.value(0), TMsgIcon::Error);
            continue;
        }
        // A rolled-back install is told with its reason when the install
        // information is reviewed; a finished one is told here.
        if (content.Completed) {
            ++boxes_;
            host_.ShowMessage(QStringLiteral("Ein unterbrochenes Update auf Version %1 wurde "
                                             "zu Ende installiert.")
                                  .arg(content.Number),
                              msgStrs_.value(0), TMsgIcon::Information);
        }
    }
    WriteUpdateLog(recovered ? QStringLiteral("The interrupted install was recovered.")
                             : QStringLiteral("The interrupted install could not be recovered: ") +
                                   (process.error() == QProcess::FailedToStart
                                        ? updater + QStringLiteral(" does not start")
                                        : said));
}

} // namespace pgm::update
