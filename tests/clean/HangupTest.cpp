// A closed terminal (SIGHUP) in the middle of a run of the real program:
// the run ends like SIGTERM, unless it was started under nohup.
#include "tests/clean/CommandFixture.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace pgm;

constexpr int kFiles = 3000;

struct HeldRun
{
    int status = -1; // exit status, or -1 when not ended by exit
    QByteArrayList lines;
};

// Starts the program on `dataFolder` with SIGHUP as `hangup` says, holds it
// between two removals by not reading its output (long names fill the pipe
// long before the end), sends SIGHUP and reads to the end.
HeldRun HangUpDuringARun(const QString& dataFolder, void (*hangup)(int))
{
    HeldRun run;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2: " << errno;
        return run;
    }
    const QByteArray dataArg = QFile::encodeName(dataFolder);
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        setenv("LANG", "C", 1);
        unsetenv("LC_ALL");
        signal(SIGHUP, hangup); // as nohup leaves it, or as a terminal does
        execl(PURGOMAT_CLEAN_PROGRAM, PURGOMAT_CLEAN_PROGRAM, "--data-folder", dataArg.constData(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeFds[1]);
    EXPECT_GT(child, 0);
    if (child <= 0) {
        close(pipeFds[0]);
        return run;
    }
    int queued = -1;
    for (int stable = 0, tries = 0; stable < 5 && tries < 2000; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        int now = 0;
        ioctl(pipeFds[0], FIONREAD, &now);
        stable = now > 0 && now == queued ? stable + 1 : 0;
        queued = now;
    }
    EXPECT_GT(queued, 0) << "the run was not held by its output";
    EXPECT_EQ(kill(child, SIGHUP), 0);
    QByteArray out;
    char buffer[65536];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        out.append(buffer, n);
    }
    close(pipeFds[0]);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.lines = out.trimmed().split('\n');
    return run;
}

TEST(Hangup, EndsTheRunBetweenTwoFilesUnlessIgnored)
{
    struct Case
    {
        const char* name;
        void (*hangup)(int);
        bool ends;
    };
    const Case cases[] = {
        {"a closed terminal ends the run like SIGTERM", SIG_DFL, true},
        {"under nohup the run goes on to its end", SIG_IGN, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempTree tree;
        const QByteArray stem(120, 'n');
        for (int i = 0; i < kFiles; ++i)
            tree.File(stem + QByteArray::number(i) + ".tmp");
        const QString dataFolder =
            QDir::tempPath() + QStringLiteral("/hup-data-") + QString::number(c.ends) + u'/';
        test::StoreSettings(dataFolder, {tree.Root()});

        const HeldRun run = HangUpDuringARun(dataFolder, c.hangup);
        const QByteArrayList records =
            test::RecordsOf(test::FileBytes(dataFolder + QStringLiteral("pgm.log")));
        QDir(dataFolder).removeRecursively();
        ASSERT_FALSE(run.lines.isEmpty());
        const QByteArray& summary = run.lines.last();
        const qsizetype removed = run.lines.size() - 1;
        // Every removal printed is in the log, then the abort record (when
        // the run ended) and the summary with the same count.
        const QByteArray finished = " Direct Deleting finished >" + QByteArray::number(removed) +
                                    " Files with together 0 Bytes have been deleted!";
        ASSERT_GE(records.size(), 2);
        EXPECT_EQ(records.last(), finished);
        if (c.ends) {
            EXPECT_EQ(run.status, 128 + SIGHUP);
            EXPECT_TRUE(summary.startsWith("interrupted: ")) << summary.constData();
            EXPECT_GT(removed, 0);
            EXPECT_LT(removed, kFiles) << "the run ended before its last file";
            EXPECT_EQ(records[records.size() - 2], " Purgomat aborted by User >");
            EXPECT_EQ(records.size(), removed + 2);
        } else {
            EXPECT_EQ(run.status, 0);
            EXPECT_FALSE(summary.startsWith("interrupted: ")) << summary.constData();
            EXPECT_EQ(removed, kFiles);
            EXPECT_FALSE(records.contains(" Purgomat aborted by User >"));
            EXPECT_EQ(records.size(), removed + 1);
        }
        EXPECT_TRUE(summary.contains(QByteArray::number(removed) +
                                     (removed == 1 ? " file with" : " files with")))
            << summary.constData();
    }
}

} // namespace
