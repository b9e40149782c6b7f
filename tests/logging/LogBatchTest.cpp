// Many records in a row at the size bound (a cleaning run): the file grows to
// at most twice the bound between whole rewrites, only the last write is
// waited for on the disk, no record is lost on the way or by a crash, and
// the file equals the records when the batch ends.
#include "tests/logging/LogTestSupport.h"

#include "platform/Result.h"
#include "tests/support/TempTree.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileDevice>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace pgm::logging;
using namespace pgm::logging::test;

class LogBatch : public testing::Test
{
protected:
    void Open(TLogFile& log, std::uint32_t limit) const
    {
        log.SetSizeLimit(limit);
        log.SetFileName(file);
        log.SetAutoSave(true);
        ASSERT_TRUE(log.AutoSave());
    }

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("pgm.log"));
};

// Lines of different lengths, from 30 to about 170 bytes.
TLogRecord Varied(int i)
{
    return {QStringLiteral("%1").arg(i), QStringLiteral(" File successfully deleted "),
            QStringLiteral(" /tmp/") + QString(i * 37 % 140, u'x')};
}

// `file` is the end of `all` and starts at one of its line starts: it holds
// only whole lines, in the order they were added, the newest last.
void ExpectEndOf(const QByteArray& all, const QByteArray& file)
{
    ASSERT_TRUE(all.endsWith(file)) << "a line is lost, torn or out of order";
    const qsizetype start = all.size() - file.size();
    EXPECT_TRUE(start == 0 || all[start - 1] == '\n') << "the file starts inside a line";
}

TEST_F(LogBatch, FileGrowsToTwiceTheBoundThenOneRewriteThatIsNotSynced)
{
    TLogFile log;
    Open(log, 400); // ten lines; a reader takes 800 bytes whole
    Add40(log, 0, 0);
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadGroup));
    const TLogFile::TWriteCounts start = log.WriteCounts();

    log.BeginBatch();
    Add40(log, 1, 19);
    EXPECT_EQ(log.Count(), 10);
    EXPECT_EQ(ReadBytes(file), Lines40(0, 19)) << "800 bytes: the dropped lines stay";
    EXPECT_EQ(log.WriteCounts().wholeWrites, start.wholeWrites) << "appended only";
    const ino_t appendedTo = Inode(file);

    Add40(log, 20, 20);
    EXPECT_EQ(ReadBytes(file), Lines40(11, 20)) << "840 bytes would pass twice the bound";
    EXPECT_NE(Inode(file), appendedTo);
    EXPECT_EQ(log.WriteCounts().wholeWrites, start.wholeWrites + 1);
    EXPECT_EQ(log.WriteCounts().syncs, start.syncs) << "the end of the batch replaces it";
    EXPECT_EQ(QFile::permissions(file), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ReadGroup | QFileDevice::ReadUser |
                                            QFileDevice::WriteUser)
        << "the new file keeps the old one's permissions";

    Add40(log, 21, 21);
    EXPECT_EQ(ReadBytes(file), Lines40(11, 21));

    log.EndBatch();
    EXPECT_EQ(ReadBytes(file), Lines40(12, 21));
    EXPECT_EQ(ReadBytes(file), MemoryBytes(log));
    EXPECT_EQ(log.WriteCounts().wholeWrites, start.wholeWrites + 2);
    EXPECT_EQ(log.WriteCounts().syncs, start.syncs + 1);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList({QStringLiteral("pgm.log"), QStringLiteral("pgm.log.lock")}))
        << "no temporary file is left";
}

