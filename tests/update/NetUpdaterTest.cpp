// The update component's settings and its schedule.
#include "UpdateCheckFixture.h"

#include "update/NetUpdater.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/resource.h>
#include <thread>

namespace pgm::update {
namespace {

using test::ScriptedUpdateHost;
using test::UpdateFiles;

TEST(NetUpdaterSetters, FollowTheirRules)
{
    ScriptedUpdateHost host;
    TNetUpdater updater(host, QString(), QString());

    struct DelayCase
    {
        int Set;
        int Reads;
    } delays[] = {{500, 1000}, {999, 1000}, {1000, 1000}, {2500, 2500}, {-5, 1000}};
    for (const auto& c : delays) {
        updater.SetAutoCheckDelay(c.Set);
        EXPECT_EQ(updater.AutoCheckDelay(), c.Reads) << c.Set;
    }

    struct PathCase
    {
        QString Set;
        QString Reads;
    } paths[] = {{QStringLiteral("host/folder"), QStringLiteral("host/folder/")},
                 {QStringLiteral("host/folder/"), QStringLiteral("host/folder/")},
                 {QString(), QString()}};
    for (const auto& c : paths) {
        updater.SetURLPath(c.Set);
        EXPECT_EQ(updater.URLPath(), c.Reads) << c.Set.toStdString();
    }

    struct ProtocolCase
    {
        TnuProtocol Protocol;
        const char* Prefix;
        int Port;
    } protocols[] = {{pHTTPS, "https://", 443},
                     {pFTP, "ftp://", 21},
                     {pFILE, "file://", 0},
                     {pHTTP, "http://", 80}};
    for (const auto& c : protocols) {
        updater.Port = 1234;
        updater.SetURLProtocol(c.Protocol);
        EXPECT_EQ(updater.ProtocolPrefix(), QLatin1String(c.Prefix));
        EXPECT_EQ(updater.Port, c.Port);
    }

    struct TimeCase
    {
        QString Set;
        QTime Value;
    } times[] = {{QString(), QTime(2, 0)},
                 {QStringLiteral("kaputt"), QTime(2, 0)},
                 {QStringLiteral("25:61:00"), QTime(2, 0)},
                 {QStringLiteral("02:00:00"), QTime(2, 0)},
                 {QStringLiteral("2:00:00 AM"), QTime(2, 0)},
                 {QStringLiteral("2:15 PM"), QTime(14, 15)},
                 {QStringLiteral(" 14:30 "), QTime(14, 30)},
                 {QStringLiteral("23:59:59"), QTime(23, 59, 59)}};
    for (const auto& c : times) {
        updater.SetCheckTime(c.Set);
        EXPECT_EQ(updater.CheckTimeValue(), c.Value) << c.Set.toStdString();
        // What it reads back is a time that gives the same value again.
        const QTime value = updater.CheckTimeValue();
        updater.SetCheckTime(updater.CheckTime());
        EXPECT_EQ(updater.CheckTimeValue(), value) << updater.CheckTime().toStdString();
    }

    updater.SetVersionDate(QString());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                    .match(updater.VersionDate())
                    .hasMatch())
        << updater.VersionDate().toStdString();
    updater.SetVersionDate(QStringLiteral("2008-08-25 13:59:04"));
    EXPECT_EQ(updater.VersionDate(), QStringLiteral("2008-08-25 13:59:04"));
}

TEST(NetUpdaterSetters, TheBuiltInTextsAreThirtyFiveAndTheComponentIsTheProcessOne)
{
    ScriptedUpdateHost host;
    {
        TNetUpdater updater(host, QString(), QString());
        EXPECT_EQ(updater.MsgStrs().size(), 35);
        EXPECT_EQ(updater.MsgStrs()[12],
                  QStringLiteral(
                      "The update downloaded successfully. Press OK to complete installation."));
        EXPECT_EQ(TNetUpdater::Instance(), &updater);
        // The translation store sets the texts by name.
        EXPECT_TRUE(updater.setProperty("URLPath", QStringLiteral("a/b")));
        EXPECT_EQ(updater.URLPath(), QStringLiteral("a/b/"));
    }
    EXPECT_EQ(TNetUpdater::Instance(), nullptr);
}

// The schedule, tick by tick, with a clock of the test's own. The check
// itself goes to a file location that does not exist, which it logs.
class ScheduleTest : public ::testing::Test
{
protected:
    ScheduleTest() : updater(host, files.PublicKey(), files.Folder.path() + u'/')
    {
        updater.SetURLProtocol(pFILE);
        updater.SetURLPath(files.Path(QStringLiteral("missing")));
        updater.Now = [this] {
            return now;
        };
    }

