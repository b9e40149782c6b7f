/*
 * Tests the run conditions: how duration and size amounts are parsed, which exception entries are
 * refused, how stored settings become Conditions, and how age, size and exceptions decide what a
 * whole Cleaner run removes or a GetAllFiles walk collects. Run tests build a throwaway folder
 * with TempTree, point a Cleaner at it through two CheckListModels and a FakeHost that removes
 * directly or to the trash, and fix the Cleaner's Clock relative to the file's status-change time.
 * Times are handled throughout as signed 64-bit nanoseconds.
 */
#include "engine/Conditions.h"
#include "engine/CheckListModel.h"
#include "engine/Cleaner.h"
#include "engine/FileCollector.h"
#include "tests/engine/FakeRunHost.h"
#include "tests/support/TempTree.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace pgm;
using engine::AmountProblem;
using engine::Conditions;
using pgm::test::FakeHost;
using pgm::test::TempTree;

// Times are nanoseconds, so an hour is 3,600,000,000,000.
constexpr std::int64_t kSecond = 1000000000;
constexpr std::int64_t kHour = 3600 * kSecond;

// Sets only the modification time: UTIME_OMIT leaves the access time alone, and
// AT_SYMLINK_NOFOLLOW changes a link itself rather than its target. The nanosecond value is split
// into whole seconds and the remainder, e.g. 1,500,000,000 becomes 1 s and 500,000,000 ns.
void SetMtime(const QByteArray& path, std::int64_t ns)
{
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = ns / kSecond;
    times[1].tv_nsec = ns % kSecond;
    ASSERT_EQ(utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Uses lstat so a link reports its own time. EXPECT rather than ASSERT, because the ASSERT macros
// need a function returning void.
std::int64_t CtimeOf(const QByteArray& path)
{
    struct stat st = {};
    EXPECT_EQ(lstat(path.constData(), &st), 0);
    return st.st_ctim.tv_sec * kSecond + st.st_ctim.tv_nsec;
}

// Durations come out in seconds and sizes in bytes with units in powers of 1024, e.g. "512K" is
// 512 × 1024 = 524288. Units are read without regard to case, and each kind refuses the other's
// units.
TEST(ParseAmount, DurationsAndSizes)
{
    struct Case
    {
        const char* text;
        bool size; // else a duration
        std::int64_t value;
        AmountProblem problem;
    };
    const Case cases[] = {
        {"90s", false, 90, AmountProblem::None},
        {"30m", false, 1800, AmountProblem::None},
        {"12h", false, 43200, AmountProblem::None},
        {"7d", false, 604800, AmountProblem::None},
        {"2w", false, 1209600, AmountProblem::None},
        {"2W", false, 1209600, AmountProblem::None},
        {"0s", false, 0, AmountProblem::None},
        {"", false, 0, AmountProblem::Empty},
        {"-5m", false, 0, AmountProblem::Negative},
        {"abc", false, 0, AmountProblem::NotANumber},
        {"1.5h", false, 0, AmountProblem::NotANumber},
        {" 5m", false, 0, AmountProblem::NotANumber},
        {"5", false, 0, AmountProblem::MissingUnit},
        {"5y", false, 0, AmountProblem::UnknownUnit},
        {"5min", false, 0, AmountProblem::UnknownUnit},
        {"5K", false, 0, AmountProblem::UnknownUnit},
        {"99999999999999999999s", false, 0, AmountProblem::TooLarge},
        {"15250284452472w", false, 0, AmountProblem::TooLarge},
        {"512K", true, 524288, AmountProblem::None},
        {"10M", true, 10485760, AmountProblem::None},
        {"1G", true, 1073741824, AmountProblem::None},
        {"1g", true, 1073741824, AmountProblem::None},
        {"2T", true, std::int64_t{2} << 40, AmountProblem::None},
        {"10", true, 0, AmountProblem::MissingUnit},
        {"10MB", true, 0, AmountProblem::UnknownUnit},
        {"10s", true, 0, AmountProblem::UnknownUnit},
        {"-1K", true, 0, AmountProblem::Negative},
        {"K", true, 0, AmountProblem::NotANumber},
        {"9007199254740992T", true, 0, AmountProblem::TooLarge},
    };
    // The value is compared only for cases expected to parse; the failing text is printed with any
    // mismatch.
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const engine::Amount amount =
            c.size ? engine::ParseSize(text) : engine::ParseDuration(text);
        EXPECT_EQ(amount.problem, c.problem) << c.text;
        if (c.problem == AmountProblem::None) {
            EXPECT_EQ(amount.value, c.value) << c.text;
        }
    }
}

// Absolute folders and name patterns are accepted; relative folders and entries with a line break
// are refused.
TEST(Exceptions, FormsThatAreRefused)
{
    using P = Conditions::ExceptionProblem;
    const struct
    {
        QString entry;
        P problem;
    } cases[] = {
        {QString(), P::Empty},
        {QStringLiteral("/srv/keep"), P::None},
        {QStringLiteral("keep*.tmp"), P::None},
        {QStringLiteral("sub/keep"), P::RelativeFolder},
        {QStringLiteral("./keep"), P::RelativeFolder},
        {QStringLiteral("a\nb"), P::LineBreak},
        {QStringLiteral("/srv/a\rb"), P::LineBreak},
    };
    for (const auto& c : cases) {
        Conditions conditions;
        EXPECT_EQ(conditions.AddException(c.entry), c.problem) << qPrintable(c.entry);
        // A refused entry must leave both the folder and the pattern lists empty.
        const bool added =
            !conditions.ExceptionFolders().empty() || !conditions.ExceptionPatterns().empty();
        EXPECT_EQ(added, c.problem == P::None) << qPrintable(c.entry);
    }
}

TEST(Exceptions, StoredValuesBecomeConditions)
{
    // The first argument is minutes and the second KiB: 90 gives 5400 seconds and 4 gives 4096
    // bytes. An unchecked entry that would be refused is skipped without failing the result.
    const engine::ConditionsResult made =
        engine::MakeConditions(90, 4,
                               {{QStringLiteral("/srv/keep"), true},
                                {QStringLiteral("*.bak"), true},
                                {QStringLiteral("bad/entry"), false}});
    ASSERT_TRUE(made.ok());
    EXPECT_EQ(made.conditions.minAgeSeconds, 90 * 60);
    EXPECT_EQ(made.conditions.minSizeBytes, 4096);
    EXPECT_EQ(made.conditions.ExceptionFolders(), std::vector<QByteArray>{"/srv/keep"});
    // The "*.bak" pattern matches "OLD.BAK", so name exceptions ignore case.
    EXPECT_TRUE(made.conditions.NameExcepted("OLD.BAK"));

    // A checked exception that cannot be used stops the run: it was meant
    // to keep something.
    const engine::ConditionsResult bad =
        engine::MakeConditions(0, 0, {{QStringLiteral("home/me/keep"), true}});
    EXPECT_EQ(bad.problem, Conditions::ExceptionProblem::RelativeFolder);
    EXPECT_EQ(bad.entry, QStringLiteral("home/me/keep"));
    EXPECT_FALSE(engine::ExceptionProblemText(bad.problem, bad.entry).isEmpty());

    // A hand-edited negative value is no condition, as a missing one.
    const engine::ConditionsResult negative = engine::MakeConditions(-5, -1, {});
    EXPECT_FALSE(negative.conditions.Any());
}

// One file per case, judged by a whole run with the clock put where the
// case says, counted from the file's status change (what the system sets
// when the file is made and cannot be set back).
TEST(ConditionsRun, AgeAndSizeTable)
{
    struct Case
    {
        const char* what;
        std::int64_t size;
        std::int64_t mtimeFromCtime; // 0: as made
        std::int64_t clockFromCtime;
        std::int64_t minAgeSeconds;
        std::int64_t minSizeBytes;
        bool removed;
    };
    // The table shows age counts from the newer of mtime and ctime: an mtime 240 hours back still
    // counts as half an hour old when the ctime is that recent, and a future mtime is never old
    // enough. The limit is inclusive to the nanosecond, and with no conditions the file goes
    // regardless of its times.
    const Case cases[] = {
        {"old mtime, new ctime", 10, -240 * kHour, kHour / 2, 3600, 0, false},
        {"old mtime, old ctime", 10, -240 * kHour, 2 * kHour, 3600, 0, true},
        {"future mtime", 10, 24 * kHour, 2 * kHour, 3600, 0, false},
        {"clock behind the file", 10, 0, -kHour, 3600, 0, false},
        {"exactly at the age", 10, 0, kHour, 3600, 0, true},
        {"one nanosecond short", 10, 0, kHour - 1, 3600, 0, false},
        {"below the size", 1023, 0, 0, 0, 1024, false},
        {"exactly the size", 1024, 0, 0, 0, 1024, true},
        {"old but small", 10, 0, 2 * kHour, 3600, 1024, false},
        {"old and large", 4096, 0, 2 * kHour, 3600, 1024, true},
        {"no conditions", 0, 24 * kHour, -kHour, 0, 0, true},
    };
    int number = 0;
    for (const Case& c : cases) {
        // Each case runs twice, once removing directly and once moving to the trash.
        for (const bool direct : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (direct ? " (direct)" : " (trash)"));
            TempTree tree;
            // A name of its own: the trash is shared by all cases.
            const QByteArray name = "age" + QByteArray::number(++number) + ".tmp";
            tree.File(name, c.size);
            const QByteArray path = tree.Path(name);
            // Setting the mtime also moves the status-change time to now, which is why ctime is
            // read only after it.
            if (c.mtimeFromCtime != 0)
                SetMtime(path, CtimeOf(path) + c.mtimeFromCtime);
            const std::int64_t ctime = CtimeOf(path);

            engine::CheckListModel folders;
            engine::CheckListModel filters;
            folders.Append(tree.RootText(), true);
            filters.Append(QStringLiteral("*.tmp"), true);
            FakeHost host;
            host.direct = direct;
            engine::Cleaner cleaner(folders, filters, host);
            cleaner.RunConditions.minAgeSeconds = c.minAgeSeconds;
            cleaner.RunConditions.minSizeBytes = c.minSizeBytes;
            // Captured by reference, the clock returns the same instant for every call in the run.
            cleaner.Clock = [&] {
                return ctime + c.clockFromCtime;
            };
            // The results are checked right after, so the run has finished by the time this
            // returns.
            ASSERT_TRUE(cleaner.StartDeleting());

            EXPECT_EQ(tree.Exists(name), !c.removed);
            // Only removed files are counted.
            EXPECT_EQ(cleaner.FileCount(), c.removed ? 1 : 0);
            if (!direct) {
                EXPECT_EQ(tree.InTrash(name), c.removed);
            }
            // Kept at the walk: no record of it at all.
            EXPECT_EQ(host.Filtered(QStringLiteral("status")).size(), c.removed ? 1 : 0);
        }
    }
}

