// Reading a log takes a bounded piece of its end, whatever the file's size,
// and a log that cannot be read leaves the object usable.
#include "tests/logging/LogTestSupport.h"

#include "logging/LogFileAccess.h"
#include "platform/Result.h"

#include <QDir>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace pgm::logging;
using namespace pgm::logging::test;
using pgm::platform::FileError;

// Line `i` of `length` bytes: "[nnnnnnn]" + dots + ">\r\n".
QByteArray Line(int i, int length)
{
    QByteArray line = "[" + QByteArray::number(i).rightJustified(7, '0') + "]";
    line += QByteArray(length - static_cast<int>(line.size()) - 3, '.');
    return line + ">\r\n";
}

// `gap` bytes of zeros (a hole: it costs no disk), then a line end, then
// `count` lines of `length` bytes.
void WriteLog(const QString& path, std::int64_t gap, int count, int length)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_TRUE(file.resize(gap));
    ASSERT_TRUE(file.seek(gap));
    QByteArray lines = "\r\n";
    for (int i = 0; i < count; ++i)
        lines += Line(i, length);
    ASSERT_EQ(file.write(lines), lines.size());
}

struct BoundCase
{
    const char* what;
    std::int64_t gap;
    int count;
    int length;
    std::uint32_t limit;
    int loaded; // the newest `loaded` lines
};

TEST(LogReadBound, LoadsOnlyTheNewestLinesOfAHugeFile)
{
    constexpr std::int64_t kGiB = std::int64_t{1} << 30;
    const BoundCase cases[] = {
        {"window of exactly 20 lines", kGiB, 100, 40, 400, 20},
        {"window starting inside a line leaves it out", kGiB, 100, 40, 410, 20},
        {"window starting at the LF of a CR LF", kGiB, 100, 39, 371, 19},
        {"a file within the window is read whole", 0, 10, 40, 400, 10},
        // no bound: the cap, 16 MiB, holds 419,430 lines of 40 bytes and part of one
        {"no bound reads the cap", 0, 450000, 40, 0, 419430},
    };
    for (const BoundCase& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("pgm.log"));
        WriteLog(path, c.gap, c.count, c.length);
        TLogFile log;
        log.SetSizeLimit(c.limit);
        log.SetFileName(path);
        ASSERT_EQ(log.Count(), c.loaded);
        EXPECT_EQ(log.Record(0).TimeStamp.toInt(), c.count - c.loaded);
        EXPECT_EQ(log.Record(c.loaded - 1).TimeStamp.toInt(), c.count - 1);
    }
}

TEST(LogReadBound, NextSaveRewritesTheFileFromWhatWasRead)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pgm.log"));
    WriteLog(path, std::int64_t{1} << 30, 100, 40);
    TLogFile log;
    log.SetSizeLimit(400);
    log.SetFileName(path);
    log.SetAutoSave(true);
    log.Add(QStringLiteral("0000100"), QString(32, u'.'), QString());
    EXPECT_EQ(log.Count(), 10);
    EXPECT_EQ(ReadBytes(path), MemoryBytes(log));
}

// A UTF-16 file that is cut is still read as UTF-16.
TEST(LogReadBound, CutUtf16FileKeepsItsEncoding)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pgm.log"));
    QString text;
    for (int i = 0; i < 100; ++i)
        text += QStringLiteral("[%1]Grüße>\r\n").arg(i, 3, 10, QLatin1Char('0'));
    QByteArray bytes("\xFF\xFE", 2);
    for (const QChar ch : text) {
        bytes += static_cast<char>(ch.unicode() & 0xFF);
        bytes += static_cast<char>(ch.unicode() >> 8);
    }
    WriteBytes(path, bytes); // 2 + 100 x 26 bytes
    TLogFile log;
    log.SetSizeLimit(150); // 300 bytes: eleven lines and part of one
    log.SetFileName(path);
    ASSERT_EQ(log.Count(), 11);
    EXPECT_EQ(log.Record(0), Rec("089", "Grüße", ""));
    EXPECT_EQ(log.Record(10), Rec("099", "Grüße", ""));
}

TEST(LogReadBound, ReadBoundFollowsTheSizeLimit)
{
    EXPECT_EQ(LogReadBound(1000000), 2000000);
    EXPECT_EQ(LogReadBound(0), kLogReadCap);
    EXPECT_EQ(LogReadBound(0xFFFFFFFFu), kLogReadCap);
}

// The log at start-up is a folder, a FIFO or unreadable: SetFileName throws,
// the object keeps logging in memory, and a later file name works.
TEST(LogUnreadableAtStart, ThrowsLeavesAClearStateAndRecovers)
{
    struct Case
    {
        const char* what;
        std::function<bool(const QString&)> make;
    };
    const Case cases[] = {
        {"folder",
         [](const QString& p) {
             return QDir().mkdir(p);
         }},
        {"FIFO",
         [](const QString& p) {
             return mkfifo(QFile::encodeName(p).constData(), 0600) == 0;
         }},
        {"no read permission",
         [](const QString& p) {
             WriteBytes(p, "[a]b>\r\n");
             return QFile::setPermissions(p, QFileDevice::WriteOwner);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (QByteArray(c.what) == "no read permission" && geteuid() == 0)
            continue; // permission bits do not stop root
        QTemporaryDir dir;
        const QString bad = dir.filePath(QStringLiteral("pgm.log"));
        ASSERT_TRUE(c.make(bad));
        TLogFile log;
        log.SetSizeLimit(1000000);
        EXPECT_THROW(log.SetFileName(bad), FileError);
        EXPECT_TRUE(log.FileName().isEmpty());
        log.SetAutoSave(true);
        EXPECT_FALSE(log.AutoSave());
        AddAll(log, {Rec("1", " Purgomat started ", "")});
        EXPECT_EQ(log.Count(), 1);

        const QString good = dir.filePath(QStringLiteral("later.log"));
        log.SetFileName(good);
        log.SetAutoSave(true);
        AddAll(log, {Rec("2", " later ", "")});
        EXPECT_EQ(ReadBytes(good), QByteArray("[1] Purgomat started >\r\n[2] later >\r\n"));
    }
}

} // namespace
