// The window's runs and the command-line cleaner of the same account never
// overlap: while another run holds the account's run lock, the window's run
// does not start.
#include "engine/Cleaner.h"
#include "platform/InstanceLock.h"
#include "tests/shell/MainFormFixture.h"

#include <QApplication>
#include <QSystemTrayIcon>

namespace {

using namespace pgm;

// dialogs.shown records each box as kind, text and title joined by bars, so the expected entry is
// built from this text.
const QString BusyText = QStringLiteral("Ein anderer Reinigungslauf dieses Kontos läuft gerade "
                                        "(purgomat-clean). Bitte später erneut versuchen.");

using MainFormRunLockTest = test::MainFormTest;

TEST_F(MainFormRunLockTest, AManualRunWhileAnotherRunsTellsWhyAndWritesNothing)
{
    test::TempTree tree;
    tree.File("x.tmp");
    shell::TMainForm& f = Form();
    WatchWithoutPopups(tree);
    const QByteArray logBefore = Bytes(Data("pgm.log"));
    {
        // `elsewhere` stands for the other process. It holds the run lock for the length of this
        // block, and only the window's click inside it must be refused.
        platform::InstanceLock elsewhere(engine::RunLockPathIn(paths.dataFolder));
        ASSERT_EQ(elsewhere.TryLock(), platform::InstanceLock::Outcome::Acquired);
        dialogs.shown.clear();
        f.StartButtonClick();
        EXPECT_TRUE(tree.Exists("x.tmp"));
        // Exactly one box names the other run. The unchanged log shows that not even a begin
        // record was written, and neither the interactive flag nor a wait cursor stays behind.
        EXPECT_EQ(dialogs.shown, QStringList{QStringLiteral("error|") + BusyText + test::Fehler});
        EXPECT_EQ(Bytes(Data("pgm.log")), logBefore) << "no begin or end record";
        EXPECT_FALSE(f.Cleaner().InteractiveRun);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
    f.StartButtonClick();
    EXPECT_FALSE(tree.Exists("x.tmp"));
    // A fresh lock on the same path succeeding shows the window released the lock when its run
    // ended.
    platform::InstanceLock after(engine::RunLockPathIn(paths.dataFolder));
    EXPECT_EQ(after.TryLock(), platform::InstanceLock::Outcome::Acquired)
        << "the window lets the lock go after its run";
}

TEST_F(MainFormRunLockTest, AnAutomaticRunWhileAnotherRunsWaitsForItsNextTurnWithoutABox)
{
    test::TempTree tree;
    tree.File("a.tmp");
    StoreAutomaticRunOver(tree);
    shell::TMainForm& f = Form();
    {
        platform::InstanceLock elsewhere(engine::RunLockPathIn(paths.dataFolder));
        ASSERT_EQ(elsewhere.TryLock(), platform::InstanceLock::Outcome::Acquired);
        dialogs.shown.clear();
        // 61 ticks bring the one-minute countdown to its turn while the lock is still held.
        Ticks(61);
        EXPECT_TRUE(tree.Exists("a.tmp"));
        EXPECT_TRUE(dialogs.shown.isEmpty()) << qPrintable(dialogs.shown.join(u'\n'));
        EXPECT_TRUE(f.CountDownlabel->text().contains(QStringLiteral("purgomat-clean")))
            << qPrintable(f.CountDownlabel->text());
        // The tray tooltip shows the same message cut to its first 127 characters.
        EXPECT_EQ(f.TrayIcon1->toolTip(),
                  engine::CheckListModel::PlainToolTip(f.CountDownlabel->text().left(127)));
        // The refused turn restarts the countdown at a whole interval, 60 seconds, instead of
        // retrying at the next tick.
        EXPECT_EQ(f.CountdownSeconds, 60) << "the next turn is a whole interval away";
        EXPECT_TRUE(f.Timer1.isActive());
        EXPECT_FALSE(Bytes(Data("pgm.log")).contains("Direct Deleting finished"));
    }
    Ticks(61);
    EXPECT_FALSE(tree.Exists("a.tmp"));
    EXPECT_TRUE(f.CountDownlabel->text().startsWith(QStringLiteral("1 Datei entfernt (")))
        << qPrintable(f.CountDownlabel->text());
}

TEST_F(MainFormRunLockTest, AnErrorBeforeTheRunLetsTheLockGo)
{
    test::TempTree tree;
    tree.File("x.tmp");
    shell::TMainForm& f = Form();
    WatchWithoutPopups(tree);
    // The begin record cannot be written: the handler ends before the run.
    Put(Data("blocker"), "x");
    f.LogFile1.SetFileName(Data("blocker") + QStringLiteral("/pgm.log"));
    f.LogFile1.SetAutoSave(true);
    EXPECT_THROW(f.StartButtonClick(), platform::FileError);
    EXPECT_TRUE(tree.Exists("x.tmp"));
    // Even when the handler ends by exception, the lock can be taken again, so it is not left
    // held.
    platform::InstanceLock after(engine::RunLockPathIn(paths.dataFolder));
    EXPECT_EQ(after.TryLock(), platform::InstanceLock::Outcome::Acquired);
}

} // namespace
