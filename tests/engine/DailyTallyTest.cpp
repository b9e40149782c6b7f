// The daily tally: its lines, its year bound, what stands at its name, and
// the runs that add to it.
#include "engine/DailyTally.h"
#include "engine/CheckListModel.h"
#include "engine/Cleaner.h"
#include "engine/Filters.h"
#include "tests/engine/FakeRunHost.h"
#include "tests/support/TempTree.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <climits>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace pgm;
using engine::DailyTally;
using engine::DayCount;
using test::TempTree;

// Largest int64_t value: the parser accepts it written out exactly, and sums that would pass it
// stay at it.
constexpr std::int64_t kMax = LLONG_MAX;

// Tallies match when they have the same size and every day of a is found in b with equal files and
// bytes, so a day held only by b also fails through the size check.
bool Same(const DailyTally& a, const DailyTally& b)
{
    if (a.size() != b.size())
        return false;
    for (const auto& [day, count] : a) {
        const auto other = b.find(day);
        if (other == b.end() || other->second.files != count.files ||
            other->second.bytes != count.bytes)
            return false;
    }
    return true;
}

// Renders one "date files bytes" line per day in iteration order, so a failed comparison prints
// what was actually parsed.
std::string Shown(const DailyTally& tally)
{
    std::string text;
    for (const auto& [day, count] : tally)
        text += day.toString(Qt::ISODate).toStdString() + ' ' + std::to_string(count.files) + ' ' +
                std::to_string(count.bytes) + '\n';
    return text;
}

