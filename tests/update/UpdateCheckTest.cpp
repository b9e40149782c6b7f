// The update check from a file location: the comparison, the question, the
// refusal of information that is not the maker's signed release.
#include "UpdateCheckFixture.h"

#include "update/Transfer.h"

#include <QRegularExpression>
#include <QScopeGuard>

#include <gtest/gtest.h>

namespace pgm::update {
namespace {

using test::ScriptedUpdateHost;
using test::UpdateFiles;

// Each test gets a program folder inside the fixture's temporary folder, an updater keyed to the
// fixture's public key that reads from a file location, and a list of every server record whose
// upgrade the user accepted.
class FileCheckTest : public ::testing::Test
{
protected:
    // Relies on the member order below: files is constructed before programFolder and updater read
    // its path and key.
    FileCheckTest()
        : programFolder(files.Path(QStringLiteral("program/"))),
          updater(host, files.PublicKey(), programFolder)
    {
        QDir().mkpath(programFolder);
        // Stopped so that no scheduled check starts by itself in the middle of a test.
        updater.CheckTimer().stop();
        updater.SetURLProtocol(pFILE);
        updater.SetURLPath(files.Path(QStringLiteral("server")));
        // A check that finds nothing then also leaves a box, so each check can be counted by its
        // box.
        updater.ShowMessages.Include(mNoUpdateAvailable);
        // Stands in for installing: records the offer the user accepted.
        updater.OnUpgradeAccepted = [this](const TnuServer& server) {
            accepted.append(server);
        };
    }

    QStringList Log() const { return files.LogLines(programFolder); }