// The walk collected both files; before the second one's turn it changes.
// It is kept, is no failure, and is not counted.
TEST(ConditionsRun, AFileChangedAfterTheWalkIsKeptAtItsRemoval)
{
    enum class Change
    {
        MadeYoung, // written again: its newest time is the clock's now
        Shrunk,    // now below the minimum size
        Replaced,  // a new file put in its place
    };
    // Every change is tried with both removal modes.
    for (const Change change : {Change::MadeYoung, Change::Shrunk, Change::Replaced}) {
        for (const bool direct : {true, false}) {
            // change × 2 + direct gives each pass its own number, e.g. Shrunk to the trash is 1 ×
            // 2 + 0 = 2.
            SCOPED_TRACE(static_cast<int>(change) * 2 + direct);
            TempTree tree;
            tree.File("a.tmp", 2000);
            tree.File("b.tmp", 2000);
            const QByteArray b = tree.Path("b.tmp");
            // Two hours past b's status change, and a was made first, so both files pass the
            // one-hour age; both also exceed the 1024-byte minimum.
            std::int64_t now = CtimeOf(b) + 2 * kHour;

            engine::CheckListModel folders;
            engine::CheckListModel filters;
            folders.Append(tree.RootText(), true);
            filters.Append(QStringLiteral("*.tmp"), true);
            FakeHost host;
            host.direct = direct;
            engine::Cleaner cleaner(folders, filters, host);
            cleaner.RunConditions.minAgeSeconds = 3600;
            cleaner.RunConditions.minSizeBytes = 1024;
            cleaner.Clock = [&] {
                return now;
            };
            std::vector<engine::RunEvent> events;
            QByteArray first;
            // On the first event only, the file not yet handled is altered; which one comes first
            // is read from the event rather than assumed.
            cleaner.EventObserver = [&](const engine::RunEvent& event) {
                events.push_back(event);
                if (events.size() != 1)
                    return;
                first = event.path;
                const QByteArray other =
                    event.path.endsWith("a.tmp") ? tree.Path("b.tmp") : tree.Path("a.tmp");
                switch (change) {
                case Change::MadeYoung:
                    // Its newest time becomes one second before the clock, far under the one-hour
                    // age.
                    SetMtime(other, now - kSecond);
                    break;
                case Change::Shrunk:
                    // Ten bytes falls under the 1024-byte minimum.
                    ASSERT_EQ(truncate(other.constData(), 10), 0);
                    break;
                // A new file with a current mtime is renamed over the collected one, so the path
                // now names a different file.
                case Change::Replaced: {
                    const QByteArray fresh = tree.Path("fresh");
                    tree.File("fresh", 2000);
                    SetMtime(fresh, now);
                    ASSERT_EQ(rename(fresh.constData(), other.constData()), 0);
                    break;
                }
                }
            };
            ASSERT_TRUE(cleaner.StartDeleting());

            ASSERT_EQ(events.size(), 2u);
            EXPECT_EQ(events[0].kind, engine::RunEvent::Kind::Removed);
            EXPECT_EQ(events[1].kind, engine::RunEvent::Kind::Kept);
            EXPECT_NE(events[1].path, first);
            EXPECT_TRUE(QFile::exists(QFile::decodeName(events[1].path)));
            EXPECT_FALSE(QFile::exists(QFile::decodeName(first)));
            // Only the removed file's 2000 bytes are counted; the kept one adds to KeptCount
            // instead.
            EXPECT_EQ(cleaner.FileCount(), 1);
            EXPECT_EQ(cleaner.ByteTotal(), 2000);
            EXPECT_EQ(cleaner.KeptCount(), 1);
            // A file kept at its removal must not be logged as an error.
            for (const QString& record : host.log)
                EXPECT_FALSE(record.contains(QStringLiteral("Error"))) << qPrintable(record);
        }
    }
}

