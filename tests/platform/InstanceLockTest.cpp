#include "platform/InstanceLock.h"
#include "platform/TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace pgm::platform;
using Outcome = InstanceLock::Outcome;

// A lock file this process may only read: made by root and used by the
// folder's owner, or made read-only. Permission bits do not stop root, so as
// root the other side runs as an unprivileged user (the lock file stays
// root's); otherwise the file is made read-only. Either way the child checks
// first that it really cannot open the file for writing, so what follows
// can only have gone through the read-only open.
TEST(InstanceLock, ALockFileThatCannotBeWrittenStillLocks)
{
    QTemporaryDir dir;
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString path = dir.filePath(QStringLiteral("pgm-run.lock"));
    InstanceLock mine(path);
    ASSERT_EQ(mine.TryLock(), Outcome::Acquired); // makes the file
    // The child would inherit a descriptor held now, and the lock with it.
    mine.Unlock();
    ASSERT_EQ(chmod(QFile::encodeName(path).constData(), geteuid() == 0 ? 0644 : 0444), 0);

    int toParent[2];
    int toChild[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(toParent[0]);
        close(toChild[1]);
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        if (access(QFile::encodeName(path).constData(), W_OK) == 0)
            _exit(4);
        InstanceLock other(path);
        char go = 0;
        if (read(toChild[0], &go, 1) != 1)
            _exit(5);
        char outcome = static_cast<char>(other.TryLock()); // held by the parent
        if (write(toParent[1], &outcome, 1) != 1 || read(toChild[0], &go, 1) != 1)
            _exit(5);
        outcome = static_cast<char>(other.TryLock()); // released by the parent
        if (write(toParent[1], &outcome, 1) != 1 || read(toChild[0], &go, 1) != 1)
            _exit(5);
        _exit(0);
    }
    close(toParent[1]);
    close(toChild[0]);
    char outcome = -1;
    const char go = 1;
    ASSERT_EQ(mine.TryLock(), Outcome::Acquired);
    ASSERT_EQ(write(toChild[1], &go, 1), 1);
    ASSERT_EQ(read(toParent[0], &outcome, 1), 1);
    EXPECT_EQ(outcome, static_cast<char>(Outcome::Busy)) << "the read-only open sees our lock";
    mine.Unlock();
    ASSERT_EQ(write(toChild[1], &go, 1), 1);
    ASSERT_EQ(read(toParent[0], &outcome, 1), 1);
    EXPECT_EQ(outcome, static_cast<char>(Outcome::Acquired));
    // The child holds it through a read-only descriptor: we must wait.
    InstanceLock again(path);
    EXPECT_EQ(again.TryLock(), Outcome::Busy);
    ASSERT_EQ(write(toChild[1], &go, 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: set-up failed, 4: the file was writable, 5: pipe";
    EXPECT_EQ(again.TryLock(), Outcome::Acquired) << "free once the child has ended";
    close(toParent[0]);
    close(toChild[1]);
}

TEST(InstanceLock, WhatIsNoRegularFileAtTheLockNameIsRefusedAndLeftAlone)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("target"));
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("precious");
    }
    const QString nowhere = dir.filePath(QStringLiteral("nowhere"));
    const auto link = [](const QString& to) {
        return [to](const QString& name) {
            ASSERT_EQ(
                symlink(QFile::encodeName(to).constData(), QFile::encodeName(name).constData()), 0);
        };
    };
    struct Case
    {
        const char* what;
        std::function<void(const QString&)> make;
        QString reason;
    };
    const Case cases[] = {
        {"link to a file", link(target), SymbolicLinkReason()},
        {"link to nothing", link(nowhere), SymbolicLinkReason()},
        {"FIFO",
         [](const QString& name) {
             ASSERT_EQ(mkfifo(QFile::encodeName(name).constData(), 0600), 0);
         },
         NotAFileReason()},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QStringLiteral("lock%1").arg(++serial));
        c.make(path);
        InstanceLock lock(path);
        EXPECT_EQ(lock.TryLock(), Outcome::Failed);
        EXPECT_EQ(lock.Error(), CannotOpenText(path, c.reason));
        EXPECT_FALSE(lock.Held());
        EXPECT_EQ(lock.Lock().error, CannotOpenText(path, c.reason)) << "waiting does not help";
    }
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("precious"));
    EXPECT_FALSE(QFileInfo::exists(nowhere));
}

} // namespace
