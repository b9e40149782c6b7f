// The log component: size bound, automatic saving, loading through the file
// name, batches and file errors.
#include "tests/logging/LogTestSupport.h"

#include "platform/Result.h"
#include "tests/support/TempTree.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace pgm::logging;
using namespace pgm::logging::test;
using pgm::platform::FileError;

// Each test gets a temporary folder of its own, removed with the fixture.
class LogFileOnDisk : public testing::Test
{
protected:
    QString Path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }

    // Starts logging into `path` the way the program does.
    static void Open(TLogFile& log, const QString& path)
    {
        // The file name is set before saving is switched on, because without a name AutoSave stays
        // false (see AutoSaveNeedsAFileName...).
        log.SetFileName(path);
        log.SetAutoSave(true);
        // A fatal assertion in this helper returns only from the helper; the calling test goes on.
        ASSERT_TRUE(log.AutoSave());
    }

    QTemporaryDir dir;
    // Initialised from `dir`, so `dir` must stay declared above this member.
    const QString file = Path("pgm.log");
};

TEST(LogRecordLine, Rec40IsFortyBytes)
{
    // The size-bound cases below rely on this exact length.
    EXPECT_EQ(Rec40(7).AsLine().toUtf8().size(), 40);
}

// With 40-byte lines and limit 100, the totals counted from the newest are 40, 80 and 120. The
// record whose total first reaches the limit is the last kept, so three stay; 121 needs a fourth.
// The newest record is kept even when it alone exceeds the limit. 16 × "ü" is 32 UTF-8 bytes, and
// 16 × ">" also fills 32 bytes because each ">" is written twice.
struct BoundCase
{
    const char* what;
    std::uint32_t limit;
    int added;
    const char* titlePiece; // repeated to fill the title
    int pieces;
    int kept;
};

class LogFileSizeBound : public testing::TestWithParam<BoundCase>
{};

// Timestamps are the zero-padded indexes "000", "001" and so on, so toInt recovers the order. The
// first kept record must be number added − kept and the last must be added − 1, so only the oldest
// records are dropped.
TEST_P(LogFileSizeBound, KeepsTheNewestRecordsThatReachTheLimit)
{
    const BoundCase& c = GetParam();
    TLogFile log;
    log.SetSizeLimit(c.limit);
    for (int i = 0; i < c.added; ++i)
        log.Add(QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0')),
                QString::fromUtf8(c.titlePiece).repeated(c.pieces), QString());
    ASSERT_EQ(log.Count(), c.kept) << c.what;
    EXPECT_EQ(log.Record(0).TimeStamp.toInt(), c.added - c.kept) << c.what;
    EXPECT_EQ(log.Record(c.kept - 1).TimeStamp.toInt(), c.added - 1) << c.what;
}

// Lines of 40 bytes: "[nnn]" + 32 bytes of title + ">" + "\r\n".
INSTANTIATE_TEST_SUITE_P(
    Limits, LogFileSizeBound,
    testing::Values(BoundCase{"0 means no bound", 0, 60, "x", 32, 60},
                    BoundCase{"totals 40, 80, 120: three stay", 100, 5, "x", 32, 3},
                    BoundCase{"a total exactly at the limit stops", 120, 5, "x", 32, 3},
                    BoundCase{"one byte more needs another line", 121, 5, "x", 32, 4},
                    BoundCase{"two lines reach 80", 80, 5, "x", 32, 2},
                    BoundCase{"limit of one line", 40, 5, "x", 32, 1},
                    BoundCase{"limit below the newest line", 39, 5, "x", 32, 1},
                    BoundCase{"limit 1", 1, 5, "x", 32, 1},
                    BoundCase{"all fit", 200, 5, "x", 32, 5},
                    BoundCase{"bytes, not characters: 16 x ü is 32 bytes", 100, 5, "ü", 16, 3},
                    BoundCase{"a title > is written, and counted, twice", 100, 5, ">", 16, 3},
                    BoundCase{"the largest limit", 0xFFFFFFFFu, 5, "x", 32, 5}));

