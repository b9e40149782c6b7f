// The save file that every file of the data folder is written through: what
// stands at the name is never written through, and a failure leaves the old
// version and no temporary file.
#include "platform/TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace pgm::platform;

class SaveFileTest : public testing::Test
{
protected:
    QString Path(const QString& name) const { return dir.filePath(name); }
    static QByteArray Read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    static void Put(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
        file.write(bytes);
    }
    static void Link(const QString& target, const QString& name)
    {
        ASSERT_EQ(
            symlink(QFile::encodeName(target).constData(), QFile::encodeName(name).constData()), 0);
    }
    static mode_t Mode(const QString& path)
    {
        struct stat st = {};
        return lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
    }
    QStringList Names() const
    {
        return QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDir::Name);
    }

    QTemporaryDir dir;
};

TEST_F(SaveFileTest, WhatIsNoRegularFileAtTheNameIsRefusedAndLeftAsItIs)
{
    // The targets lie in a folder of their own, so that the check for stray
    // temporary files sees only the names written to.
    QTemporaryDir targets;
    const QString file = targets.filePath(QStringLiteral("precious"));
    Put(file, "keep me\n");
    const QString folder = targets.filePath(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString nowhere = targets.filePath(QStringLiteral("nowhere"));

    struct Case
    {
        const char* what;
        std::function<void(const QString&)> make;
        QString reason;
    };
    const Case cases[] = {
        {"link to a file", [&](const QString& name) { Link(file, name); }, SymbolicLinkReason()},
        {"link to nothing (would be created)", [&](const QString& name) { Link(nowhere, name); },
         SymbolicLinkReason()},
        {"link to a folder", [&](const QString& name) { Link(folder, name); },
         SymbolicLinkReason()},
        {"folder", [](const QString& name) { ASSERT_TRUE(QDir().mkpath(name)); },
         SystemReason(EISDIR)},
        {"FIFO",
         [](const QString& name) {
             ASSERT_EQ(mkfifo(QFile::encodeName(name).constData(), 0600), 0);
         },
         NotAFileReason()},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = Path(QStringLiteral("Files%1.ini").arg(++serial));
        c.make(name);
        const mode_t kind = Mode(name) & S_IFMT;
        const QStringList before = Names();

        const Result saved = WriteFileSafely(name, "planted\r\n");
        EXPECT_FALSE(saved.ok);
        EXPECT_EQ(saved.error, CannotCreateText(name, c.reason));
        // Appending never follows a link either, and never waits on a FIFO.
        const Result appended = AppendToFile(name, "planted\r\n");
        EXPECT_FALSE(appended.ok);
        EXPECT_TRUE(appended.error.startsWith(CannotCreateText(name, QString())))
            << qPrintable(appended.error);

        EXPECT_EQ(Mode(name) & S_IFMT, kind) << "what stood at the name is still there";
        EXPECT_EQ(Names(), before) << "no temporary file is left behind";
        EXPECT_EQ(Read(file), QByteArray("keep me\n"));
        EXPECT_FALSE(QFileInfo::exists(nowhere));
        EXPECT_TRUE(QDir(folder).isEmpty());
    }
    const Result linkAppend = AppendToFile(Path(QStringLiteral("Files1.ini")), "x");
    EXPECT_EQ(linkAppend.error,
              CannotCreateText(Path(QStringLiteral("Files1.ini")), SymbolicLinkReason()));
}

// A write that fails half-way (the file size limit here) leaves the previous
// version whole and no temporary file. It runs in a child, whose limit and
// ignored SIGXFSZ do not reach the other tests.
TEST_F(SaveFileTest, AFailedWriteLeavesThePreviousVersionAndNoTemporaryFile)
{
    const QString name = Path(QStringLiteral("Folders.ini"));
    Put(name, "/old\r\n");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit = {64, 64};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(3);
        const Result result = WriteFileSafely(name, QByteArray(4096, 'x'));
        _exit(!result.ok && result.error == CannotCreateText(name, SystemReason(EFBIG)) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: wrong result, 3: set-up failed";
    EXPECT_EQ(Read(name), QByteArray("/old\r\n"));
    EXPECT_EQ(Names(), QStringList{QStringLiteral("Folders.ini")});
}

TEST_F(SaveFileTest, ANewFileIsPrivateAndAReplacedOneKeepsItsMode)
{
    const QString fresh = Path(QStringLiteral("pgm-settings.ini"));
    ASSERT_TRUE(WriteFileSafely(fresh, "[Settings]\r\n").ok);
    EXPECT_EQ(Mode(fresh) & 07777, 0600u);

    const QString shared = Path(QStringLiteral("Files.ini"));
    Put(shared, "old\r\n");
    ASSERT_EQ(chmod(QFile::encodeName(shared).constData(), 0640), 0);
    ASSERT_TRUE(WriteFileSafely(shared, "new\r\n").ok);
    EXPECT_EQ(Mode(shared) & 07777, 0640u);
    EXPECT_EQ(Read(shared), QByteArray("new\r\n"));
}

// Permission bits do not stop root, so the write runs in a child that has
// dropped to an unprivileged user: a read-only file is not replaced, though
// the folder would allow it.
TEST_F(SaveFileTest, AReadOnlyFileIsNotReplaced)
{
    const QString name = Path(QStringLiteral("FileState.ini"));
    Put(name, "1\r\n");
    ASSERT_EQ(chmod(QFile::encodeName(name).constData(), 0444), 0);
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        const Result result = WriteFileSafely(name, "0\r\n");
        _exit(!result.ok && result.error == CannotCreateText(name, SystemReason(EACCES)) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0700), 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: wrong result, 3: set-up failed";
    EXPECT_EQ(Read(name), QByteArray("1\r\n"));
    EXPECT_EQ(Names(), QStringList{QStringLiteral("FileState.ini")});
}

} // namespace
