// An accepted update installs what its signed release lists and nothing
// else: over a web server too, and the updater among its files.
#include "InstallFixture.h"

#include "support/LocalServer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace pgm::update {
namespace {

using test::InstallTest;
using test::UpdateFiles;

// The copy of the updater that runs has a name of its own, so a release
// that brings a new updater has it installed instead of the running one.
TEST_F(InstallTest, AReleaseThatListsTheUpdaterGetsItsOwnUpdaterInstalled)
{
    Serve(QStringLiteral("purgomat"), "new program");
    Serve(UpdaterName, "#!/bin/sh\n# the new updater\n");
    Publish();

    updater.CheckNow();

    ASSERT_EQ(host.Quits, 1);
    const QString info = Temp() + QStringLiteral("pgm_update.nui");
    EXPECT_EQ(Started().value(1), info);
    EXPECT_EQ(UpdateFiles::Read(Temp() + UpdaterName),
              QByteArray("#!/bin/sh\n# the new updater\n"));
    EXPECT_TRUE(QFileInfo(Temp() + RunningUpdaterName).isExecutable());
    EXPECT_TRUE(UpdateFiles::Read(info).contains(
        QFile::encodeName(Temp() + UpdaterName + QStringLiteral("\r\n") + program + UpdaterName)));
}

// Names the update keeps for its own files are never a file of an update:
// the running updater's copy, install information, journals, the information
// file itself (fetched into the temp folder and removed after the check) and
// the install's own names in the program folder. Refused with the
// information, before anyone is asked.
TEST_F(InstallTest, TheUpdatesOwnNamesAreRefusedAsFilesOfAnUpdate)
{
    for (const QString& name :
         {RunningUpdaterName, QStringLiteral("pgm_update.nui"), QStringLiteral("a.journal"),
          QStringLiteral("update_01.inf"), QStringLiteral("pgm_update.inf.sig"), InstallJournalName,
          QStringLiteral(".pgm-update-1-2.new")}) {
        SCOPED_TRACE(name.toStdString());
        record.ServerFiles.clear();
        host.Boxes.clear();
        QFile::remove(program + QStringLiteral("nu.log"));
        Serve(name, "x");
        Publish();
        updater.CheckNow();
        const QString refused = QStringLiteral("Update file not accepted: update_01.inf. Its "
                                               "release cannot be installed: ") +
                                name;
        const QStringList log = Log();
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const QString& line) {
            return line.startsWith(refused);
        })) << log.join(u'|').toStdString();
        EXPECT_EQ(host.Questions(), 0);
        EXPECT_EQ(host.Quits, 0);
    }
}

// The web server serves other bytes than the release lists for a file: the
// body is cut at the signed size or refused after it, and nothing is
// installed.
TEST_F(InstallTest, OverTheWebAFileThatIsNotTheReleasedOneIsNeverInstalled)
{
    pgm::test::LocalServer web;
    ASSERT_TRUE(web.Start(QStringLiteral("http_server.py"), {QStringLiteral("--root"), server}))
        << web.Error().toStdString();
    SetConnectivityProbe([] { return true; });
    // On request: every way the update ends says why.
    updater.ShowMessages.Include(mNoFile);
    updater.ShowMessages.Include(mNoUpdateAvailable);
    const QByteArray released(20000, 'r');
    struct Case
    {
        const char* Name;
        QByteArray Served;
    } cases[] = {
        {"another release's file", QByteArray(20000, 'o')},
        {"shorter", QByteArray(19999, 'r')},
        {"longer", QByteArray(20001, 'r')},
        {"empty", QByteArray()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        host.Boxes.clear();
        QFile::remove(program + QStringLiteral("nu.log"));
        record.ServerFiles.clear();
        record.Protocol = QStringLiteral("file://");
        record.FilePath = server + QStringLiteral("files/");
        Serve(QStringLiteral("purgomat"), released);
        Serve(QStringLiteral("ver.ini"), "Version=2.0.0\r\n");
        UpdateFiles::Write(record.FilePath + QStringLiteral("purgomat"), c.Served);
        // The server serves its root folder below /files/.
        record.Protocol = QStringLiteral("http://");
        record.Port = web.Port();
        record.FilePath = QStringLiteral("127.0.0.1/files/files/");
        Publish();

        updater.CheckNow();

        EXPECT_EQ(host.Quits, 0);
        EXPECT_FALSE(QFile::exists(Temp() + QStringLiteral("purgomat")));
        EXPECT_FALSE(QFile::exists(Temp() + QStringLiteral("pgm_update.nui")));
        EXPECT_EQ(UpdateFiles::Read(updater.ProgramFile), QByteArray("old program"));
        // The question, then one box that says why: a file other than the
        // released one, also when it is only longer than signed.
        ASSERT_EQ(host.Boxes.size(), 2) << Log().join(u'|').toStdString();
        EXPECT_FALSE(host.Boxes[1].Question);
        EXPECT_EQ(host.Boxes[1].Text, QStringLiteral("Update cancelled. File lost: purgomat"));
    }
}

} // namespace
} // namespace pgm::update
