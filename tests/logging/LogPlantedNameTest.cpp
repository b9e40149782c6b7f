// What someone may plant at the log's names: a link at pgm.log is never
// written through, whichever write meets it, and something at pgm.log.lock
// that is no usable lock file is reported instead of writing unlocked.
#include "tests/logging/LogTestSupport.h"

#include "platform/Result.h"

#include <QDir>
#include <QTemporaryDir>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace pgm::logging;
using namespace pgm::logging::test;
using pgm::platform::FileError;

class LogPlantedName : public testing::Test
{
protected:
    void Open(TLogFile& log, std::uint32_t limit) const
    {
        log.SetSizeLimit(limit);
        log.SetFileName(file);
        log.SetAutoSave(true);
        ASSERT_TRUE(log.AutoSave());
    }

    // A link at `at` to `to`, in place of whatever was there.
    static void PlantLink(const QString& at, const QString& to)
    {
        QFile::remove(at);
        ASSERT_EQ(symlink(QFile::encodeName(to).constData(), QFile::encodeName(at).constData()), 0);
    }

    static bool IsLink(const QString& path)
    {
        struct stat st;
        return lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
    }

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("pgm.log"));
    const QString target = dir.filePath(QStringLiteral("elsewhere"));
};

struct LinkCase
{
    const char* what;
    std::uint32_t limit;
    int writtenBefore; // records written before the link is planted
    bool targetExists; // the link leads to a file (a copy of the log), or nowhere
    int countAfter;    // records in memory after the refused one
};

// Each write that meets the link refuses it with the log's "cannot be
// created" text and a reason that names the link; what the link leads to is
// never written or made. Once the link is gone, the next write catches up.
TEST_F(LogPlantedName, LinkAtTheLogIsNeverWrittenThrough)
{
    const LinkCase cases[] = {
        {"an append", 0, 2, true, 3},
        {"a whole rewrite for the size bound", 100, 3, true, 3},
        {"the first write, which makes the file", 0, 0, true, 1},
        {"the first write, the link leading nowhere", 0, 0, false, 1},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(file);
        QFile::remove(target);
        TLogFile log;
        Open(log, c.limit);
        Add40(log, 0, c.writtenBefore - 1);
        const QByteArray before = ReadBytes(file);
        if (c.targetExists)
            WriteBytes(target, c.writtenBefore > 0 ? before : QByteArray("not a log\n"));
        const QByteArray targetBefore = ReadBytes(target);
        PlantLink(file, target);

        const QString message = FileErrorOf([&] { Add40(log, 10, 10); });
        EXPECT_TRUE(message.startsWith(pgm::platform::CannotCreateText(file, LinkReason())))
            << qPrintable(message);
        EXPECT_EQ(ReadBytes(target), targetBefore) << "written through the link";
        EXPECT_TRUE(IsLink(file));
        EXPECT_EQ(log.Count(), c.countAfter) << "the record stays in memory";

        ASSERT_TRUE(QFile::remove(file));
        Add40(log, 11, 11);
        EXPECT_EQ(ReadBytes(file), MemoryBytes(log)) << "the next write after the link is gone";
        EXPECT_TRUE(ReadBytes(file).endsWith(Lines40(10, 11)));
    }
}

// A log name that is a link when the name is set is not read either: the
// error comes at once, and saving is not switched on by the program then.
TEST_F(LogPlantedName, LinkAtTheLogIsNotReadWhenTheNameIsSet)
{
    WriteBytes(target, Lines40(0, 1));
    PlantLink(file, target);
    TLogFile log;
    const QString message = FileErrorOf([&] { log.SetFileName(file); });
    EXPECT_TRUE(message.contains(file) && message.contains(LinkReason())) << qPrintable(message);
    EXPECT_EQ(log.Count(), 0);
    EXPECT_TRUE(log.FileName().isEmpty());
}

