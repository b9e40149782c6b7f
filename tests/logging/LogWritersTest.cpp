// More than one writer on one log file: what another writer appended or
// rewrote is never lost by our own writes, in one process and across two.
#include "tests/logging/LogTestSupport.h"

#include "platform/Result.h"

#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace pgm::logging;
using namespace pgm::logging::test;

TLogRecord Numbered(char writer, int i)
{
    return {QStringLiteral("%1%2").arg(QLatin1Char(writer)).arg(i, 4, 10, QLatin1Char('0')),
            QStringLiteral(" removed "), QStringLiteral(" /tmp/f%1").arg(i)};
}

QByteArray LineOf(const TLogRecord& record)
{
    return record.AsLine().toUtf8();
}

// Filler lines of 40 bytes that the size bound drops while the writers add.
QByteArray Fillers(int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += LineOf({QStringLiteral("f%1").arg(i, 4, 10, QLatin1Char('0')),
                       QStringLiteral("old").leftJustified(31, u'.'), QString()});
    return out;
}

void Open(TLogFile& log, const QString& path, std::uint32_t limit)
{
    log.SetSizeLimit(limit);
    log.SetFileName(path);
    log.SetAutoSave(true);
}

// The records of the file, read without any bound.
std::vector<TLogRecord> FileRecords(const QString& path)
{
    TLogFile reader;
    reader.SetFileName(path);
    return Records(reader);
}

// Every line of the file has the record format, and the fillers that are
// left are the newest ones, in order, before everything else.
void ExpectWellFormed(const QString& path, int fillers)
{
    const QByteArray bytes = ReadBytes(path);
    QByteArray again;
    const std::vector<TLogRecord> records = FileRecords(path);
    for (const TLogRecord& r : records)
        again += LineOf(r);
    EXPECT_EQ(bytes, again) << "a line is torn or not in the record format";
    int kept = 0;
    while (kept < static_cast<int>(records.size()) && records[kept].TimeStamp.startsWith(u'f'))
        ++kept;
    for (int i = 0; i < kept; ++i)
        EXPECT_EQ(records[i].TimeStamp.mid(1).toInt(), fillers - kept + i);
}

// The records one writer added, in file order; each must appear once.
std::vector<int> NumbersOf(const std::vector<TLogRecord>& records, char writer)
{
    std::vector<int> out;
    for (const TLogRecord& r : records)
        if (r.TimeStamp.startsWith(QLatin1Char(writer)))
            out.push_back(r.TimeStamp.mid(1).toInt());
    return out;
}

std::vector<int> Range(int count)
{
    std::vector<int> out;
    for (int i = 0; i < count; ++i)
        out.push_back(i);
    return out;
}

struct InterleaveCase
{
    const char* what;
    std::uint32_t limit; // 0, or enough for every writer's record but not the fillers
    bool batchA;
    bool batchB;
};

// Two objects on one file, taking turns: the file ends with every record of
// both in the order they were added.
TEST(LogTwoWriters, InterleavedInOneProcess)
{
    const InterleaveCase cases[] = {
        {"no bound: appends only", 0, false, false},
        {"bound: every add drops and rewrites", 4000, false, false},
        {"bound, one writer in a batch", 4000, true, false},
        {"bound, both in batches", 4000, true, true},
    };
    constexpr int kFillers = 150;
    constexpr int kEach = 60;
    for (const InterleaveCase& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("pgm.log"));
        WriteBytes(path, Fillers(kFillers));
        std::vector<TLogRecord> expected;
        {
            TLogFile a;
            TLogFile b;
            Open(a, path, c.limit);
            Open(b, path, c.limit);
            if (c.batchA)
                a.BeginBatch();
            if (c.batchB)
                b.BeginBatch();
            for (int i = 0; i < kEach; ++i) {
                for (const auto& [log, writer] : {std::pair{&a, 'a'}, std::pair{&b, 'b'}}) {
                    const TLogRecord r = Numbered(writer, i);
                    log->Add(r.TimeStamp, r.Title, r.Description);
                    expected.push_back(r);
                }
            }
            if (c.batchA)
                a.EndBatch();
            if (c.batchB)
                b.EndBatch();
        }
        std::vector<TLogRecord> records = FileRecords(path);
        std::erase_if(records, [](const TLogRecord& r) { return r.TimeStamp.startsWith(u'f'); });
        EXPECT_EQ(records, expected);
        ExpectWellFormed(path, kFillers);
        if (c.limit > 0) {
            EXPECT_LT(ReadBytes(path).size(), c.limit + 40) << "the bound holds for the merge";
        }
    }
}

