// The update window as the main window drives it: its stored configuration,
// a check on request in German, and the check at start.
#include "UpdateCheckFixture.h"

#include "update/OnlineUpdate.h"
#include "update/Transfer.h"

#include <gtest/gtest.h>

namespace pgm::update {
namespace {

using test::ScriptedUpdateHost;
using test::UpdateFiles;

// The update window as the main window drives it: German texts, the
// configuration of a check on request, the cursor.
class OnlineUpdateTest : public ::testing::Test
{
protected:
    // Members are built in declaration order, so host, files and programFolder already exist when
    // the window is given the host, the server host name, the fixture's public key and the program
    // folder.
    OnlineUpdateTest()
        : programFolder(files.Path(QStringLiteral("program/"))),
          window(host, QStringLiteral("updates.purgomat.example"), files.PublicKey(), programFolder)
    {
        // The program folder is made after the window is built and before any test writes a
        // program version into it or looks for nu.log there.
        QDir().mkpath(programFolder);
        // Stopping the check timer keeps the check at start from running by itself; tests run it
        // by calling OnCheckTimer or CheckNow directly.
        window.NetUpdater1->CheckTimer().stop();
    }

    // The scripted host records each box, its answers, beeps, quits and the busy-cursor depth that
    // the tests check.
    ScriptedUpdateHost host;
    UpdateFiles files;
    QString programFolder;
    // Declared last, so it is built after and destroyed before the host and files it was given.
    TOnlineUpdate window;
};

TEST_F(OnlineUpdateTest, KeepsTheStoredConfiguration)
{
    TNetUpdater& updater = *window.NetUpdater1;
    EXPECT_EQ(updater.objectName(), QStringLiteral("NetUpdater1"));
    // The path is the host name given to the constructor with downloads/inf/ appended and no
    // protocol in front.
    EXPECT_EQ(updater.URLPath(), QStringLiteral("updates.purgomat.example/downloads/inf/"));
    EXPECT_EQ(updater.URLFile, QStringLiteral("update_01.inf"));
    EXPECT_EQ(updater.VersionNumber, QStringLiteral("1.00.00"));
    EXPECT_EQ(updater.VersionDate(), QStringLiteral("2008-08-25 13:59:04"));
    EXPECT_EQ(updater.CheckTimeValue(), QTime(2, 0));
    // Compared later with the check timer's interval, which QTimer counts in milliseconds, so 2000
    // is two seconds.
    EXPECT_EQ(updater.AutoCheckDelay(), 2000);
    EXPECT_EQ(updater.Schedule, schStart);
    EXPECT_EQ(updater.ShowMessages, (TnuShowMessagesSet{mAskUpgrade, mPromptCancel,
                                                        mNoUpdateAvailable, mPasswordRequest}));
    // The check at start speaks German from the start.
    EXPECT_EQ(updater.MsgStrs()[0], QStringLiteral("Online Update "));
    // The language store holds the text without the trailing blank that the updater's copy at
    // index 27 carries below.
    EXPECT_EQ(window.LangStore1.LookupString(QStringLiteral("IDS_30")),
              QStringLiteral("Es ist keine neuere Version dieses Programmes verfügbar!"));
}

TEST_F(OnlineUpdateTest, PrepareConfiguresACheckOnRequest)
{
    // Each case pairs a version and location as the main window passes them with the version
    // number and URL path the updater must hold afterwards.
    struct Case
    {
        QString Version;
        QString Location;
        QString Number;
        QString Path;
    } cases[] = {
        {QStringLiteral("Version 1.0.3"), QStringLiteral("http://h.example/downloads/inf/"),
         QStringLiteral("1.0.3"), QStringLiteral("h.example/downloads/inf/")},
        {QStringLiteral("  version 1.0.3 "), QStringLiteral("HTTP://h.example/x"),
         QStringLiteral("1.0.3"), QStringLiteral("h.example/x/")},
        {QStringLiteral("2.1"), QStringLiteral("h.example/http://y/"), QStringLiteral("2.1"),
         QStringLiteral("h.example/y/")},
    };
    // All cases prepare the same window, so each preparation has to overwrite everything the one
    // before set.
    for (const auto& c : cases) {
        // Language number 0 keeps the current texts, which are still German here.
        window.PrepareOnlineUpdate(c.Version, c.Location, QStringLiteral("pgm_update.inf"), 0);
        TNetUpdater& updater = *window.NetUpdater1;
        EXPECT_EQ(updater.VersionNumber, c.Number);
        EXPECT_EQ(updater.URLPath(), c.Path);
        EXPECT_EQ(updater.URLFile, QStringLiteral("pgm_update.inf"));
        // schNone means no timer-driven check; only RunOnlineUpdate starts one.
        EXPECT_EQ(updater.Schedule, schNone);
        EXPECT_EQ(updater.ThreadPriority, tpLow);
        EXPECT_FALSE(updater.LogFile);
        EXPECT_FALSE(updater.LaunchApp);
        // Unlike the stored set, this one drops mNoUpdateAvailable and mPasswordRequest and adds
        // the connection, host and missing-file messages.
        EXPECT_EQ(updater.ShowMessages, (TnuShowMessagesSet{mAskUpgrade, mPromptCancel, mConnLost,
                                                            mHostUnreachable, mNoFile}));
        // Index 0 is the caption, 17 the OK button and 27 the no-newer-version text.
        ASSERT_EQ(updater.MsgStrs().size(), 35);
        EXPECT_EQ(updater.MsgStrs()[0], QStringLiteral("Online Update "));
        EXPECT_EQ(updater.MsgStrs()[17], QStringLiteral("&OK "));
        EXPECT_EQ(updater.MsgStrs()[27],
                  QStringLiteral("Es ist keine neuere Version dieses Programmes verfügbar! "));
        // Preparation must leave the busy cursor balanced, at depth 0.
        EXPECT_EQ(host.BusyDepth, 0);
    }
    // A language number switches the texts; 0 keeps them.
    window.PrepareOnlineUpdate(QStringLiteral("1.0"), QStringLiteral("h"),
                               QStringLiteral("pgm_update.inf"), 2);
    // Language 2 switches the texts to English.
    EXPECT_EQ(window.NetUpdater1->MsgStrs()[27],
              QStringLiteral("No newer version of this software is available. "));
    window.PrepareOnlineUpdate(QStringLiteral("1.0"), QStringLiteral("h"),
                               QStringLiteral("pgm_update.inf"), 0);
    // A later 0 keeps English and does not return to German.
    EXPECT_EQ(window.NetUpdater1->MsgStrs()[27],
              QStringLiteral("No newer version of this software is available. "));
}

TEST_F(OnlineUpdateTest, ACheckOnRequestTellsInGermanThatThereIsNoNewerVersion)
{
    // The server offers the very version being prepared, 1.0.0, so nothing is newer.
    files.Offer(QStringLiteral("server/pgm_update.inf"), QStringLiteral("1.0.0"));
    // The file protocol reads the server folder from disk, so no network is needed.
    window.NetUpdater1->SetURLProtocol(pFILE);
    window.PrepareOnlineUpdate(QStringLiteral("1.0.0"), files.Path(QStringLiteral("server")),
                               QStringLiteral("pgm_update.inf"), 0);
    // true runs the check now rather than arming the schedule.
    window.RunOnlineUpdate(true);
    // A single information box, not a question, with one beep and the busy cursor released.
    ASSERT_EQ(host.Boxes.size(), 1);
    EXPECT_FALSE(host.Boxes[0].Question);
    EXPECT_EQ(host.Boxes[0].Text,
              QStringLiteral("Es ist keine neuere Version dieses Programmes verfügbar! "));
    EXPECT_EQ(host.Boxes[0].Caption, QStringLiteral("Online Update "));
    EXPECT_EQ(host.Beeps, 1);
    EXPECT_EQ(host.BusyDepth, 0);
    // The "no newer version" switch was for this check only.
    EXPECT_FALSE(window.NetUpdater1->ShowMessages.Has(mNoUpdateAvailable));
    // Logging was switched off by the preparation.
    EXPECT_FALSE(QFile::exists(programFolder + QStringLiteral("nu.log")));
}

TEST_F(OnlineUpdateTest, ACheckOnRequestOffersANewerVersionInGerman)
{
    // The offered 1.0.1 is newer than the prepared 1.0.0, so a question follows.
    files.Offer(QStringLiteral("server/pgm_update.inf"), QStringLiteral("1.0.1"));
    window.NetUpdater1->SetURLProtocol(pFILE);
    window.PrepareOnlineUpdate(QStringLiteral("1.0.0"), files.Path(QStringLiteral("server")),
                               QStringLiteral("pgm_update.inf"), 0);
    // The scripted answer declines, so the test stops at the question and nothing is installed.
    host.Answers = {false};
    window.RunOnlineUpdate(true);
    ASSERT_EQ(host.Boxes.size(), 1);
    EXPECT_TRUE(host.Boxes[0].Question);
    EXPECT_EQ(host.Boxes[0].Text,
              QStringLiteral("Eine neue Version dieses Programmes ist verfügbar. \r"
                             "Neu: schneller.\r"
                             "Möchten Sie Ihr Programm auf die aktuelle Version updaten? "));
    EXPECT_EQ(host.Boxes[0].Caption, QStringLiteral("Online Update "));
}

// The running program says 2.0.0 while the stored VersionNumber is 1.00.00, so only the running
// version can refuse these offers.
TEST_F(OnlineUpdateTest, TheCheckAtStartNeverOffersAnOlderRelease)
{
    // A signed older release replayed under the name of the check at start,
    // to a program that runs a newer one than the stored version says.
    UpdateFiles::WriteProgramVersion(programFolder, QStringLiteral("2.0.0"));
    TNetUpdater& updater = *window.NetUpdater1;
    updater.SetURLProtocol(pFILE);
    updater.SetURLPath(files.Path(QStringLiteral("server")));
    QList<TnuServer> accepted;
    // Collects each accepted server record; it has to stay empty for every replayed offer.
    updater.OnUpgradeAccepted = [&](const TnuServer& server) {
        accepted.append(server);
    };
    // 1.5.0 is older than the running 2.0.0 and 2.0.0 equals it; both count as not newer.
    for (const char* replayed : {"1.5.0", "2.0.0"}) {
        SCOPED_TRACE(replayed);
        // Cleared each round so the question count belongs to this replay alone.
        host.Boxes.clear();
        files.Offer(QStringLiteral("server/update_01.inf"), QString::fromLatin1(replayed));
        updater.CheckNow();
        EXPECT_EQ(host.Questions(), 0);
        EXPECT_TRUE(accepted.isEmpty());
        // The log line names both the offered and the running version.
        EXPECT_TRUE(files.LogLines(programFolder)
                        .contains(QStringLiteral("Update update_01.inf ignored: version %1 is "
                                                 "not newer than the running version 2.0.0.")
                                      .arg(QString::fromLatin1(replayed))));
    }
    // The stored version itself is left as it is.
    EXPECT_EQ(updater.VersionNumber, QStringLiteral("1.00.00"));
}

TEST_F(OnlineUpdateTest, TheCheckAtStartAsksInGermanLikeACheckOnRequest)
{
    // 9.0 is newer than the stored 1.00.00 and no program version file is written, so the offer is
    // asked about.
    files.Offer(QStringLiteral("server/update_01.inf"), QStringLiteral("9.0"));
    TNetUpdater& updater = *window.NetUpdater1;
    updater.SetURLProtocol(pFILE);
    updater.SetURLPath(files.Path(QStringLiteral("server")));
    QList<TnuServer> accepted;
    updater.OnUpgradeAccepted = [&](const TnuServer& server) {
        accepted.append(server);
    };
    // The scripted answer declines, so OnUpgradeAccepted is never called.
    host.Answers = {false};
    // The schedule's first tick, then the check at start itself.
    updater.OnCheckTimer();
    // After the first tick the timer waits AutoCheckDelay, 2000 ms, before the check itself.
    ASSERT_EQ(updater.CheckTimer().interval(), updater.AutoCheckDelay());
    updater.OnCheckTimer();
    // On failure the message shows the log lines joined by |.
    ASSERT_EQ(host.Boxes.size(), 1) << files.LogLines(programFolder).join(u'|').toStdString();
    EXPECT_TRUE(host.Boxes[0].Question);
    EXPECT_EQ(host.Boxes[0].Caption, QStringLiteral("Online Update "));
    EXPECT_EQ(host.Boxes[0].Text,
              QStringLiteral("Eine neue Version dieses Programmes ist verfügbar. \r"
                             "Neu: schneller.\r"
                             "Möchten Sie Ihr Programm auf die aktuelle Version updaten? "));
    EXPECT_TRUE(accepted.isEmpty());

    // A check on request afterwards shows the very same texts.
    const QStringList atStart = updater.MsgStrs();
    // Preparing with language 0 keeps the texts, so they must equal those the check at start used.
    window.PrepareOnlineUpdate(QStringLiteral("1.0.0"), files.Path(QStringLiteral("server")),
                               QStringLiteral("update_01.inf"), 0);
    EXPECT_EQ(updater.MsgStrs(), atStart);
}

TEST_F(OnlineUpdateTest, RunWithoutNowArmsTheStartSchedule)
{
    // Cleared first, so the expectation below shows that the run set schStart.
    window.NetUpdater1->Schedule = schNone;
    // false arms the start schedule and sets the on-request messages without checking or showing
    // anything.
    window.RunOnlineUpdate(false);
    EXPECT_EQ(window.NetUpdater1->Schedule, schStart);
    EXPECT_EQ(
        window.NetUpdater1->ShowMessages,
        (TnuShowMessagesSet{mAskUpgrade, mPromptCancel, mConnLost, mHostUnreachable, mNoFile}));
    EXPECT_TRUE(host.Boxes.isEmpty());
}

} // namespace
} // namespace pgm::update