    ScriptedUpdateHost host;
    UpdateFiles files;
    QString programFolder;
    TNetUpdater updater;
    QList<TnuServer> accepted;
};

TEST_F(FileCheckTest, OffersANewerVersionAndTellsWhenThereIsNone)
{
    struct Case
    {
        const char* Offered;
        const char* Running;
        bool Newer;
    } cases[] = {{"1.0.10", "1.0.9", true}, {"1.0", "1.0.0.0", false}, {"0.9", "1.0", false}};
    for (const auto& c : cases) {
        host.Boxes.clear();
        accepted.clear();
        // Each row overwrites the same information file with its offered version.
        files.Offer(QStringLiteral("server/update_01.inf"), QString::fromLatin1(c.Offered));
        updater.VersionNumber = QString::fromLatin1(c.Running);
        updater.CheckNow();
        ASSERT_EQ(host.Boxes.size(), 1) << c.Offered;
        const auto& box = host.Boxes[0];
        EXPECT_EQ(box.Caption, QStringLiteral("Net Update"));
        if (c.Newer) {
            EXPECT_TRUE(box.Question);
            EXPECT_EQ(box.Text, QStringLiteral("A newer version of this software was released.\r"
                                               "Neu: schneller.\r"
                                               "Do you want to update your version with the "
                                               "latest one?"));
            ASSERT_EQ(accepted.size(), 1);
            EXPECT_EQ(accepted[0].VersionNumber, QString::fromLatin1(c.Offered));
        } else {
            EXPECT_FALSE(box.Question);
            EXPECT_EQ(box.Text, QStringLiteral("A newer version of this software was not found."));
            EXPECT_TRUE(accepted.isEmpty());
        }
        // The fetched copy is gone again.
        EXPECT_FALSE(QFile::exists(Transfer().TempFolder + QStringLiteral("update_01.inf")));
    }
}

TEST_F(FileCheckTest, TheQuestionNamesTheWindowAndANoStopsTheUpdate)
{
    files.Offer(QStringLiteral("server/update_01.inf"), QStringLiteral("2.0"));
    // Entry 25 is the text the question starts with; its %s is filled with the host's caption,
    // here Purgomat 1.0.0.
    QStringList texts = updater.MsgStrs();
    texts[25] = QStringLiteral("Neue Version von %s.");
    updater.SetMsgStrs(texts);
    // The queued No answers the question.
    host.Answers = {false};
    updater.CheckNow();
    ASSERT_EQ(host.Boxes.size(), 1);
    EXPECT_TRUE(
        host.Boxes[0].Text.startsWith(QStringLiteral("Neue Version von Purgomat 1.0.0.\r")));
    EXPECT_EQ(host.Boxes[0].Icon, TMsgIcon::Information);
    EXPECT_EQ(host.Beeps, 1);
    EXPECT_TRUE(accepted.isEmpty());
    // The log records both the find and the user's refusal.
    EXPECT_TRUE(Log().contains(QStringLiteral("New version found.")));
    EXPECT_TRUE(Log().contains(QStringLiteral("Update update_01.inf cancelled by user.")));
}

TEST_F(FileCheckTest, ByDateComparesTheDates)
{
    files.Offer(QStringLiteral("server/update_01.inf"), QStringLiteral("0.1"));
    // By date, the 2008-08-25 date that Offer writes is after the running 2008-08-24, so even
    // version 0.1 is offered.
    updater.VersionControl = byDate;
    updater.SetVersionDate(QStringLiteral("2008-08-24 10:00:00"));
    updater.CheckNow();
    ASSERT_EQ(host.Boxes.size(), 1);
    EXPECT_TRUE(host.Boxes[0].Question);
}

TEST_F(FileCheckTest, InformationWithoutTheMakersSignatureIsNeverRead)
{
    UpdateFiles forger; // another key
    struct Case
    {
        const char* Name;
        std::function<void()> Prepare;
        QString PublicKey;
    } cases[] = {
        {"unsigned",
         [&] {
             files.Offer(QStringLiteral("server/update_01.inf"), QStringLiteral("9.0"), false);
             // Offer was told not to sign, and a .sig left by an earlier row is removed.
             QFile::remove(files.Path(QStringLiteral("server/update_01.inf.sig")));
         },
         files.PublicKey()},
        {"signed by another key",
         [&] {
             const QByteArray bytes =
                 files.Offer(QStringLiteral("server/update_01.inf"), QStringLiteral("9.0"), false);
             // A well-formed release manifest, but signed with the other key.
             UpdateFiles::Write(
                 files.Path(QStringLiteral("server/update_01.inf.sig")),
                 WriteReleaseManifest(files.ManifestFor(QStringLiteral("update_01.inf"), bytes),
                                      forger.Keys.SecretKey));
         },
         files.PublicKey()},
        {"a signature of the bytes alone",
         [&] {
             const QByteArray bytes =
                 files.Offer(QStringLiteral("server/update_01.inf"), QStringLiteral("9.0"), false);
             // Signs the raw bytes instead of a release manifest.
             UpdateFiles::Write(files.Path(QStringLiteral("server/update_01.inf.sig")),
                                SignDetached(bytes, files.Keys.SecretKey));
         },
         files.PublicKey()},
        {"a build without a key",
         [&] { files.Offer(QStringLiteral("server/update_01.inf"), QStringLiteral("9.0")); },
         QString()},
    };
    for (const auto& c : cases) {
        // The check at start says nothing; a check on request (which also
        // tells "no newer version") says why in one box. The log says why
        // either way.
        for (const bool onRequest : {false, true}) {
            SCOPED_TRACE(std::string(c.Name) + (onRequest ? ", on request" : ", at start"));
            host.Boxes.clear();
            QFile::remove(programFolder + QStringLiteral("nu.log"));
            c.Prepare();
            // A new updater for each pass, built with the row's key, which is empty in the last
            // row.
            TNetUpdater checked(host, c.PublicKey, programFolder);
            checked.CheckTimer().stop();
            checked.SetURLProtocol(pFILE);
            checked.SetURLPath(files.Path(QStringLiteral("server")));
            // The stored configuration shows "no newer version" either way.
            checked.ShowMessages.Include(mNoUpdateAvailable);
            // CheckNow is the user's request; CheckForUpdate(false) stands for the check at start.
            if (onRequest)
                checked.CheckNow();
            else
                checked.CheckForUpdate(false);
            // Nothing of the refused file reaches the server record.
            EXPECT_EQ(checked.Server().VersionNumber, QString());
            // The refusal is logged exactly once per pass.
            EXPECT_EQ(
                Log().filter(QStringLiteral("Update file not accepted: update_01.inf.")).size(), 1)
                << Log().join(u'|').toStdString();
            if (!onRequest) {
                EXPECT_TRUE(host.Boxes.isEmpty());
                continue;
            }
            ASSERT_EQ(host.Boxes.size(), 1);
            EXPECT_FALSE(host.Boxes[0].Question);
            // Without a key the box blames the build; with one, it says the information is not
            // signed.
            EXPECT_EQ(host.Boxes[0].Problem, c.PublicKey.isEmpty()
                                                 ? UpdateProblem::NoKeyInBuild
                                                 : UpdateProblem::InformationNotSigned);
        }
    }
}

// A signature of the maker proves only the release it names: these bytes,
// under this name, until its expiry.
TEST_F(FileCheckTest, ASignedReleaseIsTakenOnlyForItsOwnBytesNameAndTime)
{
    const QString name = QStringLiteral("server/update_01.inf");
    const QString sig = files.Path(name) + QStringLiteral(".sig");
    const QDateTime expired(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
    struct Case
    {
        const char* Name;
        std::function<void()> Prepare;
        QString LogLine;
        UpdateProblem Box;
        QVariantList Args;
    } cases[] = {
        {"bytes changed after signing",
         [&] {
             // Signs version 1.0, then replaces the bytes with an unsigned 9.0 file and puts the
             // old signature back.
             files.Offer(name, QStringLiteral("1.0"));
             const QByteArray signature = UpdateFiles::Read(sig);
             files.Offer(name, QStringLiteral("9.0"), false);
             UpdateFiles::Write(sig, signature);
         },
         QStringLiteral("Update file not accepted: update_01.inf. It does not belong to its "
                        "signed release: it was signed for other bytes."),
         UpdateProblem::InformationNotOfItsRelease,
         {}},
        {"published under another name",
         [&] {
             // A genuine release for pgm_update.inf is copied, with its signature, under the name
             // being checked.
             files.Offer(QStringLiteral("server/pgm_update.inf"), QStringLiteral("9.0"));
             QFile::remove(files.Path(name));
             QFile::remove(sig);
             QFile::copy(files.Path(QStringLiteral("server/pgm_update.inf")), files.Path(name));
             QFile::copy(files.Path(QStringLiteral("server/pgm_update.inf.sig")), sig);
         },
         QStringLiteral("Update file not accepted: update_01.inf. It does not belong to its "
                        "signed release: it was signed for pgm_update.inf, not for "
                        "update_01.inf."),
         UpdateProblem::InformationNotOfItsRelease,
         {}},
        {"expired",
         [&] {
             // Published with the fixed expiry, which the log line prints in UTC; the fixture's
             // usual expiry is put back for later rows.
             files.Expires = expired;
             files.Offer(name, QStringLiteral("9.0"));
             files.Expires = QDateTime::currentDateTimeUtc().addDays(90);
         },
         QStringLiteral("Update file not accepted: update_01.inf. Its release signature expired "
                        "at 2026-01-02T03:04:05Z."),
         UpdateProblem::InformationExpired,
         {expired}},
    };
    for (const auto& c : cases) {
        for (const bool onRequest : {false, true}) {
            SCOPED_TRACE(std::string(c.Name) + (onRequest ? ", on request" : ", at start"));
            host.Boxes.clear();
            accepted.clear();
            QFile::remove(programFolder + QStringLiteral("nu.log"));
            c.Prepare();
            if (onRequest)
                updater.CheckNow();
            else
                updater.CheckForUpdate(false);
            EXPECT_TRUE(accepted.isEmpty());
            // The refused information leaves the server record at its default.
            EXPECT_EQ(updater.Server(), TnuServer{});
            EXPECT_TRUE(Log().contains(c.LogLine)) << Log().join(u'|').toStdString();
            ASSERT_EQ(host.Boxes.size(), onRequest ? 1 : 0);
            if (!onRequest)
                continue;
            EXPECT_EQ(host.Boxes[0].Problem, c.Box);
            // Only the expired row passes an argument to the box: the expiry time.
            EXPECT_EQ(host.Boxes[0].Args, c.Args);
        }
    }
}

TEST_F(FileCheckTest, ACheckAskedForDuringACheckFollowsIt)
{
    files.Offer(QStringLiteral("server/update_01.inf"), QStringLiteral("1.00.00"));
    bool asked = false;
    // Any value but 0 would show the inner request ran at once.
    qsizetype boxesWhenAsked = 99;
    host.OnProcessEvents = [&] {
        if (asked)
            return;
        asked = true;
        // As a click on the update button would, from the running check's
        // event processing.
        updater.CheckNow();
        // Had the inner check run right away, its box would already be counted here.
        boxesWhenAsked = host.Boxes.size();
    };
    updater.CheckNow();
    ASSERT_TRUE(asked);
    // Not run inside the first check, and not lost: it ran after it.
    EXPECT_EQ(boxesWhenAsked, 0);
    // Two boxes, one per check, with the second check run after the first one ended.
    EXPECT_EQ(host.Boxes.size(), 2);
    EXPECT_FALSE(updater.Checking());
}

// Logged always; asked for by the user, also said in one box, as a click
// that seems to do nothing would be.
TEST_F(FileCheckTest, AMissingFileIsLoggedAndExplainedOnlyOnRequest)
{
    // The schedule's check, with "no newer version" shown as stored.
    updater.CheckForUpdate(false);
    // The scheduled check shows no box for the missing file.
    EXPECT_TRUE(host.Boxes.isEmpty());
    updater.CheckNow();
    ASSERT_EQ(host.Boxes.size(), 1);
    EXPECT_EQ(host.Boxes[0].Text,
              QStringLiteral("Host is unreachable. Please check your Internet connection."));
    EXPECT_EQ(host.Boxes[0].Icon, TMsgIcon::Error);
    const QStringList log = Log();
    // Both checks log to the same file; these first five lines come from the first one and end
    // with the path that could not be read.
    ASSERT_GE(log.size(), 5);
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("Update check started at: ")));
    EXPECT_EQ(log[1], QStringLiteral("Thread priority set to 1"));
    EXPECT_TRUE(log[2].startsWith(QStringLiteral("Check for update at: ")));
    EXPECT_EQ(log[3], QStringLiteral("Error: cannot read file for downloading."));
    EXPECT_EQ(log[4], files.Path(QStringLiteral("server/update_01.inf")));
}

TEST_F(FileCheckTest, NeverOffersAVersionThatIsNotNewerThanTheRunningOne)
{
    // The stored version of the check stays far behind the one installed.
    UpdateFiles::WriteProgramVersion(programFolder, QStringLiteral("2.0.0"));
    // The running version lags far behind the 2.0.0 in ver.ini, and the offers are compared with
    // that installed 2.0.0.
    updater.VersionNumber = QStringLiteral("1.00.00");
    updater.SetVersionDate(QStringLiteral("2008-08-24 10:00:00"));
    // 2.0.0 equals the installed version and is refused; by date every offer's date is newer, yet
    // 1.5.0 is still refused, so ver.ini bounds both modes and only 2.0.1 gets offered.
    struct Case
    {
        const char* Offered;
        TnuVersionControl Control;
        bool Offer;
    } cases[] = {{"1.5.0", byVersion, false},
                 {"2.0.0", byVersion, false},
                 {"2.0.1", byVersion, true},
                 {"1.5.0", byDate, false},
                 {"2.0.1", byDate, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Offered) + (c.Control == byDate ? " by date" : ""));
        host.Boxes.clear();
        accepted.clear();
        QFile::remove(programFolder + QStringLiteral("nu.log"));
        files.Offer(QStringLiteral("server/update_01.inf"), QString::fromLatin1(c.Offered));
        updater.VersionControl = c.Control;
        updater.CheckNow();
        const QString refused = QStringLiteral("Update update_01.inf ignored: version %1 is not "
                                               "newer than the running version 2.0.0.")
                                    .arg(QString::fromLatin1(c.Offered));
        if (c.Offer) {
            EXPECT_EQ(host.Questions(), 1);
            EXPECT_EQ(accepted.size(), 1);
            EXPECT_FALSE(Log().contains(refused));
        } else {
            // As any version that is not newer: no question, nothing taken.
            EXPECT_EQ(host.Questions(), 0);
            EXPECT_TRUE(accepted.isEmpty());
            EXPECT_TRUE(Log().contains(refused)) << Log().join(u'|').toStdString();
            ASSERT_EQ(host.Boxes.size(), 1);
            EXPECT_EQ(host.Boxes[0].Text,
                      QStringLiteral("A newer version of this software was not found."));
        }
    }
}