// A child process adds record after record (each add dropping fillers and
// rewriting the file) while this one adds in batches.
TEST(LogTwoWriters, ConcurrentProcesses)
{
    constexpr int kFillers = 1000; // 40,000 bytes
    constexpr int kEach = 500;     // about 14,000 bytes per writer
    constexpr std::uint32_t kLimit = 32000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pgm.log"));
    WriteBytes(path, Fillers(kFillers));

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int status = 0;
        try {
            TLogFile log;
            Open(log, path, kLimit);
            for (int i = 0; i < kEach; ++i) {
                const TLogRecord r = Numbered('c', i);
                log.Add(r.TimeStamp, r.Title, r.Description);
            }
        } catch (...) {
            status = 3;
        }
        _exit(status); // no test teardown in the child
    }
    {
        TLogFile log;
        Open(log, path, kLimit);
        for (int i = 0; i < kEach; ++i) {
            if (i % 25 == 0)
                log.BeginBatch();
            const TLogRecord r = Numbered('p', i);
            log.Add(r.TimeStamp, r.Title, r.Description);
            if (i % 25 == 24)
                log.EndBatch();
        }
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;

    const std::vector<TLogRecord> records = FileRecords(path);
    EXPECT_EQ(NumbersOf(records, 'c'), Range(kEach)) << "every child record, once, in order";
    EXPECT_EQ(NumbersOf(records, 'p'), Range(kEach)) << "every parent record, once, in order";
    ExpectWellFormed(path, kFillers);
    EXPECT_LT(ReadBytes(path).size(), kLimit + 40);
}

// What another writer did to the file between two of our adds, and what the
// file and our records are after the second add.
struct ForeignCase
{
    const char* what;
    std::function<void(const QString&)> change;
    QByteArray fileAfter;
    bool appended; // the second add appended (the file was not replaced)
};

TEST(LogTwoWriters, NextAddAccountsForWhatAnotherWriterDid)
{
    const QByteArray mine0 = LineOf(Numbered('a', 0));
    const QByteArray mine1 = LineOf(Numbered('a', 1));
    const QByteArray theirs = LineOf(Numbered('x', 7));
    const auto append = [](const QByteArray& bytes) {
        return [bytes](const QString& path) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::Append));
            file.write(bytes);
        };
    };
    const auto replace = [](const QByteArray& bytes) {
        return [bytes](const QString& path) {
            const QString other = path + QStringLiteral(".new");
            WriteBytes(other, bytes);
            ASSERT_TRUE(QFile::remove(path));
            ASSERT_TRUE(QFile::rename(other, path));
        };
    };
    const ForeignCase cases[] = {
        {"appended a line", append(theirs), mine0 + theirs + mine1, true},
        {"replaced the file, keeping ours", replace(mine0 + theirs), mine0 + theirs + mine1, false},
        {"replaced the file, dropping ours", replace(theirs), theirs + mine1, false},
        {"emptied the file in place", [](const QString& path) { WriteBytes(path, ""); }, mine1,
         false},
        {"wrote other bytes of the same length in place",
         [&](const QString& path) {
             // a later tick of the file clock, as for any writer but a
             // near-simultaneous one
             QThread::msleep(30);
             WriteBytes(path, LineOf(Numbered('b', 0)));
         },
         LineOf(Numbered('b', 0)) + mine1, false},
        {"deleted the file", [](const QString& path) { ASSERT_TRUE(QFile::remove(path)); },
         mine0 + mine1, false},
        {"appended a torn line", append("[x9] torn"), mine0 + "[x9] torn>\r\n" + mine1, false},
    };
    for (const ForeignCase& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("pgm.log"));
        TLogFile log;
        Open(log, path, 0);
        AddAll(log, {Numbered('a', 0)});
        c.change(path);
        const ino_t before = Inode(path);
        AddAll(log, {Numbered('a', 1)});
        EXPECT_EQ(ReadBytes(path), c.fileAfter);
        EXPECT_EQ(MemoryBytes(log), c.fileAfter) << "the records match the file";
        if (c.appended) {
            EXPECT_EQ(Inode(path), before) << "an append only appends";
        }
    }
}

// Another writer's line appended after ours survives our end, and a file
// that holds every record is not written again.
TEST(LogTwoWriters, DestructorWritesOnlyWhatTheFileLacks)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pgm.log"));
    const QByteArray ours = LineOf(Numbered('a', 0)) + LineOf(Numbered('a', 1));
    const QByteArray theirs = LineOf(Numbered('x', 0));
    ino_t inode = 0;
    {
        TLogFile log;
        Open(log, path, 0);
        AddAll(log, {Numbered('a', 0), Numbered('a', 1)});
        inode = Inode(path);
        QFile other(path);
        ASSERT_TRUE(other.open(QIODevice::Append));
        other.write(theirs);
    }
    EXPECT_EQ(ReadBytes(path), ours + theirs);
    EXPECT_EQ(Inode(path), inode);
}

// Delete and Clear after another writer appended: the index means the record
// the caller saw, and Clear empties the file.
TEST(LogTwoWriters, DeleteAndClearAfterAnotherWriterAppended)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pgm.log"));
    TLogFile log;
    Open(log, path, 0);
    AddAll(log, {Numbered('a', 0), Numbered('a', 1)});
    {
        TLogFile other;
        Open(other, path, 0);
        AddAll(other, {Numbered('x', 0)});
    }
    log.Delete(1);
    EXPECT_EQ(ReadBytes(path), LineOf(Numbered('a', 0)) + LineOf(Numbered('x', 0)));
    EXPECT_EQ(MemoryBytes(log), ReadBytes(path));

    log.Clear();
    EXPECT_EQ(ReadBytes(path), QByteArray());
}

} // namespace