// The file layer on its own: an append and a whole replacement, with or
// without waiting for the disk, both refuse a link at the name.
TEST_F(LogPlantedName, AppendAndReplaceRefuseALink)
{
    WriteBytes(target, Lines40(0, 0));
    PlantLink(file, target);
    const TFileState targetState = FileStateOf(target);
    ASSERT_TRUE(targetState.exists);

    TLogAppender appender;
    const TAppendResult appended = appender.Append(file, targetState, Lines40(1, 1));
    EXPECT_FALSE(appended.ok);
    EXPECT_TRUE(appended.error.contains(LinkReason())) << qPrintable(appended.error);
    for (const bool sync : {false, true}) {
        const pgm::platform::Result replaced = ReplaceLogFile(file, Lines40(2, 2), sync);
        EXPECT_FALSE(replaced.ok) << "sync " << sync;
        EXPECT_TRUE(replaced.error.contains(LinkReason())) << qPrintable(replaced.error);
    }
    EXPECT_EQ(ReadBytes(target), Lines40(0, 0));
    EXPECT_TRUE(IsLink(file));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::System).size(), 2)
        << "no save file is left behind";
}

struct LockNameCase
{
    const char* what;
    std::function<void(const QString& lock, const QString& target)> plant;
};

const LockNameCase kLockNameCases[] = {
    {"a link to a file",
     [](const QString& lock, const QString& target) {
         WriteBytes(target, "someone's file\n");
         ASSERT_EQ(
             symlink(QFile::encodeName(target).constData(), QFile::encodeName(lock).constData()),
             0);
     }},
    {"a link leading nowhere",
     [](const QString& lock, const QString& target) {
         ASSERT_EQ(
             symlink(QFile::encodeName(target).constData(), QFile::encodeName(lock).constData()),
             0);
     }},
    {"a folder",
     [](const QString& lock, const QString&) {
         ASSERT_TRUE(QDir().mkdir(lock));
     }},
    {"a FIFO",
     [](const QString& lock, const QString&) {
         ASSERT_EQ(mkfifo(QFile::encodeName(lock).constData(), 0600), 0);
     }},
};

void RemoveAnything(const QString& path)
{
    if (!QFile::remove(path))
        QDir(path).removeRecursively();
}

// Something at the lock's name that is no lock file: the first write says so
// naming the lock file, later ones wait silently, and nothing is written
// unlocked; once it is gone, the records follow in order.
TEST_F(LogPlantedName, UnusableLockFileIsReportedOnceAndNeverWrittenUnlocked)
{
    const QString lock = file + QStringLiteral(".lock");
    for (const LockNameCase& c : kLockNameCases) {
        SCOPED_TRACE(c.what);
        QFile::remove(file);
        QFile::remove(target);
        RemoveAnything(lock);
        c.plant(lock, target);
        const QByteArray targetBefore = ReadBytes(target);
        QStringList reported;
        {
            TLogFile log;
            log.DestroyErrorHandler = [&](const QString& text) {
                reported << text;
            };
            Open(log, 0);
            const QString message = FileErrorOf([&] { Add40(log, 0, 0); });
            EXPECT_TRUE(message.contains(lock)) << qPrintable(message);
            EXPECT_NO_THROW(Add40(log, 1, 2)) << "reported once, not per record";
            EXPECT_FALSE(QFile::exists(file)) << "written without the lock";
            EXPECT_TRUE(log.WaitingForLock());
            EXPECT_EQ(ReadBytes(target), targetBefore);

            RemoveAnything(lock);
            Add40(log, 3, 3);
            EXPECT_EQ(ReadBytes(file), Lines40(0, 3));
            EXPECT_FALSE(log.WaitingForLock());
        }
        EXPECT_TRUE(reported.isEmpty()) << qPrintable(reported.join(u'\n'));
    }
}

// Still unusable at the end of the writer's life: the records that stay
// unwritten are reported, once, by the destructor.
TEST_F(LogPlantedName, UnusableLockFileAtTheEndIsReportedWithWhatStaysUnwritten)
{
    const QString lock = file + QStringLiteral(".lock");
    ASSERT_TRUE(QDir().mkdir(lock));
    QStringList reported;
    {
        TLogFile log;
        log.DestroyErrorHandler = [&](const QString& text) {
            reported << text;
        };
        Open(log, 0);
        EXPECT_THROW(Add40(log, 0, 0), FileError);
        Add40(log, 1, 1);
    }
    ASSERT_EQ(reported.size(), 1);
    EXPECT_TRUE(reported[0].contains(lock)) << qPrintable(reported[0]);
    EXPECT_TRUE(reported[0].contains(QStringLiteral("2 Einträge"))) << qPrintable(reported[0]);
    EXPECT_FALSE(QFile::exists(file));
}

} // namespace
