// purgomat-clean run as a user would adds its removals to the daily tally;
// a dry run does not.
#include "engine/DailyTally.h"
#include "tests/clean/CommandFixture.h"

#include <QDate>

#include <gtest/gtest.h>

namespace {

using namespace pgm;

engine::DayCount CountOn(const QString& tallyPath, QDate day)
{
    const engine::TallyRead read = engine::ReadTally(tallyPath);
    EXPECT_NE(read.status, engine::TallyRead::Status::Unusable) << qPrintable(read.error);
    const auto found = read.days.find(day);
    return found == read.days.end() ? engine::DayCount() : found->second;
}

TEST(TallyCommandTest, ARunAddsToTodayAndADryRunDoesNot)
{
    test::TempTree tree;
    tree.File("a.tmp", 3);
    tree.File("sub/b.tmp", 40);
    tree.File("keep.txt", 5);
    const QString tally = engine::TallyPathIn(settings::DataFolderPath());
    const QStringList args{QStringLiteral("--delete"), QStringLiteral("--folder"), tree.RootText(),
                           QStringLiteral("--filter"), QStringLiteral("*.tmp")};
    // The run takes its day from the system clock: around midnight it may
    // be the next one.
    const QDate today = QDate::currentDate();
    const engine::DayCount before = CountOn(tally, today);

    const test::CommandResult dry = test::RunClean(QStringList{QStringLiteral("--dry-run")} + args);
    ASSERT_EQ(dry.status, 0) << dry.err.constData();
    EXPECT_EQ(CountOn(tally, today).files, before.files);
    EXPECT_EQ(CountOn(tally, today).bytes, before.bytes);

    const test::CommandResult run = test::RunClean(args);
    ASSERT_EQ(run.status, 0) << run.err.constData();
    const QDate after = QDate::currentDate();
    const engine::DayCount counted = after == today ? CountOn(tally, today) : CountOn(tally, after);
    const engine::DayCount base = after == today ? before : engine::DayCount();
    EXPECT_EQ(counted.files, base.files + 2);
    EXPECT_EQ(counted.bytes, base.bytes + 43);
    EXPECT_TRUE(tree.Exists("keep.txt"));
}

} // namespace