TEST_F(LogFileOnDisk, LoadingDoesNotTrimButTheNextAddDoes)
{
    WriteBytes(file, Lines40(0, 4));
    TLogFile log;
    log.SetSizeLimit(100);
    log.SetFileName(file);
    EXPECT_EQ(log.Count(), 5);

    log.SetAutoSave(true);
    Add40(log, 5, 5);
    EXPECT_EQ(log.Count(), 3);
    EXPECT_EQ(ReadBytes(file), Lines40(3, 5));
}

// The braces let the destructor run before the folder is checked, so it must write nothing either.
TEST_F(LogFileOnDisk, AutoSaveNeedsAFileNameAndNothingIsWrittenWithoutIt)
{
    {
        TLogFile log;
        log.SetAutoSave(true);
        EXPECT_FALSE(log.AutoSave());
        Add40(log, 0, 1);

        log.SetFileName(file);
        EXPECT_FALSE(log.AutoSave()) << "a file name does not switch saving on";
        Add40(log, 2, 2);
        // With saving off, Delete and Flush write nothing.
        log.Delete(0);
        log.Flush();

        log.SetAutoSave(true);
        EXPECT_TRUE(log.AutoSave());
        log.SetFileName(QString());
        EXPECT_FALSE(log.AutoSave()) << "no saving without a file name";
        Add40(log, 3, 3);
        EXPECT_EQ(log.Count(), 3);
    }
    // Hidden entries are included, so no lock file may exist either.
    EXPECT_TRUE(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST_F(LogFileOnDisk, FileEqualsTheRecordsAfterEveryChange)
{
    TLogFile log;
    log.SetSizeLimit(100);
    Open(log, file);
    struct Step
    {
        const char* what;
        std::function<void()> run;
    };
    int next = 0;
    const auto addNext = [&] {
        Add40(log, next, next);
        ++next;
    };
    const Step steps[] = {
        {"first add", addNext},
        {"second add", addNext},
        {"third add", addNext},
        {"add that drops the oldest", addNext},
        {"add that drops again", addNext},
        {"delete the oldest",
         [&] {
             log.Delete(0);
         }},
        {"delete the newest",
         [&] {
             log.Delete(log.Count() - 1);
         }},
        {"add after deleting", addNext},
        {"clear",
         [&] {
             log.Clear();
         }},
        {"add after clearing", addNext},
    };
    for (const Step& step : steps) {
        step.run();
        EXPECT_EQ(ReadBytes(file), MemoryBytes(log)) << step.what;
    }
    EXPECT_EQ(ReadBytes(file), Lines40(6, 6));
}

TEST_F(LogFileOnDisk, AddAppendsItsLineWhileNothingIsDropped)
{
    TLogFile log;
    log.SetSizeLimit(120);
    Open(log, file);
    Add40(log, 0, 0);
    const ino_t first = Inode(file);
    Add40(log, 1, 2);
    EXPECT_EQ(Inode(file), first) << "appended, not replaced";
    EXPECT_EQ(ReadBytes(file), Lines40(0, 2));

    Add40(log, 3, 3);
    EXPECT_NE(Inode(file), first) << "a drop outside a batch rewrites the file";
    EXPECT_EQ(ReadBytes(file), Lines40(1, 3));
}

// While inactive, nothing is stored or written, and the two records are not brought back when it
// is switched on again.
TEST_F(LogFileOnDisk, ActiveFalseNeitherStoresNorWrites)
{
    TLogFile log;
    Open(log, file);
    log.SetActive(false);
    Add40(log, 0, 1);
    EXPECT_EQ(log.Count(), 0);
    EXPECT_FALSE(QFileInfo::exists(file));

    log.SetActive(true);
    Add40(log, 2, 2);
    EXPECT_EQ(ReadBytes(file), Lines40(2, 2));
}

// After deleting index 1 of three, the count is 2, so 2 is already out of range. Bad indexes throw
// and change neither memory nor file. Clear leaves an empty file behind rather than removing it.
TEST_F(LogFileOnDisk, DeleteAndClearRewriteAndBadIndexesThrow)
{
    TLogFile log;
    Open(log, file);
    Add40(log, 0, 2);

    log.Delete(1);
    EXPECT_EQ(ReadBytes(file), Lines40(0, 0) + Lines40(2, 2));

    for (const int bad : {-1, 2, 1000}) {
        EXPECT_THROW(log.Delete(bad), std::out_of_range) << bad;
        EXPECT_THROW(log.Record(bad), std::out_of_range) << bad;
    }
    EXPECT_EQ(log.Count(), 2);
    EXPECT_EQ(ReadBytes(file), Lines40(0, 0) + Lines40(2, 2));

    log.Clear();
    EXPECT_EQ(log.Count(), 0);
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(ReadBytes(file), QByteArray());
}

// The junk line is skipped and "[d]e>" without a line end loads with an empty third field. The
// record added before is replaced, and the file's bytes stay untouched.
TEST_F(LogFileOnDisk, FileNameLoadsAnExistingFileWithoutWriting)
{
    const QByteArray bytes("junk line\r\n[a]b>c\r\n[d]e>");
    WriteBytes(file, bytes);
    TLogFile log;
    Add40(log, 0, 0);

    log.SetFileName(file);
    EXPECT_EQ(log.FileName(), file);
    EXPECT_EQ(Records(log), (std::vector<TLogRecord>{Rec("a", "b", "c"), Rec("d", "e", "")}));
    EXPECT_EQ(ReadBytes(file), bytes);
}

// A missing file replaces nothing and creates nothing.
TEST_F(LogFileOnDisk, FileNameOfAMissingFileKeepsTheRecords)
{
    TLogFile log;
    Add40(log, 0, 1);
    log.SetFileName(file);
    EXPECT_EQ(log.FileName(), file);
    EXPECT_EQ(MemoryBytes(log), Lines40(0, 1));
    EXPECT_FALSE(QFileInfo::exists(file));
}

// A folder at the path makes SetFileName throw a FileError naming the path, and the old name and
// records stay. Unlike SetFileName, LoadFromFile throws on a missing file, and it too leaves the
// count at 2.
TEST_F(LogFileOnDisk, FileNameThatCannotBeReadThrowsAndKeepsTheRecords)
{
    // A folder cannot be read as a file, for root too.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("pgm.log")));
    const QString before = Path("before.log");
    TLogFile log;
    log.SetFileName(before);
    Add40(log, 0, 1);

    const QString message = FileErrorOf([&] { log.SetFileName(file); });
    EXPECT_TRUE(message.contains(file)) << qPrintable(message);
    EXPECT_EQ(log.FileName(), before);
    EXPECT_EQ(MemoryBytes(log), Lines40(0, 1));

    const QString missing = Path("missing.log");
    EXPECT_TRUE(FileErrorOf([&] { log.LoadFromFile(missing); }).contains(missing));
    EXPECT_EQ(log.Count(), 2);
}

// Permission bits do not stop root, so the read runs as an unprivileged
// user; the folder lets that user make the lock file.
TEST_F(LogFileOnDisk, FileNameWithoutReadPermissionThrows)
{
    WriteBytes(file, Lines40(5, 5));
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::WriteOwner));
    // The folder is opened to everyone so the unprivileged user can make the lock file there.
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    const QString expected =
        pgm::platform::CannotOpenText(file, pgm::platform::SystemReason(EACCES));
    const int status = pgm::test::ExitStatusAsNobodyIn(QFile::encodeName(dir.path()), [&] {
        TLogFile log;
        Add40(log, 0, 0);
        QString error;
        try {
            log.SetFileName(file);
        } catch (const FileError& thrown) {
            error = thrown.Message();
        }
        // The error text must be exactly the open-failure text with the system's reason for
        // EACCES, and the record added before must remain.
        return error == expected && MemoryBytes(log) == Lines40(0, 0) ? 0 : 1;
    });
    EXPECT_EQ(status, 0) << "1: wrong result, 3/4: set-up failed";
}

