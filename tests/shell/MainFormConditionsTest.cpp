#include "tests/shell/MainFormFixture.h"

#include "shell/MainForm.h"
#include "tests/support/TempTree.h"

#include <QCheckBox>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

using namespace pgm;
using test::MainFormTest;

// The window's runs obey what the store holds: the minimum size, an
// exception pattern and an exception folder; a write keeps them.
TEST_F(MainFormTest, StoredConditionsReachTheAutomaticAndTheManualRun)
{
    test::TempTree tree;
    tree.File("big.tmp", 2000);
    tree.File("small.tmp", 10);
    tree.File("Keep.tmp", 2000);
    tree.File("sub/inner.tmp", 2000);
    tree.File("later.tmp", 10);
    StoreAutomaticRunOver(tree);
    Put(Data("pgm-settings.ini"), "[Settings]\r\nZeitintervall=1\r\nAktiviert=1\r\n"
                                  "ShowMessages=0\r\nMinSizeKB=1\r\n");
    Put(Data("Exceptions.ini"), "keep*\r\n" + tree.Path("sub") + "\r\n*.none\r\n");
    Put(Data("ExceptionsState.ini"), "1\r\n1\r\n0\r\n");
    shell::TMainForm& f = Form();
    EXPECT_EQ(f.MinSizeKB, 1);
    EXPECT_EQ(f.ExceptionList.Count(), 3);

    Ticks(61);
    EXPECT_TRUE(
        f.CountDownlabel->text().startsWith(QStringLiteral("1 Datei entfernt (2,0 KB) um ")))
        << qPrintable(f.CountDownlabel->text());
    EXPECT_FALSE(tree.Exists("big.tmp"));
    EXPECT_TRUE(tree.Exists("small.tmp"));
    EXPECT_TRUE(tree.Exists("Keep.tmp"));
    EXPECT_TRUE(tree.Exists("sub/inner.tmp"));

    // A write of any option stores the conditions as the window holds them.
    f.MinimiertCheckBox->setChecked(true);
    EXPECT_TRUE(Bytes(Data("pgm-settings.ini")).contains("MinSizeKB=1\r\n"));
    EXPECT_EQ(Bytes(Data("ExceptionsState.ini")), QByteArray("1\r\n1\r\n0\r\n"));

    // The manual run takes them as they are now.
    f.MinSizeKB = 0;
    f.ExceptionList.SetChecked(0, false);
    f.StartButtonClick();
    EXPECT_FALSE(tree.Exists("small.tmp"));
    EXPECT_FALSE(tree.Exists("later.tmp"));
    EXPECT_FALSE(tree.Exists("Keep.tmp"));
    EXPECT_TRUE(tree.Exists("sub/inner.tmp"));
}

// A checked exception the run cannot obey removes nothing, in either run,
// and says why.
TEST_F(MainFormTest, AnUnusableExceptionStopsEveryRun)
{
    test::TempTree tree;
    tree.File("a.tmp");
    StoreAutomaticRunOver(tree);
    Put(Data("Exceptions.ini"), "home/me/keep\r\n");
    Put(Data("ExceptionsState.ini"), "1\r\n");
    shell::TMainForm& f = Form();
    dialogs.shown.clear();

    Ticks(61);
    EXPECT_TRUE(tree.Exists("a.tmp"));
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.shown[0].contains(QStringLiteral("home/me/keep")))
        << qPrintable(dialogs.shown[0]);
    EXPECT_EQ(f.CountdownSeconds, 60);
    EXPECT_TRUE(f.Timer1.isActive());

    f.MessagesCheckbox->setChecked(false);
    dialogs.shown.clear();
    f.StartButtonClick();
    EXPECT_TRUE(tree.Exists("a.tmp"));
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.shown[0].startsWith(QStringLiteral("error|")))
        << qPrintable(dialogs.shown[0]);
    EXPECT_FALSE(Bytes(Data("pgm.log")).contains("begin Process"));
}

} // namespace
