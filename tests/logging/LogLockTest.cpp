// The log's lock and other processes: a lock that another process holds (a
// cleaner run stopped in a terminal) is waited for, never an error, and the
// records wait in memory until it is free; a lock file another user made
// still locks when we may only read it.
#include "tests/logging/LogTestSupport.h"
#include "tests/support/LockHolder.h"

#include "platform/Result.h"

#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace pgm::logging;
using namespace pgm::logging::test;
using namespace std::chrono_literals;
using pgm::test::LockHolder;

class LogLockHeld : public testing::Test
{
protected:
    void Open(TLogFile& log) const
    {
        log.SetFileName(file);
        log.SetAutoSave(true);
    }

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("pgm.log"));
};

struct HeldCase
{
    const char* what;
    bool buffered;
};

// Held from before the name is set until after many records: no error,
// nothing written meanwhile, one wait in all; once free, the next write
// brings every record, in order.
TEST_F(LogLockHeld, RecordsWaitInMemoryAndFollowInOrderOnceItIsFree)
{
    const HeldCase cases[] = {
        {"records added one by one, as the window adds them", false},
        {"a buffered batch, as a cleaner run writes", true},
    };
    for (const HeldCase& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(file, Lines40(0, 1));
        QStringList reported;
        {
            LockHolder holder(file);
            ASSERT_TRUE(holder.Held());
            TLogFile log;
            log.DestroyErrorHandler = [&](const QString& text) {
                reported << text;
            };
            log.SetBufferedBatches(c.buffered);
            ASSERT_NO_THROW(Open(log));
            EXPECT_EQ(log.Count(), 2) << "the file is read without the lock";
            if (c.buffered)
                log.BeginBatch();
            const int count = static_cast<int>(TLogFile::kBufferedRecords) * 2;
            EXPECT_NO_THROW(Add40(log, 2, count - 1));
            EXPECT_EQ(ReadBytes(file), Lines40(0, 1)) << "written under another's lock";
            EXPECT_TRUE(log.WaitingForLock());
            EXPECT_EQ(log.WriteCounts().lockWaits, 1) << "later writes only try the lock";
            EXPECT_GT(log.WriteCounts().writesPutOff, 0);

            holder.LetGo();
            if (c.buffered)
                log.EndBatch();
            else
                Add40(log, count, count);
            const int last = c.buffered ? count - 1 : count;
            EXPECT_EQ(ReadBytes(file), Lines40(0, last));
            EXPECT_FALSE(log.WaitingForLock());
        }
        EXPECT_TRUE(reported.isEmpty()) << qPrintable(reported.join(u'\n'));
        QFile::remove(file);
    }
}

// At the end of the writer's life the lock is waited for once more; what is
// still unwritten after that wait is reported, not dropped unseen.
TEST_F(LogLockHeld, EndOfLifeWaitsForItThenReportsWhatStaysUnwritten)
{
    for (const bool letGoDuringTheWait : {true, false}) {
        SCOPED_TRACE(letGoDuringTheWait ? "let go during the end wait" : "held past the end wait");
        QFile::remove(file);
        QStringList reported;
        LockHolder holder(file);
        ASSERT_TRUE(holder.Held());
        std::thread letGo;
        {
            TLogFile log;
            log.DestroyErrorHandler = [&](const QString& text) {
                reported << text;
            };
            if (!letGoDuringTheWait)
                log.SetEndLockWait(200ms);
            Open(log);
            EXPECT_NO_THROW(Add40(log, 0, 2));
            EXPECT_FALSE(QFile::exists(file));
            if (letGoDuringTheWait)
                letGo = std::thread([&holder] {
                    std::this_thread::sleep_for(300ms);
                    holder.LetGo();
                });
        }
        if (letGo.joinable())
            letGo.join();
        if (letGoDuringTheWait) {
            EXPECT_TRUE(reported.isEmpty()) << qPrintable(reported.join(u'\n'));
            EXPECT_EQ(ReadBytes(file), Lines40(0, 2));
        } else {
            ASSERT_EQ(reported.size(), 1);
            EXPECT_TRUE(reported[0].contains(file + QStringLiteral(".lock")) &&
                        reported[0].contains(QStringLiteral("3 Einträge")))
                << qPrintable(reported[0]);
            EXPECT_FALSE(QFile::exists(file));
        }
    }
}

// Runs `check` as someone who does not own the files it meets: as root in a
// child process that becomes "nobody" (root passes every permission check),
// otherwise right here. An empty result means the check passed.
std::string AsAnotherUser(const std::function<std::string()>& check)
{
    if (geteuid() != 0)
        return check();
    int out[2];
    if (pipe(out) != 0)
        return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        const std::string result =
            setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0
                ? check()
                : std::string("cannot become another user");
        const ssize_t written = write(out[1], result.data(), result.size());
        _exit(written == static_cast<ssize_t>(result.size()) ? 0 : 1);
    }
    close(out[1]);
    std::string result;
    char buffer[256];
    ssize_t n = 0;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        result.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return "the check's process failed: " + result;
    return result;
}

// A lock file made by another user (a run as root): one we may only read
// still excludes another writer; one we may not even read is an error that
// names it, never an unlocked write.
TEST(LogLockFileOfAnotherUser, ReadOnlyStillLocksAndUnreadableIsAnError)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::setPermissions(
        dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                        QFileDevice::ReadOther | QFileDevice::ExeOther));
    const QString file = dir.filePath(QStringLiteral("pgm.log"));
    const QString lock = file + QStringLiteral(".lock");
    WriteBytes(lock, QByteArray());

    ASSERT_TRUE(QFile::setPermissions(lock, QFileDevice::ReadOwner | QFileDevice::ReadGroup |
                                                QFileDevice::ReadOther)); // 0444
    EXPECT_EQ(AsAnotherUser([&]() -> std::string {
                  TLogLockFile first;
                  TLogLockFile second;
                  if (first.Lock(file, 0ms) != TLogLockFile::Outcome::Locked)
                      return "a read-only lock file does not lock: " + first.Error().toStdString();
                  if (second.Lock(file, 0ms) != TLogLockFile::Outcome::TimedOut)
                      return "another writer is not kept out";
                  first.Unlock();
                  if (second.Lock(file, 0ms) != TLogLockFile::Outcome::Locked)
                      return "the lock is not free after it was let go";
                  return {};
              }),
              "");

    ASSERT_TRUE(QFile::setPermissions(lock, QFileDevice::Permissions())); // 0000
    EXPECT_EQ(AsAnotherUser([&]() -> std::string {
                  TLogLockFile only;
                  if (only.Lock(file, 0ms) != TLogLockFile::Outcome::Failed)
                      return "an unreadable lock file is no error";
                  if (!only.Error().contains(lock))
                      return "the error does not name the lock file: " + only.Error().toStdString();
                  return {};
              }),
              "");
}

} // namespace