// What is on disk may not end where our last line ended, or may be in another
// encoding, so after a load the first save must not append to it.
TEST_F(LogFileOnDisk, FirstSaveAfterALoadRewritesTheWholeFile)
{
    struct Case
    {
        const char* what;
        QByteArray bytes;
    };
    // Whatever the loaded bytes hold, the first save rewrites them as the parsed records: junk
    // dropped, a missing line end added, the UTF-16 form and the byte-order mark gone, and every
    // line ending in CR LF.
    const Case cases[] = {
        {"junk lines", "junk\r\n[a]b>c\r\nmore junk\r\n"},
        {"no line end after the last line", "[a]b>c"},
        {"UTF-16 LE", QByteArray("\xFF\xFE[\0a\0]\0b\0>\0c\0\r\0\n\0", 18)},
        {"UTF-8 byte-order mark and LF", "\xEF\xBB\xBF[a]b>c\n"},
    };
    for (const Case& c : cases) {
        WriteBytes(file, c.bytes);
        TLogFile log;
        Open(log, file);
        log.Add(QStringLiteral("n"), QStringLiteral("new"), QString());
        EXPECT_EQ(ReadBytes(file), QByteArray("[a]b>c\r\n[n]new>\r\n")) << c.what;
    }
}

TEST_F(LogFileOnDisk, FirstSaveAfterAutoSaveOrFileNameChangesRewritesTheWholeFile)
{
    TLogFile log;
    Open(log, file);
    Add40(log, 0, 0);

    // changes made while saving was off are not in the file
    log.SetAutoSave(false);
    Add40(log, 1, 1);
    log.Delete(0);
    // Record 0 was deleted while saving was off, so the rewrite holds only 1 and 2.
    log.SetAutoSave(true);
    Add40(log, 2, 2);
    EXPECT_EQ(ReadBytes(file), Lines40(1, 2));

    const QString other = Path("other.log");
    log.SetFileName(other);
    // The first save to a new name writes all records (1 to 3), not only the new one.
    Add40(log, 3, 3);
    EXPECT_EQ(ReadBytes(other), Lines40(1, 3));

    // a load replaces the records; the file still holds the old ones
    const QString loaded = Path("loaded.log");
    WriteBytes(loaded, Lines40(7, 7));
    log.LoadFromFile(loaded);
    Add40(log, 8, 8);
    // The add writes to the current file name, `other`, not to the loaded file; its content
    // becomes the loaded record 7 plus 8.
    EXPECT_EQ(ReadBytes(other), Lines40(7, 8));
}