// Replaces the file's content with bytes; an ASSERT failing here returns only from this helper,
// and the calling test then goes on.
void Put(const QByteArray& path, const QByteArray& bytes)
{
    QFile file(QFile::decodeName(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Gives the "<missing>" marker instead of empty bytes when the file cannot be opened, so a content
// check fails visibly rather than matching an empty expectation.
QByteArray Content(const QByteArray& path)
{
    QFile file(QFile::decodeName(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST(DailyTallyLines, EveryLineThatIsNotOfOurFormIsSkippedAlone)
{
    const QDate day(2026, 12, 13);
    // counted says whether the line yields an entry for the fixed day, with files and bytes as its
    // values. The accepted form shown is an ISO date, a tab and two plain decimal numbers up to
    // the int64 maximum, with an optional trailing CR. Signs, hex, spaces, extra fields,
    // impossible dates and one past the maximum are each refused.
    const struct
    {
        const char* line;
        bool counted;
        std::int64_t files;
        std::int64_t bytes;
    } cases[] = {
        {"2026-12-13\t12\t3456789", true, 12, 3456789},
        {"2026-12-13\t0\t0", true, 0, 0},
        {"2026-12-13\t12\t3456789\r", true, 12, 3456789}, // written elsewhere with CR LF
        {"2026-12-13\t9223372036854775807\t9223372036854775807", true, kMax, kMax},
        {"2026-12-13\t1\t9223372036854775808", false, 0, 0}, // past int64
        {"2026-12-13\t1\t99999999999999999999", false, 0, 0},
        {"2026-12-13\t-1\t5", false, 0, 0},
        {"2026-12-13\t+1\t5", false, 0, 0},
        {"2026-12-13\t1\t0x10", false, 0, 0},
        {"2026-12-13\t\t5", false, 0, 0},
        {"2026-12-13\t1 \t5", false, 0, 0},
        {" 2026-12-13\t1\t5", false, 0, 0},
        {"2026-12-13 1 5", false, 0, 0},
        {"2026-12-13\t1", false, 0, 0},
        {"2026-12-13\t1\t5\t7", false, 0, 0},
        {"2026-02-30\t1\t5", false, 0, 0},
        {"2026-13-01\t1\t5", false, 0, 0},
        {"26-12-13\t1\t5", false, 0, 0},
        {"13.12.2026\t1\t5", false, 0, 0},
        {"2026-12-13T10:00\t1\t5", false, 0, 0},
        {"2026\xe2\x80\x90"
         "12-13\t1\t5",
         false, 0, 0}, // a Unicode hyphen
        {"2026-12-13\t1\xc3\xa4\t5", false, 0, 0},
        {"2026-12-13\t1\t5\xff", false, 0, 0}, // not UTF-8
        {"\xef\xbb\xbf"
         "2026-12-13\t1\t5",
         false, 0, 0},
        {"purgomat-daily-tally 1", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const auto& c : cases) {
        const QByteArray line(c.line);
        // Alone, and between two good lines that must survive it.
        const DailyTally alone = engine::ParseTally(line + '\n');
        DailyTally expected;
        if (c.counted)
            expected[day] = DayCount{c.files, c.bytes};
        EXPECT_TRUE(Same(alone, expected)) << c.line << "\n" << Shown(alone);

        const DailyTally among =
            engine::ParseTally("2026-12-01\t1\t10\n" + line + "\n2026-12-20\t2\t20\n");
        // expected gains both neighbours; for a counted case it still holds the 12-13 entry, so
        // three days are checked.
        expected[QDate(2026, 12, 1)] = DayCount{1, 10};
        expected[QDate(2026, 12, 20)] = DayCount{2, 20};
        EXPECT_TRUE(Same(among, expected)) << c.line << "\n" << Shown(among);
    }
}

// Day 13: 1+2 files and 5+7 = 12 bytes. Day 14: 9223372036854775800 + 100 files would pass the
// maximum and stays at kMax, while its bytes add normally to 3+4 = 7.
TEST(DailyTallyLines, ADayTwiceIsSummedAndSumsStopAtTheLargestValue)
{
    const DailyTally tally = engine::ParseTally("2026-12-13\t1\t5\n"
                                                "2026-12-14\t9223372036854775800\t3\n"
                                                "2026-12-13\t2\t7\n"
                                                "2026-12-14\t100\t4\n");
    DailyTally expected;
    expected[QDate(2026, 12, 13)] = DayCount{3, 12};
    expected[QDate(2026, 12, 14)] = DayCount{kMax, 7};
    EXPECT_TRUE(Same(tally, expected)) << Shown(tally);
    // The helper itself must stop at the maximum even when both inputs are the maximum.
    EXPECT_EQ(engine::SaturatedAdd(kMax, kMax), kMax);
}

TEST(DailyTallyLines, WhatIsWrittenReadsBackTheSame)
{
    DailyTally tally;
    tally[QDate(2025, 1, 2)] = DayCount{1, 2};
    tally[QDate(2026, 12, 13)] = DayCount{12, 3456789};
    // The text is a header line, then one tab-separated line per day in ascending date order.
    // Parsing it gives the tally back, so the header is skipped like any line not of the day form.
    const QByteArray text = engine::FormatTally(tally);
    EXPECT_EQ(text, "purgomat-daily-tally 1\n2025-01-02\t1\t2\n2026-12-13\t12\t3456789\n");
    EXPECT_TRUE(Same(engine::ParseTally(text), tally));
}

// count consecutive days from first, each with one file and bytes equal to its offset.
DailyTally Days(QDate first, int count)
{
    DailyTally tally;
    for (int i = 0; i < count; ++i)
        tally[first.addDays(i)] = DayCount{1, i};
    return tally;
}

// At most 366 days are kept. Days up to today come first, newest first. Days after today only fill
// the room left, nearest first. For example, 360 real days leave 366 - 360 = 6 places, so tomorrow
// through today+6 are kept; 400 days ahead alone keep the nearest 366.
TEST(DailyTallyBound, AYearOfTheNewestRealDaysIsKeptAndDaysAheadOnlyInTheRoomLeft)
{
    const QDate today(2026, 12, 13);
    const struct
    {
        const char* what;
        int realDays;  // ending today
        int aheadDays; // starting tomorrow
        int keptReal;
        int keptAhead;
    } cases[] = {
        {"a few days", 10, 0, 10, 0},
        {"more than a year", 400, 0, 366, 0},
        {"a full year pushes days ahead out", 366, 3, 366, 0},
        {"days ahead fill the room, nearest first", 360, 10, 360, 6},
        {"days ahead alone", 0, 400, 0, 366},
    };
    for (const auto& c : cases) {
        // Starts realDays-1 days before today, so the range ends on today; with 0 real days
        // nothing is added.
        DailyTally tally = Days(today.addDays(1 - c.realDays), c.realDays);
        // The ahead range starts tomorrow and shares no day with the real range, so all of it is
        // moved in.
        tally.merge(Days(today.addDays(1), c.aheadDays));
        engine::TrimTally(tally, today);
        int real = 0;
        int ahead = 0;
        for (const auto& entry : tally)
            ++(entry.first > today ? ahead : real);
        EXPECT_EQ(real, c.keptReal) << c.what;
        EXPECT_EQ(ahead, c.keptAhead) << c.what;
        // Checking both ends shows that the newest real days and the nearest ahead days were kept,
        // not just the right number of days.
        if (c.keptReal > 0) {
            EXPECT_TRUE(tally.count(today)) << c.what;
            EXPECT_TRUE(tally.count(today.addDays(1 - c.keptReal))) << c.what;
        }
        if (c.keptAhead > 0) {
            EXPECT_TRUE(tally.count(today.addDays(1))) << c.what;
            EXPECT_TRUE(tally.count(today.addDays(c.keptAhead))) << c.what;
        }
    }
}

// Each test gets a fresh folder. Path is the raw byte path of the tally name, and PathText is the
// path the engine derives from the folder; the first test asserts both are the same.
class DailyTallyFileTest : public testing::Test
{
protected:
    QByteArray Path() const { return data.Path("pgm-tally.txt"); }
    QString PathText() const { return engine::TallyPathIn(data.RootText()); }
    TempTree data;
};

TEST_F(DailyTallyFileTest, AddsMakeTheFileSumTheDayAndKeepAYear)
{
    ASSERT_EQ(QFile::encodeName(PathText()), Path());
    EXPECT_EQ(engine::ReadTally(PathText()).status, engine::TallyRead::Status::Missing);
    // Adding zero files and zero bytes succeeds but creates no file.
    ASSERT_TRUE(engine::AddToTally(PathText(), QDate(2026, 12, 13), 0, 0));
    EXPECT_FALSE(data.Exists("pgm-tally.txt")) << "a run that removed nothing writes nothing";

    ASSERT_TRUE(engine::AddToTally(PathText(), QDate(2026, 12, 13), 2, 30));
    ASSERT_TRUE(engine::AddToTally(PathText(), QDate(2026, 12, 13), 1, 12));
    // Two adds on the same day sum to 2+1 = 3 files and 30+12 = 42 bytes, under the header line.
    EXPECT_EQ(Content(Path()), "purgomat-daily-tally 1\n2026-12-13\t3\t42\n");
    struct stat st = {};
    ASSERT_EQ(stat(Path().constData(), &st), 0);
    // The saved file must be readable and writable by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A full year and one day more: the oldest day goes, the junk too.
    Put(Path(), engine::FormatTally(Days(QDate(2026, 1, 1), 366)) + "junk\n");
    // The file holds 2026-01-01 through 2027-01-01, which is 366 days, since 2026 is not a leap
    // year. Adding 2027-01-02 makes 367, so the trim drops the oldest day, and the rewrite leaves
    // out the junk line.
    ASSERT_TRUE(engine::AddToTally(PathText(), QDate(2027, 1, 2), 1, 1));
    const engine::TallyRead read = engine::ReadTally(PathText());
    ASSERT_EQ(read.status, engine::TallyRead::Status::Ok);
    EXPECT_EQ(read.days.size(), 366u);
    EXPECT_FALSE(read.days.count(QDate(2026, 1, 1)));
    EXPECT_TRUE(read.days.count(QDate(2026, 1, 2)));
    EXPECT_TRUE(read.days.count(QDate(2027, 1, 2)));
    EXPECT_FALSE(Content(Path()).contains("junk"));
}

// Each case puts something other than a regular file at the tally name. Reading must report
// Unusable with the path in the error and no days, and adding must fail. The entry must keep its
// mode and inode, and the link's target its content. An empty reason matches any error text.
TEST_F(DailyTallyFileTest, ALinkAFolderOrAFifoAtTheNameIsRefusedAndLeftAlone)
{
    const QByteArray target = data.Path("elsewhere.txt");
    Put(target, "2026-12-01\t1\t1\n");
    const struct
    {
        const char* what;
        std::function<void()> make;
        const char* reason;
    } cases[] = {
        {"a link", [&] { data.Link("pgm-tally.txt", target); }, "symbolische Verknüpfung"},
        {"a folder", [&] { data.Folder("pgm-tally.txt"); }, ""},
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(Path().constData(), 0600), 0); }, ""},
    };
    for (const auto& c : cases) {
        c.make();
        struct stat before = {};
        // lstat records the entry itself; for the link case that is the link, not its target.
        ASSERT_EQ(lstat(Path().constData(), &before), 0) << c.what;

        const engine::TallyRead read = engine::ReadTally(PathText());
        EXPECT_EQ(read.status, engine::TallyRead::Status::Unusable) << c.what;
        EXPECT_TRUE(read.error.contains(PathText())) << c.what;
        EXPECT_TRUE(read.days.empty()) << c.what;
        const platform::Result added = engine::AddToTally(PathText(), QDate(2026, 12, 13), 1, 5);
        EXPECT_FALSE(added) << c.what;
        EXPECT_TRUE(added.error.contains(QString::fromUtf8(c.reason))) << qPrintable(added.error);

        struct stat after = {};
        ASSERT_EQ(lstat(Path().constData(), &after), 0) << c.what;
        EXPECT_EQ(after.st_mode, before.st_mode) << c.what;
        EXPECT_EQ(after.st_ino, before.st_ino) << c.what;
        EXPECT_EQ(Content(target), "2026-12-01\t1\t1\n") << c.what;
        // Clears the name so the next case starts fresh: rmdir for the folder, unlink for the link
        // and the FIFO.
        ASSERT_EQ(S_ISDIR(after.st_mode) ? rmdir(Path().constData()) : unlink(Path().constData()),
                  0);
    }
    // Hidden and system entries are listed too, so anything written beside the tally name would
    // show up here.
    EXPECT_EQ(QDir(data.RootText())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("elsewhere.txt")})
        << "no save file left behind";
}

TEST_F(DailyTallyFileTest, AHugeFileIsReadOnlyUpToItsBoundInWholeLines)
{
    // Lines of 24 bytes: the bound falls inside one, which must not count
    // as a shorter line ("...\t1\t123" read as 123 bytes).
    QByteArray text;
    QDate day(2000, 1, 1);
    // Builds slightly more than the bound, so the bound falls inside the text.
    while (text.size() < engine::MaxTallyBytes + 100) {
        // Each line is 10 date characters, a tab, "1", a tab, 10 digits and a newline: 24 bytes.
        text += day.toString(Qt::ISODate).toLatin1() + "\t1\t1234567890\n";
        day = day.addDays(1);
    }
    Put(Path(), text);
    // Far past the bound: the rest is never read.
    ASSERT_EQ(truncate(Path().constData(), off_t{1} << 30), 0);

    const engine::TallyRead read = engine::ReadTally(PathText());
    ASSERT_EQ(read.status, engine::TallyRead::Status::Ok) << qPrintable(read.error);
    // Only lines that end within the bound count. With a bound of 1000, for example, 1000/24 gives
    // 41 whole lines (984 bytes), and the cut 42nd line is dropped.
    const std::size_t whole = static_cast<std::size_t>(engine::MaxTallyBytes / 24);
    ASSERT_EQ(read.days.size(), whole);
    EXPECT_EQ(read.days.rbegin()->first, QDate(2000, 1, 1).addDays(static_cast<qint64>(whole) - 1));
    // Every entry must keep the full byte count, which shows no cut line was read as a shorter
    // one.
    for (const auto& entry : read.days)
        ASSERT_EQ(entry.second.bytes, 1234567890) << qPrintable(entry.first.toString());
}

// Runs through the engine on days a faked clock gives.
class TallyRunTest : public testing::Test
{
protected:
    // cleaner is declared last, so the lists and the host it is built with exist before it. The
    // tally lives in a separate tree from the one being cleaned.
    TallyRunTest() : cleaner(folders, filters, host)
    {
        engine::ApplyDefaultFilters(filters);
        folders.Append(tree.RootText(), true);
        cleaner.TallyPath = engine::TallyPathIn(data.RootText());
    }
    // The clock returns nanoseconds since the epoch: local milliseconds times 1,000,000.
    // StartDeleting then runs a whole pass.
    void RunOn(QDate day)
    {
        // Late in the evening, local time: the day must not slip to UTC's.
        const std::int64_t ns =
            QDateTime(day, QTime(23, 30)).toMSecsSinceEpoch() * std::int64_t{1000000};
        cleaner.Clock = [ns] {
            return ns;
        };
        cleaner.StartDeleting();
    }
    // Reads the file back rather than keeping it in memory, so what was saved is what is checked.
    DailyTally Tally() const { return engine::ReadTally(cleaner.TallyPath).days; }

    TempTree tree;
    TempTree data;
    engine::CheckListModel folders;
    engine::CheckListModel filters;
    test::FakeHost host;
    engine::Cleaner cleaner;
};

// Day 3-1 removes a and sub/b: 2 files, 10+20 bytes. Day 3-2 removes c: 1 file, 5 bytes. Day 3-3
// gets no entry. Day 3-5's two runs sum to 3 files and 10 bytes, then 1 file and 100 bytes, making
// 4 and 110. No log entry may mention the tally.
TEST_F(TallyRunTest, RunsOnThreeDaysGiveThreeDaysWithTheirFilesAndBytes)
{
    tree.File("a.tmp", 10);
    tree.File("sub/b.tmp", 20);
    RunOn(QDate(2026, 3, 1));
    tree.File("c.tmp", 5);
    RunOn(QDate(2026, 3, 2));
    RunOn(QDate(2026, 3, 3)); // nothing left to remove: no count
    tree.File("d.tmp", 7);
    tree.File("e.tmp", 1);
    tree.File("f.tmp", 2);
    host.direct = false; // into the trash counts the same
    RunOn(QDate(2026, 3, 5));
    tree.File("g.tmp", 100);
    RunOn(QDate(2026, 3, 5));

    DailyTally expected;
    expected[QDate(2026, 3, 1)] = DayCount{2, 30};
    expected[QDate(2026, 3, 2)] = DayCount{1, 5};
    expected[QDate(2026, 3, 5)] = DayCount{4, 110};
    EXPECT_TRUE(Same(Tally(), expected)) << Shown(Tally());
    EXPECT_TRUE(host.Filtered(QStringLiteral("log")).filter(QStringLiteral("Tally")).isEmpty());
}

// Runs on the same day, so the tally holds the running total over all cases. Each run must end
// after removing at least one but fewer than three files, and what it did remove must still be
// counted.
TEST_F(TallyRunTest, AbortedStoppedAndLogFailedRunsCountWhatTheyRemoved)
{
    const QDate day(2026, 3, 1);
    const struct
    {
        const char* what;
        std::function<void(int pump)> onPump;
        bool failLog;
    } cases[] = {
        // Pump 1 is the walk of the folder; pump 2 comes with the first file.
        {"aborted",
         [this](int pump) {
             if (pump == 3)
                 cleaner.AbortButtonClick();
         },
         false},
        {"stopped for close",
         [this](int pump) {
             if (pump == 3)
                 cleaner.StopForClose();
         },
         false},
        {"ended by the log", nullptr, true},
    };
    std::int64_t files = 0;
    for (const auto& c : cases) {
        tree.File("a.tmp", 3);
        tree.File("b.tmp", 3);
        tree.File("c.tmp", 3);
        host.pumps = 0;
        host.onPump = c.onPump;
        host.failLog = c.failLog;
        // With failLog set, the host throws from each log write; only that case may let the error
        // escape the run.
        try {
            RunOn(day);
        } catch (const platform::FileError&) {
            EXPECT_TRUE(c.failLog) << c.what;
        }
        EXPECT_GT(cleaner.FileCount(), 0) << c.what;
        EXPECT_LT(cleaner.FileCount(), 3) << c.what;
        files += cleaner.FileCount();
        EXPECT_EQ(Tally()[day].files, files) << c.what;
        // Each file holds 3 bytes, so the bytes are always three times the files.
        EXPECT_EQ(Tally()[day].bytes, files * 3) << c.what;
        // Clears whatever files are left, so the next case starts with three fresh files.
        for (const char* name : {"a.tmp", "b.tmp", "c.tmp"})
            unlink(tree.Path(name).constData());
    }
}

// A folder at the tally name makes the save fail. The file is still removed and counted, one log
// entry about the tally follows the finish entry, and the folder is left in place.
TEST_F(TallyRunTest, ATallyThatCannotBeWrittenIsLoggedOnceAndTheRunGoesOn)
{
    data.Folder("pgm-tally.txt");
    tree.File("a.tmp", 4);
    RunOn(QDate(2026, 3, 1));
    EXPECT_FALSE(tree.Exists("a.tmp"));
    EXPECT_EQ(cleaner.FileCount(), 1);
    ASSERT_GE(host.log.size(), 2);
    EXPECT_TRUE(
        host.log[host.log.size() - 2].startsWith(QStringLiteral(" Direct Deleting finished")));
    EXPECT_TRUE(host.log.last().startsWith(QStringLiteral(" Tally not written | Datei \"") +
                                           cleaner.TallyPath + QStringLiteral("\" kann nicht")))
        << qPrintable(host.log.last());
    EXPECT_EQ(host.log.filter(QStringLiteral("Tally")).size(), 1);
    struct stat st = {};
    ASSERT_EQ(lstat(data.Path("pgm-tally.txt").constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

} // namespace
