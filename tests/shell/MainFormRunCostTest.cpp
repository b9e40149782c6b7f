// What a run costs the window and what it keeps: the window works through
// its events by time, not per file, and still answers at once; the run's
// records reach the log in pieces, all of them.
#include "tests/shell/MainFormFixture.h"

#include "logging/LogFile.h"
#include "shell/MainForm.h"
#include "tests/support/TempTree.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

namespace pgm {
namespace {

using test::MainFormTest;

int FilesIn(const test::TempTree& tree)
{
    return static_cast<int>(QDir(QFile::decodeName(tree.Root())).entryList(QDir::Files).size());
}

// `count` files that the default filters match, at the top of `tree`.
void FillWithMatches(test::TempTree& tree, int count)
{
    for (int i = 0; i < count; ++i)
        tree.File("f" + QByteArray::number(i) + ".tmp");
}

TEST_F(MainFormTest, ARunPumpsEventsByTimeAndLogsEveryRecordInPieces)
{
    constexpr int files = 3000;
    test::TempTree tree;
    FillWithMatches(tree, files);
    shell::TMainForm& f = Form();
    WatchWithoutPopups(tree);
    // A timer of the window keeps firing during the run, as the countdown does.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 widestGap = 0;
    int fired = 0;
    QTimer beat;
    beat.setInterval(5);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        widestGap = std::max(widestGap, clock.elapsed() - last);
        last = clock.elapsed();
        ++fired;
    });
    beat.start();
    f.EventPumps = 0;
    f.StartButtonClick();
    const qint64 took = clock.elapsed();
    beat.stop();
    EXPECT_EQ(FilesIn(tree), 0);
    EXPECT_GT(f.EventPumps, 0);
    EXPECT_LT(f.EventPumps, files / 10) << "not once per file";
    if (took > 100) {
        EXPECT_GT(fired, 0);
        EXPECT_LT(widestGap, 500) << "the window's timers still fire during the run";
    }
    EXPECT_EQ(Bytes(Data("pgm.log")).count("] File successfully deleted > "), files)
        << "every record reaches the log";
}

TEST_F(MainFormTest, AbortDuringARunTakesEffectAtOnce)
{
    constexpr int files = 4000;
    test::TempTree tree;
    FillWithMatches(tree, files);
    shell::TMainForm& f = Form();
    WatchWithoutPopups(tree);
    QElapsedTimer clock;
    qint64 clicked = -1;
    QTimer::singleShot(20, &f, [&] {
        clicked = clock.elapsed();
        f.AbortButton->click();
    });
    clock.start();
    f.StartButtonClick();
    const qint64 ended = clock.elapsed();
    ASSERT_GE(clicked, 0) << "the click came during the run";
    EXPECT_GT(FilesIn(tree), 0) << "the run stopped before its end";
    EXPECT_LT(ended - clicked, 500) << "the abort took effect within a few files";
    const QByteArray log = Bytes(Data("pgm.log"));
    EXPECT_TRUE(log.contains(" Purgomat aborted by User "));
    EXPECT_EQ(log.count("] File successfully deleted > "), files - FilesIn(tree))
        << "every removal before the abort is in the log";
    ASSERT_FALSE(dialogs.shown.isEmpty());
    EXPECT_TRUE(dialogs.shown.last().startsWith(QStringLiteral("error|Aktion abgebrochen!!")));
}

} // namespace
} // namespace pgm