TEST_F(LogFileOnDisk, NestedBatchesEndWithTheOuterOneAndFlushCatchesUp)
{
    TLogFile log;
    log.SetSizeLimit(400);
    Open(log, file);
    log.BeginBatch();
    log.BeginBatch();
    Add40(log, 0, 10);
    log.EndBatch();
    EXPECT_EQ(ReadBytes(file), Lines40(0, 10)) << "still inside the outer batch";

    log.Flush();
    EXPECT_EQ(ReadBytes(file), Lines40(1, 10));

    // Inside the batch, the add appends, so the file (1 to 11) is one line longer than memory (2
    // to 11) until the outer EndBatch rewrites it.
    Add40(log, 11, 11);
    EXPECT_EQ(ReadBytes(file), Lines40(1, 11));
    log.EndBatch();
    EXPECT_EQ(ReadBytes(file), Lines40(2, 11));

    log.EndBatch(); // one too many does no harm
    Add40(log, 12, 12);
    EXPECT_EQ(ReadBytes(file), Lines40(3, 12)) << "outside a batch every drop rewrites";
}

// `bad` lies under a regular file, so every write fails. Each case must throw a FileError that
// names the path and, judging by the length check, carries more text after the base message (the
// system's reason). The memory change stays: two records after Add, none after Delete or Clear,
// one otherwise.
TEST_F(LogFileOnDisk, WriteErrorsNameTheFileAndLeaveMemoryChanged)
{
    // A regular file where the folder should be fails for root too.
    const QString blocker = Path("plain");
    WriteBytes(blocker, "x");
    const QString bad = blocker + QStringLiteral("/pgm.log");
    struct Case
    {
        const char* what;
        std::function<void(TLogFile&)> run;
        int countAfter;
    };
    const Case cases[] = {
        {"Add", [](TLogFile& log) { Add40(log, 1, 1); }, 2},
        {"Delete", [](TLogFile& log) { log.Delete(0); }, 0},
        {"Clear", [](TLogFile& log) { log.Clear(); }, 0},
        {"SaveToFile", [&](TLogFile& log) { log.SaveToFile(bad); }, 1},
        {"Flush", [](TLogFile& log) { log.Flush(); }, 1},
        {"EndBatch",
         [](TLogFile& log) {
             log.BeginBatch();
             log.EndBatch();
         },
         1},
    };
    for (const Case& c : cases) {
        TLogFile log;
        Add40(log, 0, 0);
        Open(log, bad);
        const QString message = FileErrorOf([&] { c.run(log); });
        EXPECT_TRUE(message.contains(bad)) << c.what << ": " << qPrintable(message);
        EXPECT_GT(message.size(),
                  QStringLiteral("Datei \"\" kann nicht erstellt werden. ").size() + bad.size())
            << c.what << ": the system's reason is missing";
        EXPECT_EQ(log.Count(), c.countAfter) << c.what;
    }
}