    int Checks() const
    {
        return static_cast<int>(
            files.LogLines(files.Folder.path() + u'/')
                .filter(QStringLiteral("Error: cannot read file for downloading."))
                .size());
    }

    ScriptedUpdateHost host;
    UpdateFiles files;
    TNetUpdater updater;
    QDateTime now{QDate(2026, 12, 13), QTime(9, 30)}; // a Sunday
};

TEST_F(ScheduleTest, TheFirstTickArmsTheCheckAndCleansUp)
{
    struct Case
    {
        TnuSchedule Schedule;
        bool Armed;
        int Interval;
    } cases[] = {{schStart, true, 2000},
                 {schDay, true, 60000},
                 {schWeek, true, 60000},
                 {schNone, false, 60000}};
    for (const auto& c : cases) {
        updater.Schedule = c.Schedule;
        updater.CheckTimer().stop();
        updater.CheckTimer().setInterval(250);
        UpdateFiles::Write(files.Folder.path() + QStringLiteral("/nu.log"), "old\r\n");
        updater.OnCheckTimer();
        EXPECT_EQ(updater.CheckTimer().isActive(), c.Armed) << c.Schedule;
        EXPECT_EQ(updater.CheckTimer().interval(), c.Interval) << c.Schedule;
        // The update log of an earlier run is gone; no check ran.
        EXPECT_FALSE(QFile::exists(files.Folder.path() + QStringLiteral("/nu.log")));
    }
}

TEST_F(ScheduleTest, TheUpdateLogLivesInItsOwnFolderWhenOneIsSet)
{
    QTemporaryDir data;
    EXPECT_EQ(updater.LogFolder(), updater.ProgramFolder()) << "by default beside the program";
    updater.SetLogFolder(data.path());
    EXPECT_EQ(updater.LogFolder(), data.path() + u'/');
    const QString programLog = files.Folder.path() + QStringLiteral("/nu.log");
    const QString dataLog = data.path() + QStringLiteral("/nu.log");
    UpdateFiles::Write(programLog, "not ours to touch\r\n");
    UpdateFiles::Write(dataLog, "old\r\n");
    updater.CheckTimer().setInterval(250);
    updater.OnCheckTimer();
    EXPECT_FALSE(QFile::exists(dataLog)) << "the earlier run's log is cleaned up where it is kept";
    EXPECT_TRUE(QFile::exists(programLog)) << "the program folder is not written to";
}

TEST_F(ScheduleTest, LaterTicksCheckOnlyInTheirMinute)
{
    updater.CheckTimer().setInterval(60000);
    updater.SetCheckTime(QStringLiteral("09:31:00"));
    updater.CheckDay = Sunday;

    struct Case
    {
        TnuSchedule Schedule;
        QDateTime Now;
        bool Checks;
    } cases[] = {
        {schDay, QDateTime(QDate(2026, 12, 13), QTime(9, 30, 59)), false},
        {schDay, QDateTime(QDate(2026, 12, 14), QTime(9, 31, 0)), true},
        {schDay, QDateTime(QDate(2026, 12, 14), QTime(9, 31, 59)), true},
        {schDay, QDateTime(QDate(2026, 12, 14), QTime(10, 31, 0)), false},
        {schWeek, QDateTime(QDate(2026, 12, 14), QTime(9, 31, 0)), false}, // Monday
        {schWeek, QDateTime(QDate(2026, 12, 13), QTime(9, 31, 30)), true}, // Sunday
        {schStart, QDateTime(QDate(2026, 12, 14), QTime(3, 3)), true},
        {schNone, QDateTime(QDate(2026, 12, 13), QTime(9, 31)), false},
    };
    for (const auto& c : cases) {
        updater.Schedule = c.Schedule;
        now = c.Now;
        updater.CheckTimer().start();
        const int before = Checks();
        updater.OnCheckTimer();
        EXPECT_EQ(Checks() - before, c.Checks ? 1 : 0)
            << c.Schedule << " " << c.Now.toString().toStdString();
        // Daily and weekly checks keep ticking; the at-start check was the
        // only one.
        EXPECT_EQ(updater.CheckTimer().isActive(), c.Schedule != schStart)
            << c.Schedule << " " << c.Now.toString().toStdString();
    }
}

TEST_F(ScheduleTest, AnInactiveComponentDoesNothing)
{
    updater.Active = false;
    updater.CheckTimer().setInterval(60000);
    updater.Schedule = schStart;
    updater.OnCheckTimer();
    updater.CheckForUpdate();
    EXPECT_EQ(Checks(), 0);
}

TEST(CheckPriority, TheWindowsThreadKeepsItsPriority)
{
    // Lowered once, a thread's priority cannot be raised again without
    // privileges: a check on the window's thread would leave every later
    // cleaning run of the session at the lowest one.
    errno = 0;
    const int before = getpriority(PRIO_PROCESS, 0);
    ASSERT_EQ(errno, 0);
    SetProcessPriority(tpLow);
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), before);

    // Another thread takes the check's priority for itself alone.
    int inWorker = before;
    std::thread worker([&inWorker] {
        SetProcessPriority(tpLow);
        inWorker = getpriority(PRIO_PROCESS, 0);
    });
    worker.join();
    EXPECT_EQ(inWorker, 19);
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), before);
}