// When the last write of a batch was a whole rewrite and nothing was dropped
// since, the end waits for that file on the disk instead of writing it again.
TEST_F(LogBatch, EndWithNothingDroppedSinceTheRewriteOnlySyncs)
{
    const struct
    {
        const char* what;
        std::function<void(TLogFile&)> end;
    } cases[] = {
        {"EndBatch",
         [](TLogFile& log) {
             log.EndBatch();
         }},
        {"Flush inside the batch",
         [](TLogFile& log) {
             log.Flush();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(!QFile::exists(file) || QFile::remove(file));
        TLogFile log;
        Open(log, 400);
        Add40(log, 0, 0);
        log.BeginBatch();
        Add40(log, 1, 20); // the last add rewrote the file, unsynced
        ASSERT_EQ(ReadBytes(file), Lines40(11, 20));
        const TLogFile::TWriteCounts before = log.WriteCounts();
        const ino_t inode = Inode(file);

        c.end(log);
        EXPECT_EQ(ReadBytes(file), Lines40(11, 20));
        EXPECT_EQ(Inode(file), inode) << "not written again";
        EXPECT_EQ(log.WriteCounts().wholeWrites, before.wholeWrites);
        EXPECT_EQ(log.WriteCounts().syncs, before.syncs + 1);

        log.Flush();
        EXPECT_EQ(log.WriteCounts().syncs, before.syncs + 1) << "synced already";
    }
}

struct ManyCase
{
    const char* what;
    std::uint32_t limit;
    int records;
};

// After every add of a batch the file holds every kept record, whole and in
// order, after at most the lines dropped since the last rewrite; it never
// outgrows twice the bound (or the one record that alone is longer); the
// batch's end leaves the file equal to the records, synced once.
TEST_F(LogBatch, FileStaysWithinTwiceTheBoundAndLosesNothing)
{
    const ManyCase cases[] = {
        {"no bound", 0, 300},
        {"bound of many lines", 3000, 1500},
        {"bound of about ten lines", 1000, 800},
        {"bound shorter than most lines", 60, 300},
    };
    for (const ManyCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(!QFile::exists(file) || QFile::remove(file));
        TLogFile log;
        Open(log, c.limit);
        log.BeginBatch();
        QByteArray all;
        qsizetype largest = 0;
        qsizetype longestLine = 0;
        for (int i = 0; i < c.records; ++i) {
            const TLogRecord r = Varied(i);
            AddAll(log, {r});
            all += r.AsLine().toUtf8();
            longestLine = std::max(longestLine, r.AsLine().toUtf8().size());
            const QByteArray bytes = ReadBytes(file);
            const QByteArray memory = MemoryBytes(log);
            ASSERT_TRUE(bytes.endsWith(memory)) << "after record " << i;
            ExpectEndOf(all, bytes);
            largest = std::max(largest, bytes.size());
            if (c.limit > 0) {
                ASSERT_LE(bytes.size(), std::max<qsizetype>(2 * c.limit, memory.size()))
                    << "after record " << i;
            }
        }
        log.EndBatch();
        EXPECT_EQ(ReadBytes(file), MemoryBytes(log));
        if (c.limit == 0) {
            EXPECT_EQ(ReadBytes(file), all);
            EXPECT_EQ(log.WriteCounts().wholeWrites, 1) << "the first write only";
        } else {
            EXPECT_GT(largest, 3 * c.limit / 2) << "the file grew past the bound";
            // between two rewrites come the bound's worth of lines, less
            // one line at most, unless one record alone outgrows the bound
            if (c.limit > 2 * longestLine) {
                EXPECT_LE(log.WriteCounts().wholeWrites, all.size() / (c.limit - longestLine) + 2);
            }
        }
        EXPECT_LE(log.WriteCounts().syncs, 1);
    }
}

// A program that ends in the middle of a run without its end (killed, or a
// crash) leaves a file of whole lines, at most twice the bound, that holds
// every record added up to then; the next start reads it and the next add
// brings it back to the bound.
TEST_F(LogBatch, EndWithoutTheBatchEndLeavesEveryRecordAndTheNextStartTrims)
{
    constexpr std::uint32_t kLimit = 2000;
    constexpr int kRecords = 700;
    QByteArray all;
    for (int i = 0; i < kRecords; ++i)
        all += Varied(i).AsLine().toUtf8();

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int status = 0;
        try {
            auto* log = new TLogFile; // never destroyed: no last save
            Open(*log, kLimit);
            log->BeginBatch();
            for (int i = 0; i < kRecords; ++i)
                AddAll(*log, {Varied(i)});
        } catch (...) {
            status = 3;
        }
        _exit(status);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;

    const QByteArray left = ReadBytes(file);
    ExpectEndOf(all, left);
    EXPECT_LE(left.size(), 2 * kLimit);
    EXPECT_GE(left.size(), kLimit) << "the bound's records at least";

    TLogFile next;
    Open(next, kLimit);
    EXPECT_EQ(MemoryBytes(next), left) << "read whole";
    AddAll(next, {Varied(kRecords)});
    const QByteArray trimmed = ReadBytes(file);
    EXPECT_EQ(trimmed, MemoryBytes(next));
    EXPECT_LT(trimmed.size(), kLimit + 200);
    ExpectEndOf(all + Varied(kRecords).AsLine().toUtf8(), trimmed);
}

// The lock file is kept open; when it is removed meanwhile, the next write
// locks a new one, which other writers open too, and not the removed one.
TEST_F(LogBatch, RemovedLockFileIsMadeAgain)
{
    const QString lockFile = file + QStringLiteral(".lock");
    TLogFile log;
    Open(log, 0);
    log.BeginBatch();
    Add40(log, 0, 0);
    ASSERT_TRUE(QFile::exists(lockFile));
    ASSERT_TRUE(QFile::remove(lockFile));
    Add40(log, 1, 1);
    EXPECT_TRUE(QFile::exists(lockFile));
    EXPECT_EQ(ReadBytes(file), Lines40(0, 1));
}

// The log stays open between appends; a log made read-only meanwhile must
// still refuse the next record, as a file opened anew would. Permission bits
// do not stop root, so the log is written by a child that has dropped to an
// unprivileged user, in a folder of its own.
TEST_F(LogBatch, LogMadeReadOnlyRefusesTheNextAppend)
{
    const QByteArray folder = QFile::encodeName(dir.path());
    if (geteuid() == 0) {
        ASSERT_EQ(chown(folder.constData(), 65534, 65534), 0);
    }
    const int status = pgm::test::ExitStatusAsNobodyIn(folder, [] {
        const QString name = QStringLiteral("pgm.log");
        try {
            TLogFile log;
            log.SetSizeLimit(0);
            log.SetFileName(name);
            log.SetAutoSave(true);
            log.BeginBatch();
            Add40(log, 0, 1); // the first writes the file, the second appends
            if (!QFile::setPermissions(name, QFileDevice::ReadOwner))
                return 10;
            try {
                Add40(log, 2, 2);
                return 11; // written through the open file
            } catch (const pgm::platform::FileError&) {
            }
            if (ReadBytes(name) != Lines40(0, 1))
                return 12;
            if (!QFile::setPermissions(name, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
                return 10;
            log.EndBatch();
        } catch (...) {
            return 13;
        }
        return ReadBytes(name) == Lines40(0, 2) ? 0 : 14;
    });
    EXPECT_EQ(status, 0) << "11: the read-only log took the record, 12: the file changed, "
                            "14: the refused record was not written later; "
                            "3/4/10/13/-1: set-up failed";
    EXPECT_EQ(ReadBytes(file), Lines40(0, 2));
}

// A buffering batch writes its records in pieces: the file is always whole
// lines in order, all but the newest few records, never more than a piece
// behind; the end of the batch writes the rest.
TEST_F(LogBatch, BufferedBatchWritesInPiecesAndLosesNothing)
{
    const ManyCase cases[] = {
        {"no bound", 0, 1000},
        {"bound of many lines", 30000, 1500},
        {"bound of about ten lines", 1000, 800},
    };
    for (const ManyCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(!QFile::exists(file) || QFile::remove(file));
        TLogFile log;
        Open(log, c.limit);
        log.SetBufferedBatches(true);
        Add40(log, 0, 0); // outside the batch: at once
        ASSERT_EQ(ReadBytes(file), Lines40(0, 0));
        log.BeginBatch();
        QElapsedTimer clock; // a slow machine also writes a piece per age
        clock.start();
        QByteArray all = Lines40(0, 0);
        std::vector<qsizetype> ends; // where each record's line ends in `all`
        ends.push_back(all.size());
        for (int i = 0; i < c.records; ++i) {
            const TLogRecord r = Varied(i);
            AddAll(log, {r});
            all += r.AsLine().toUtf8();
            ends.push_back(all.size());
            // The file is whole lines in order up to a record's end, at
            // most a piece before the newest record.
            const QByteArray bytes = ReadBytes(file);
            bool found = false;
            for (std::size_t back = 0; back < TLogFile::kBufferedRecords && back < ends.size();
                 ++back)
                found = found || all.left(ends[ends.size() - 1 - back]).endsWith(bytes);
            ASSERT_TRUE(found) << "after record " << i;
            if (c.limit == 0) {
                ASSERT_TRUE(all.startsWith(bytes)) << "after record " << i;
            }
        }
        EXPECT_LE(log.WriteCounts().appends + log.WriteCounts().wholeWrites,
                  c.records / static_cast<int>(TLogFile::kBufferedRecords) + 2 +
                      static_cast<int>(clock.elapsed() / TLogFile::kBufferedAgeMs) +
                      (c.limit > 0 ? static_cast<int>(all.size() / c.limit) : 0))
            << "one write per piece, not per record";
        log.EndBatch();
        EXPECT_EQ(ReadBytes(file), MemoryBytes(log));
        if (c.limit == 0) {
            EXPECT_EQ(ReadBytes(file), all);
        }
        Add40(log, 1, 1);
        EXPECT_EQ(ReadBytes(file), MemoryBytes(log)) << "after the batch every add is written";
    }
}

// A record does not wait in memory for longer than the piece's age, and
// another writer's records between two of ours are kept, as are ours.
TEST_F(LogBatch, BufferedBatchWritesAfterItsAgeAndMergesOtherWriters)
{
    TLogFile log;
    Open(log, 0);
    log.SetBufferedBatches(true);
    Add40(log, 0, 0);
    log.BeginBatch();
    Add40(log, 1, 2);
    EXPECT_EQ(ReadBytes(file), Lines40(0, 0)) << "kept for the next piece";

    TLogFile other;
    Open(other, 0);
    Add40(other, 50, 50);
    ASSERT_EQ(ReadBytes(file), Lines40(0, 0) + Lines40(50, 50));

    usleep(static_cast<useconds_t>(TLogFile::kBufferedAgeMs + 50) * 1000);
    Add40(log, 3, 3);
    EXPECT_EQ(ReadBytes(file), Lines40(0, 0) + Lines40(50, 50) + Lines40(1, 3))
        << "the other writer's record and all of ours";
    Add40(log, 4, 4);
    log.EndBatch();
    EXPECT_EQ(ReadBytes(file), Lines40(0, 0) + Lines40(50, 50) + Lines40(1, 4));
    EXPECT_EQ(ReadBytes(file), MemoryBytes(log));
}

// Killed in a buffering batch: the file is whole lines, the oldest records
// in order, and lacks at most one piece.
TEST_F(LogBatch, BufferedBatchEndedByACrashLosesAtMostOnePiece)
{
    constexpr int kRecords = 1000;
    QByteArray all;
    for (int i = 0; i < kRecords; ++i)
        all += Varied(i).AsLine().toUtf8();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int status = 0;
        try {
            auto* log = new TLogFile; // never destroyed: no last save
            Open(*log, 0);
            log->SetBufferedBatches(true);
            log->BeginBatch();
            for (int i = 0; i < kRecords; ++i)
                AddAll(*log, {Varied(i)});
        } catch (...) {
            status = 3;
        }
        _exit(status);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    const QByteArray left = ReadBytes(file);
    ASSERT_TRUE(all.startsWith(left)) << "a line is lost, torn or out of order";
    EXPECT_TRUE(left.endsWith('\n'));
    QByteArray lost = all.mid(left.size());
    EXPECT_LT(lost.count('\n'), static_cast<qsizetype>(TLogFile::kBufferedRecords));
}

} // namespace
