// The program closes for an install only once the updater has shown that it
// runs: an updater that cannot start, never answers or refuses leaves the
// program open with the reason, in the box and in nu.log, and nothing of the
// update behind.
#include "InstallFixture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>

namespace pgm::update {
namespace {

using test::InstallTest;
using test::UpdateFiles;

// Whether the process is gone (or only waits to be reaped).
bool Ended(const QString& pidFile)
{
    const QByteArray pid = UpdateFiles::Read(pidFile).trimmed();
    if (pid.isEmpty())
        return false;
    const QByteArray stat = UpdateFiles::Read(QStringLiteral("/proc/") + QString::fromLatin1(pid) +
                                              QStringLiteral("/stat"));
    return stat.isEmpty() || stat.contains(") Z ");
}

TEST_F(InstallTest, AnUpdaterThatDoesNotTakeOverLeavesTheProgramOpenAndSaysWhy)
{
    const QString pidFile = files.Path(QStringLiteral("pid"));
    const QString started = files.Path(QStringLiteral("started"));
    struct Case
    {
        const char* Name;
        QByteArray Updater;
        bool JournalBefore; // an earlier install's journal is in the program folder
        UpdateProblem Problem;
        QString LogLine;
    } cases[] = {
        {"cannot be run (a noexec temp folder)",
         "\x7f"
         "ELF not a program",
         false, UpdateProblem::UpdaterNotStarted,
         QStringLiteral("Update not installed: the updater ")},
        {"never answers",
         "#!/bin/sh\necho $$ > '" + QFile::encodeName(pidFile) + "'\nexec sleep 60\n", false,
         UpdateProblem::UpdaterNoAnswer,
         QStringLiteral("Update not installed: the updater did not take over within 300 ms.")},
        {"refuses before it begins", "#!/bin/sh\nprintf 'Failed: refused: no\\r\\n' >> \"$2\"\n",
         false, UpdateProblem::UpdaterRefused,
         QStringLiteral("Update not installed: the updater refused: refused: no")},
        {"finds an earlier install unfinished",
         "#!/bin/sh\n: > '" + QFile::encodeName(started) + "'\n", true,
         UpdateProblem::InstallInProgress,
         QStringLiteral("Update not installed: an earlier install's journal is still in ")},
    };
    Serve(QStringLiteral("purgomat"), "new program");
    Publish();
    // As a check on request: no update log unless something must be looked up.
    updater.LogFile = false;
    updater.UpdaterStartTimeoutMs = 300;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        host.Boxes.clear();
        QFile::remove(program + QStringLiteral("nu.log"));
        QFile::remove(started);
        QFile::remove(program + InstallJournalName);
        if (c.JournalBefore)
            UpdateFiles::Write(program + InstallJournalName, "purgomat-update-journal 2\n");
        UpdateFiles::Write(program + UpdaterName, c.Updater);
        QFile::setPermissions(program + UpdaterName,
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        updater.CheckNow();

        EXPECT_EQ(host.Quits, 0) << "the program closed for an install that does not happen";
        ASSERT_FALSE(host.Boxes.isEmpty());
        EXPECT_EQ(host.Boxes.last().Problem, c.Problem);
        const QStringList log = Log();
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const QString& line) {
            return line.startsWith(c.LogLine);
        })) << log.join(u'|').toStdString();
        // Nothing of the update is left in the temp folder.
        EXPECT_EQ(QDir(Temp()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{});
        EXPECT_EQ(UpdateFiles::Read(updater.ProgramFile), QByteArray("old program"));
        if (c.JournalBefore) {
            EXPECT_FALSE(QFile::exists(started)) << "a second install was started over the first";
        }
    }
    EXPECT_TRUE(Ended(pidFile)) << "an updater that did not answer could still install later";
}

// The release was valid when it was offered; by the time the download and
// the restart question are over it may have expired.
TEST_F(InstallTest, AReleaseThatExpiresBeforeTheInstallIsNotInstalled)
{
    files.Expires = QDateTime::currentDateTimeUtc().addSecs(3600);
    Serve(QStringLiteral("purgomat"), "new program");
    Publish();
    const QDateTime later = QDateTime::currentDateTime().addSecs(7200);
    updater.Now = [&] {
        return host.WizardShows > 0 ? later : QDateTime::currentDateTime();
    };

    updater.CheckNow();

    EXPECT_EQ(host.Quits, 0);
    ASSERT_FALSE(host.Boxes.isEmpty());
    EXPECT_EQ(host.Boxes.last().Problem, UpdateProblem::ReleaseExpiredBeforeInstall);
    EXPECT_FALSE(QFile::exists(files.Path(QStringLiteral("started"))));
    EXPECT_EQ(QDir(Temp()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{});
}

} // namespace
} // namespace pgm::update