// The check at start comes at the schedule timer's second tick: 250 ms
// after the component is made, the first tick arms the check's delay of two
// seconds. The test fires the timer itself, so it waits for neither.
TEST(ScheduleAtStart, ChecksOnceAtTheSecondTickTwoAndAQuarterSecondsAfterStart)
{
    ScriptedUpdateHost host;
    UpdateFiles files;
    // A newer version, so that the check at start asks (and is told No).
    files.Offer(QStringLiteral("update_01.inf"), QStringLiteral("2.0"));
    host.Answers = {false};
    TNetUpdater updater(host, files.PublicKey(), files.Folder.path() + u'/');
    updater.SetURLProtocol(pFILE);
    updater.SetURLPath(files.Folder.path());
    QTimer& timer = updater.CheckTimer();
    // Through the timer's own signal, so that its connection is tested too.
    const auto tick = [&timer] {
        return QMetaObject::invokeMethod(&timer, "timeout", Qt::DirectConnection);
    };

    ASSERT_TRUE(timer.isActive()) << "the component arms its schedule when it is made";
    EXPECT_EQ(timer.interval(), 250);

    ASSERT_TRUE(tick());
    EXPECT_TRUE(host.Boxes.isEmpty()) << "the first tick only arms the check";
    ASSERT_TRUE(timer.isActive());
    EXPECT_EQ(timer.interval(), 2000);

    ASSERT_TRUE(tick());
    ASSERT_EQ(host.Boxes.size(), 1);
    EXPECT_TRUE(host.Boxes[0].Question);
    EXPECT_FALSE(timer.isActive()) << "the check at start is the only one";
}

} // namespace
} // namespace pgm::update
