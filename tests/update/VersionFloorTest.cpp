// Never backwards: the newest versions installed and accepted are kept in the
// data folder, so that a signed older release is never offered again, also
// after ver.ini was put back by hand; and a release that does not list
// ver.ini is refused.
#include "UpdateCheckFixture.h"

#include "update/VersionFloor.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace pgm::update {
namespace {

using test::ScriptedUpdateHost;
using test::UpdateFiles;

TEST(VersionFloor, IsRaisedNeverLoweredAndJudgesOffers)
{
    UpdateFiles files;
    const QString file = files.Path(QStringLiteral("data/") + VersionFloorFileName);
    QDir().mkpath(files.Path(QStringLiteral("data")));
    EXPECT_EQ(ReadVersionFloor(file).Installed, QString());

    struct Step
    {
        const char* Installed;
        const char* Accepted;
        const char* ExpectInstalled;
        const char* ExpectAccepted;
    } steps[] = {
        {"10.0.0", "", "10.0.0", ""},
        {"9.9.10", "", "10.0.0", ""},
        {"", "11.0.0", "10.0.0", "11.0.0"},
        {"10.5", "10.9", "10.5", "11.0.0"},
        // A line break in a version cannot add a line of its own.
        {"99\nAccepted=1", "", "99?Accepted=1", "11.0.0"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.Installed);
        EXPECT_TRUE(RaiseVersionFloor(file, QString::fromLatin1(s.Installed),
                                      QString::fromLatin1(s.Accepted)));
        const VersionFloor floor = ReadVersionFloor(file);
        EXPECT_EQ(floor.Installed, QString::fromLatin1(s.ExpectInstalled));
        EXPECT_EQ(floor.Accepted, QString::fromLatin1(s.ExpectAccepted));
    }

    const VersionFloor floor{QStringLiteral("10.5"), QStringLiteral("11.0.0")};
    struct Offer
    {
        const char* Version;
        bool Taken;
    } offers[] = {{"9.9.10", false}, {"10.5", false},  {"10.9", false},
                  {"11.0.0", true},  {"11.0.1", true}, {"12", true}};
    for (const auto& o : offers)
        EXPECT_EQ(AboveVersionFloor(floor, QString::fromLatin1(o.Version)), o.Taken) << o.Version;
    EXPECT_TRUE(AboveVersionFloor(VersionFloor{}, QStringLiteral("0.1")));

    // A link or a FIFO at the name is neither read nor written through.
    const QString link = files.Path(QStringLiteral("data/link.ini"));
    ASSERT_EQ(::symlink(QFile::encodeName(file).constData(), QFile::encodeName(link).constData()),
              0);
    EXPECT_EQ(ReadVersionFloor(link).Installed, QString());
    EXPECT_FALSE(RaiseVersionFloor(link, QStringLiteral("20"), QString()));
    EXPECT_EQ(ReadVersionFloor(file).Installed, QStringLiteral("99?Accepted=1"));
}

class NeverBackwardsTest : public ::testing::Test
{
protected:
    NeverBackwardsTest()
        : programFolder(files.Path(QStringLiteral("program/"))),
          dataFolder(files.Path(QStringLiteral("data/"))),
          updater(host, files.PublicKey(), programFolder)
    {
        QDir().mkpath(programFolder);
        QDir().mkpath(dataFolder);
        updater.CheckTimer().stop();
        updater.SetURLProtocol(pFILE);
        updater.SetURLPath(files.Path(QStringLiteral("server")));
        updater.SetDataFolder(dataFolder);
        updater.OnUpgradeAccepted = [this](const TnuServer& server) {
            accepted.append(server.VersionNumber);
        };
    }

    // A check on request of `offered`; true when it was offered (asked).
    bool Offered(const QString& offered, bool answer = false)
    {
        host.Boxes.clear();
        accepted.clear();
        QFile::remove(programFolder + QStringLiteral("nu.log"));
        files.Offer(QStringLiteral("server/update_01.inf"), offered);
        host.Answers = {answer};
        updater.CheckNow();
        return host.Questions() == 1;
    }

    QStringList Log() const { return files.LogLines(programFolder); }

    ScriptedUpdateHost host;
    UpdateFiles files;
    QString programFolder;
    QString dataFolder;
    TNetUpdater updater;
    QStringList accepted;
};

TEST_F(NeverBackwardsTest, AnOlderReleaseIsNeverOfferedAgainWhateverVerIniSays)
{
    updater.VersionNumber = QStringLiteral("1.00.00");
    UpdateFiles::WriteProgramVersion(programFolder, QStringLiteral("10.0.0"));
    EXPECT_FALSE(Offered(QStringLiteral("9.9.10")));
    EXPECT_EQ(ReadVersionFloor(dataFolder + VersionFloorFileName).Installed,
              QStringLiteral("10.0.0"));

    // ver.ini put back by hand, or left out by a release: the record holds.
    UpdateFiles::WriteProgramVersion(programFolder, QStringLiteral("1.0"));
    EXPECT_FALSE(Offered(QStringLiteral("9.9.10")));
    EXPECT_TRUE(Log().contains(QStringLiteral(
        "Update update_01.inf ignored: version 9.9.10 is not newer than version 10.0.0, "
        "installed before.")))
        << Log().join(u'|').toStdString();
    ASSERT_EQ(host.Boxes.size(), 1);
    EXPECT_EQ(host.Boxes[0].Text,
              QStringLiteral("A newer version of this software was not found."));

    // A Yes to 11.0.0 keeps every older one away from now on; 11.0.0 itself
    // may be tried again.
    EXPECT_TRUE(Offered(QStringLiteral("11.0.0"), true));
    EXPECT_EQ(accepted, QStringList{QStringLiteral("11.0.0")});
    EXPECT_FALSE(Offered(QStringLiteral("10.9")));
    EXPECT_TRUE(Log().contains(QStringLiteral(
        "Update update_01.inf ignored: version 10.9 is older than version 11.0.0, accepted "
        "before.")));
    EXPECT_TRUE(Offered(QStringLiteral("11.0.0")));
    EXPECT_TRUE(Offered(QStringLiteral("11.0.1")));

    // The check at start keeps the same record and says nothing of a replay.
    host.Boxes.clear();
    files.Offer(QStringLiteral("server/update_01.inf"), QStringLiteral("10.9"));
    updater.CheckForUpdate(false);
    EXPECT_TRUE(host.Boxes.isEmpty());
}

TEST_F(NeverBackwardsTest, AReleaseWithoutVerIniIsRefusedBeforeAnyoneIsAsked)
{
    TnuServer record;
    record.Name = QStringLiteral("nuServer");
    record.Protocol = QStringLiteral("http://");
    record.FilePath = QStringLiteral("127.0.0.1/downloads/files/");
    record.VersionNumber = QStringLiteral("10.0.0");
    record.ServerFiles = {TServerFile{QStringLiteral("notes.txt"), 4, tdApp, QString()},
                          TServerFile{QStringLiteral("ver.ini"), 16, tdApp, QStringLiteral("doc")}};
    files.Publish(QStringLiteral("server/update_01.inf"), WriteServerStream(record));
    updater.ShowMessages.Include(mNoUpdateAvailable);
    updater.CheckNow();
    EXPECT_TRUE(accepted.isEmpty());
    ASSERT_EQ(host.Boxes.size(), 1);
    EXPECT_EQ(host.Boxes[0].Problem, UpdateProblem::ReleaseWithoutVersionFile);
    EXPECT_EQ(Log().filter(QStringLiteral("Its release cannot be installed")).size(), 1);
}

} // namespace
} // namespace pgm::update