// The tree has .tmp files at several depths, one name without .tmp, and a link "via" to "other".
// Expected results never list anything under "via", so the walk does not descend through the link.
class ExceptionWalk : public testing::Test
{
protected:
    ExceptionWalk()
    {
        tree.File("a.tmp");
        tree.File("KEEP.tmp");
        tree.File("README");
        tree.File("sub/b.tmp");
        tree.File("sub/deeper/c.tmp");
        tree.File("other/d.tmp");
        tree.File("other/sub/e.tmp");
        tree.Link("via", tree.Path("other"));
    }

    // Every exception must be accepted before the walk. With no watched folder given, the tree's
    // root is walked.
    std::vector<QByteArray> Collect(const QStringList& exceptions, const QStringList& terms,
                                    const QByteArray& watched = {})
    {
        engine::Conditions conditions;
        for (const QString& exception : exceptions)
            EXPECT_EQ(conditions.AddException(exception), Conditions::ExceptionProblem::None);
        engine::CollectedFiles files;
        engine::FolderCursor cursor;
        engine::CollectOptions options;
        options.conditions = &conditions;
        EXPECT_TRUE(engine::GetAllFiles(watched.isEmpty() ? tree.Root() : watched, files, terms,
                                        cursor, {}, options));
        std::vector<QByteArray> names;
        // One past the root drops the separating slash too, e.g. root "/t/x" turns
        // "/t/x/sub/b.tmp" into "sub/b.tmp".
        const qsizetype root = tree.Root().size() + 1;
        for (std::size_t i = 0; i < files.Size(); ++i)
            names.push_back(files.Path(i).mid(root));
        // Sorted so the order of the walk does not matter.
        std::sort(names.begin(), names.end());
        return names;
    }
    QString At(const char* relative) const { return QFile::decodeName(tree.Path(relative)); }