// Records 0 and 1 stay in memory after their failed saves; once the folder exists, the next save
// writes all three.
TEST_F(LogFileOnDisk, RecordsOfFailedSavesAreWrittenByTheNextSuccessfulOne)
{
    const QString folder = Path("logs");
    const QString path = folder + QStringLiteral("/pgm.log");
    WriteBytes(folder, "not a folder");
    TLogFile log;
    Open(log, path);
    EXPECT_THROW(Add40(log, 0, 0), FileError);
    EXPECT_THROW(Add40(log, 1, 1), FileError);

    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("logs")));
    Add40(log, 2, 2);
    EXPECT_EQ(ReadBytes(path), Lines40(0, 2));
}

// An append that fails may leave the file without the line, or with part of
// it, so the next save must write the whole file again.
TEST_F(LogFileOnDisk, FailedAppendMakesTheNextSaveAWholeRewrite)
{
    TLogFile log;
    Open(log, file);
    Add40(log, 0, 0);
    ASSERT_EQ(ReadBytes(file), Lines40(0, 0));

    // An append to a folder fails for root too.
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("pgm.log")));
    // The record stays in memory although the append failed.
    EXPECT_TRUE(FileErrorOf([&] { Add40(log, 1, 1); }).contains(file));
    EXPECT_EQ(log.Count(), 2);

    ASSERT_TRUE(QDir(dir.path()).rmdir(QStringLiteral("pgm.log")));
    Add40(log, 2, 2);
    // Record 0 was already on disk, but the save rewrites the whole file, giving exactly 0 to 2.
    EXPECT_EQ(ReadBytes(file), Lines40(0, 2));
}

TEST_F(LogFileOnDisk, DestructorBringsTheFileInLineWithMemory)
{
    QByteArray expected;
    {
        TLogFile log;
        log.SetSizeLimit(400);
        Open(log, file);
        log.BeginBatch();
        Add40(log, 0, 10);
        ASSERT_EQ(ReadBytes(file), Lines40(0, 10));
        expected = MemoryBytes(log);
    }
    EXPECT_EQ(expected, Lines40(1, 10));
    EXPECT_EQ(ReadBytes(file), expected);
}

// The failed add leaves a save pending, and the destructor's attempt fails as well. It must not
// throw; its message reaches the handler exactly once and names the path.
TEST_F(LogFileOnDisk, DestructorHandsAFailedLastSaveToItsHandler)
{
    const QString folder = Path("logs");
    const QString path = folder + QStringLiteral("/pgm.log");
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("logs")));
    QStringList reported;
    {
        TLogFile log;
        log.DestroyErrorHandler = [&](const QString& message) {
            reported << message;
        };
        Open(log, path);
        Add40(log, 0, 0);
        ASSERT_TRUE(QDir(folder).removeRecursively());
        WriteBytes(folder, "not a folder");
        EXPECT_THROW(Add40(log, 1, 1), FileError);
    }
    ASSERT_EQ(reported.size(), 1);
    EXPECT_TRUE(reported[0].contains(path)) << qPrintable(reported[0]);
}

} // namespace