TEST_F(FileCheckTest, ACheckKeepsNothingOfTheInformationBefore)
{
    // An earlier offer with a port, user, external setup and three files, which the first check
    // reads and the user declines.
    TnuServer earlier;
    earlier.Name = QStringLiteral("nuServer");
    earlier.Protocol = QStringLiteral("http://");
    earlier.FilePath = QStringLiteral("127.0.0.1/old/");
    earlier.Port = 8080;
    earlier.UserID = QStringLiteral("old-user");
    earlier.VersionNumber = QStringLiteral("3.0");
    earlier.UpgradeMsg = QStringLiteral("Alt.");
    earlier.UpgradeMethod = umUseExternalSetup;
    earlier.ExeFile = QStringLiteral("setup");
    earlier.ServerFiles = {
        TServerFile{QStringLiteral("purgomat"), 10, tdApp, QString()},
        TServerFile{QStringLiteral("lib/old.so"), 20, tdApp, QStringLiteral("x")},
        TServerFile{QStringLiteral("ver.ini"), 16, tdApp, QString()}};

    // A stream that names nothing but its version.
    QByteArray versionOnly("TPF0");
    // Builds the stream by hand: the header, then each name preceded by its length as one byte.
    for (const QByteArray& name :
         {QByteArray("TnuServer"), QByteArray("nuServer"), QByteArray("VersionNumber")})
        versionOnly += char(name.size()) + name;
    versionOnly += QByteArray("\x06\x03") + "3.1" + QByteArray(2, '\0');
    TnuServer versionFileOnly;
    versionFileOnly.Name = QStringLiteral("nuServer");
    versionFileOnly.VersionNumber = QStringLiteral("3.1");
    // A list that names only ver.ini, with version 3.1.
    versionFileOnly.ServerFiles = {TServerFile{QStringLiteral("ver.ini"), 0, tdApp, QString()}};

    struct Case
    {
        const char* Name;
        QByteArray Later;
        bool Signed;
        TnuServer Expected; // what the later check read
    } cases[] = {
        {"a list of ver.ini only", WriteServerStream(versionFileOnly), true, versionFileOnly},
        // No file list of its own, so none that names ver.ini: refused.
        {"only a version", versionOnly, true, TnuServer{}},
        {"not signed", WriteServerStream(versionFileOnly), false, TnuServer{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        host.Boxes.clear();
        accepted.clear();
        // Republished each row so that the first check reads the earlier record again.
        files.Publish(QStringLiteral("server/update_01.inf"), WriteServerStream(earlier));
        // The No declines the earlier offer, so nothing is accepted from it.
        host.Answers = {false};
        updater.CheckNow();
        ASSERT_EQ(host.Questions(), 1);
        ASSERT_TRUE(accepted.isEmpty());

        // The old signature is removed so that an unsigned row leaves no .sig behind.
        QFile::remove(files.Path(QStringLiteral("server/update_01.inf.sig")));
        files.Publish(QStringLiteral("server/update_01.inf"), c.Later, c.Signed);
        updater.CheckNow();
        // After the second check the record equals only what the later file said: no port, user,
        // setup or files remain from the earlier one, and a refused file gives the default record.
        EXPECT_EQ(updater.Server(), c.Expected);
        if (c.Expected != TnuServer{}) {
            ASSERT_EQ(accepted.size(), 1);
            // Exactly the one ver.ini entry, none of the earlier three.
            EXPECT_EQ(accepted[0].ServerFiles.size(), 1);
            EXPECT_EQ(accepted[0], c.Expected);
        } else {
            EXPECT_TRUE(accepted.isEmpty());
        }
    }
}

} // namespace
} // namespace pgm::update