    TempTree tree;
};

// A folder exception covers everything below it, also when named through a link, since "via/sub"
// removes "other/sub/e.tmp". Excepting the watched folder or any folder above it collects nothing,
// while folders outside or missing are accepted and change nothing.
TEST_F(ExceptionWalk, PatternsAndFoldersAgainstOneTree)
{
    using Names = std::vector<QByteArray>;
    const QStringList tmp{QStringLiteral("tmp")};
    const struct
    {
        const char* what;
        QStringList exceptions;
        QStringList terms;
        Names expected;
    } cases[] = {
        {"none",
         {},
         tmp,
         {"KEEP.tmp", "a.tmp", "other/d.tmp", "other/sub/e.tmp", "sub/b.tmp", "sub/deeper/c.tmp"}},
        {"pattern without regard to case",
         {QStringLiteral("keep*")},
         tmp,
         {"a.tmp", "other/d.tmp", "other/sub/e.tmp", "sub/b.tmp", "sub/deeper/c.tmp"}},
        {"pattern with ?", {QStringLiteral("?.tmp")}, tmp, {"KEEP.tmp"}},
        {"*.* only names with a dot",
         {QStringLiteral("*.*")},
         {QStringLiteral("*")},
         {"README", "via"}},
        {"folder and all below it",
         {At("sub")},
         tmp,
         {"KEEP.tmp", "a.tmp", "other/d.tmp", "other/sub/e.tmp"}},
        {"folder spelt with a trailing slash",
         {At("sub") + u'/'},
         tmp,
         {"KEEP.tmp", "a.tmp", "other/d.tmp", "other/sub/e.tmp"}},
        {"folder named through a link",
         {At("via/sub")},
         tmp,
         {"KEEP.tmp", "a.tmp", "other/d.tmp", "sub/b.tmp", "sub/deeper/c.tmp"}},
        {"the watched folder itself", {tree.RootText()}, tmp, {}},
        {"a folder above the watched one",
         {QFile::decodeName(tree.Root().left(tree.Root().lastIndexOf('/')))},
         tmp,
         {}},
        {"a folder outside, and one that does not exist",
         {QStringLiteral("/proc"), At("nothing")},
         tmp,
         {"KEEP.tmp", "a.tmp", "other/d.tmp", "other/sub/e.tmp", "sub/b.tmp", "sub/deeper/c.tmp"}},
    };
    // Each case uses a fresh Conditions over the same tree.
    for (const auto& c : cases) {
        EXPECT_EQ(Collect(c.exceptions, c.terms), c.expected) << c.what;
    }
}

TEST_F(ExceptionWalk, TheWalkRecordsSizeAndTimeForAPreview)
{
    tree.File("big.tmp", 3000);
    engine::CollectedFiles files;
    engine::FolderCursor cursor;
    engine::CollectOptions options;
    // With measure set, the walk stores each file's size and time, which the check below reads
    // back.
    options.measure = true;
    ASSERT_TRUE(
        engine::GetAllFiles(tree.Root(), files, {QStringLiteral("tmp")}, cursor, {}, options));
    ASSERT_TRUE(files.Measured());
    bool seen = false;
    for (std::size_t i = 0; i < files.Size(); ++i) {
        if (files.Name(i) != "big.tmp")
            continue;
        seen = true;
        EXPECT_EQ(files.SizeOf(i), 3000);
        // The recorded change time is the file's status-change time.
        EXPECT_EQ(files.ChangedNs(i), CtimeOf(tree.Path("big.tmp")));
    }
    // Makes sure the file was collected at all, since the loop checks nothing otherwise.
    EXPECT_TRUE(seen);
}

} // namespace
