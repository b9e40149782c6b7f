// The transfer routines that need no server: the progress display, file
// copies, the temp folder and nu.log.
#include "support/TransferFixture.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace pgm::test {
namespace {

using update::Transfer;

class TransferLocalTest : public TransferFixture
{};

TEST_F(TransferLocalTest, ReportProgressTexts)
{
    // The default locale is saved and set to US English, so that the grouping comma and the
    // decimal point in texts such as 1,024.00 match. It is restored at the end of the test.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    std::int64_t now = 1000000;
    // The clock is fixed at now, so the start tick passed below gives an exact elapsed time.
    update::SetTickSource([&] { return now; });
    // The times read minutes, then seconds after the point: 61000 ms shows 1.01 and 3600000 shows
    // 60.00. The cases fit remaining = elapsed × undone / done, with seconds cut, not rounded. A
    // quarter done in 1 s leaves 3 s (0.03), and 1000 of 60000 bytes in 1 s leaves 59 s (0.59). Kb
    // is bytes / 1024: 1000 gives 0.98 and 60000 gives 58.59. With nothing done or no total,
    // remaining shows 0.00.
    struct Case
    {
        const char* Name;
        std::int64_t Done, Total, Elapsed; // Elapsed: ms as counted, the +1 included
        bool Install;
        QString Status;
    } const cases[] = {
        {"a quarter in a second", 512, 2048, 1000, false,
         QStringLiteral("Elapsed: 0.01 min, remaining: 0.03 min  (0.50 of 2.00 Kb)")},
        {"61 seconds are one minute and one", 1048576, 2097152, 61000, false,
         QStringLiteral("Elapsed: 1.01 min, remaining: 1.01 min  (1,024.00 of 2,048.00 Kb)")},
        {"an hour", 10, 20, 3600000, true,
         QStringLiteral("Elapsed: 60.00 min, remaining: 60.00 min  (0.01 of 0.02 Kb)")},
        {"no byte yet", 0, 1000, 1, false,
         QStringLiteral("Elapsed: 0.00 min, remaining: 0.00 min  (0.00 of 0.98 Kb)")},
        {"size not known", 5120, 0, 2500, false,
         QStringLiteral("Elapsed: 0.02 min, remaining: 0.00 min  (5.00 of 0.00 Kb)")},
        {"remaining seconds cut, not rounded", 1000, 60000, 1000, false,
         QStringLiteral("Elapsed: 0.01 min, remaining: 0.59 min  (0.98 of 58.59 Kb)")},
    };
    // The counter line shows CurrentFile of FileCount, here "file 2 of 5", and InstallPhase
    // chooses the verb.
    Transfer().CurrentFile = 2;
    Transfer().FileCount = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh host for each case, so that Pumps and the lines come from this one report only.
        host_ = FakeUpdateHost{};
        Transfer().InstallPhase = c.Install;
        update::ReportProgress(c.Done, c.Total, now - c.Elapsed + 1);
        EXPECT_EQ(host_.StatusLine.toStdString(), c.Status.toStdString());
        EXPECT_EQ(host_.CounterLine, c.Install ? QStringLiteral("Installing file 2 of 5")
                                               : QStringLiteral("Downloading file 2 of 5"));
        // The bar takes the raw byte counts, not Kb. Each report pumps events exactly once.
        EXPECT_EQ(host_.ProgressMaximum, c.Total);
        EXPECT_EQ(host_.ProgressPosition, c.Done);
        EXPECT_EQ(host_.Pumps, 1);
    }
    QLocale::setDefault(previous);
}

TEST_F(TransferLocalTest, CopyInBlocksKeepsTheTimeAndAsksOnCancel)
{
    const QString source = Scratch(QStringLiteral("src/file.bin"));
    WriteFile(source, Pattern(120000));
    // A fixed modification time is put on the source, and each finished copy must carry it.
    const QDateTime stamp = QDateTime::fromSecsSinceEpoch(1220000000);
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(stamp, QFileDevice::FileModificationTime));
    }
    struct Case
    {
        const char* Name;
        // Cancel sets CopyCancelRequested before the copy starts. Warn makes the copy ask before
        // it gives up. Answer is the reply the fake host gives.
        bool Cancel, Warn, Answer;
        bool Ok, Cancelled;
        int Questions;
    } const cases[] = {
        {"plain", false, true, false, true, false, 0},
        {"cancel, No", true, true, false, true, false, 1},
        {"cancel, Yes", true, true, true, false, true, 1},
        {"cancel without warning completes the file", true, false, false, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        host_ = FakeUpdateHost{};
        host_.Answers = {c.Answer};
        Transfer().CopyCancelRequested = c.Cancel;
        // The target's folders do not exist yet; the copy has to make them.
        const QString target = Scratch(QStringLiteral("deep/er/file.bin"));
        const update::CopyResult result = update::CopyFileWithProgress(source, target, c.Warn);
        EXPECT_EQ(result.Ok, c.Ok) << result.Error.toStdString();
        EXPECT_EQ(result.Cancelled, c.Cancelled);
        EXPECT_EQ(host_.Questions(), c.Questions);
        if (c.Questions) {
            // Only a copy that asks shows a box, and it must be this text with a question icon.
            EXPECT_EQ(host_.Boxes[0].Text, QStringLiteral("T32 "));
            EXPECT_EQ(host_.Boxes[0].Icon, update::TMsgIcon::Question);
        }
        if (c.Cancelled) {
            // After Yes the flag stays set, and the copy stops before any progress report.
            EXPECT_TRUE(Transfer().CopyCancelRequested); // the caller stops on it
            EXPECT_EQ(host_.ProgressCalls, 0);
            continue;
        }
        // Blocks of 49152 bytes: three reports.
        EXPECT_EQ(host_.ProgressCalls, 3);
        EXPECT_EQ(host_.ProgressPosition, 120000);
        EXPECT_EQ(ReadAll(target), Pattern(120000));
        EXPECT_EQ(QFileInfo(target).lastModified(), stamp);
        // A No answer clears the flag and the file is completed. Without a warning the flag is
        // left set for the caller.
        EXPECT_EQ(Transfer().CopyCancelRequested, c.Cancel && !c.Warn);
    }
}

TEST_F(TransferLocalTest, CopyErrorsAreValuesAndTheSameFileIsLeftAlone)
{
    const QString source = Scratch(QStringLiteral("a.bin"));
    WriteFile(source, Pattern(1000));
    // A missing source gives a failed result whose Error names the path. No exception is thrown.
    update::CopyResult result = update::CopyFileWithProgress(Scratch(QStringLiteral("none")),
                                                             Scratch(QStringLiteral("t")), true);
    EXPECT_FALSE(result.Ok);
    EXPECT_TRUE(result.Error.contains(QStringLiteral("none")));

    // Through another path to the same file: nothing is copied, nothing lost.
    ASSERT_TRUE(QFile::link(source, Scratch(QStringLiteral("alias"))));
    // source and alias are one file. The call must report success and leave the content whole,
    // which an open that truncates the target first would not.
    result = update::CopyFileWithProgress(source, Scratch(QStringLiteral("alias")), true);
    EXPECT_TRUE(result.Ok);
    EXPECT_EQ(ReadAll(source), Pattern(1000));

    // A link planted as the target is replaced, its target untouched.
    const QString victim = Scratch(QStringLiteral("victim"));
    WriteFile(victim, QByteArrayLiteral("keep"));
    ASSERT_TRUE(QFile::link(victim, Scratch(QStringLiteral("planted"))));
    result = update::CopyFileWithProgress(source, Scratch(QStringLiteral("planted")), true);
    EXPECT_TRUE(result.Ok) << result.Error.toStdString();
    EXPECT_EQ(ReadAll(victim), QByteArrayLiteral("keep"));
    EXPECT_EQ(ReadAll(Scratch(QStringLiteral("planted"))), Pattern(1000));

    // A folder is no file to copy.
    result = update::CopyFileWithProgress(Scratch(QString()), Scratch(QStringLiteral("dir")), true);
    EXPECT_FALSE(result.Ok);
}

// GetTempFolder below a temp path of the test's own, so that planted names
// do not disturb other test processes.
class TempFolderTest : public TransferFixture
{
protected:
    // TMPDIR is pointed at a scratch tmp folder and restored in TearDown. own_ is the per-user
    // name the code is expected to pick, ending in the effective user id.
    void SetUp() override
    {
        TransferFixture::SetUp();
        previous_ = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(Scratch(QStringLiteral("tmp"))));
        QDir().mkpath(Scratch(QStringLiteral("tmp")));
        own_ = Scratch(QStringLiteral("tmp/purgomat-update-%1").arg(::geteuid()));
    }
    void TearDown() override
    {
        qputenv("TMPDIR", previous_);
        TransferFixture::TearDown();
    }
    // chopped(1) drops the trailing slash, so lstat looks at the entry itself and does not follow
    // a link. The entry must be a directory of mode exactly 0700, with no extra bits under the
    // 07777 mask, owned by the effective user.
    static void ExpectPrivate(const QString& folder)
    {
        ASSERT_TRUE(folder.endsWith(QLatin1Char('/')));
        struct stat info
        {};
        ASSERT_EQ(::lstat(QFile::encodeName(folder.chopped(1)).constData(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        EXPECT_EQ(info.st_uid, ::geteuid());
    }
    QByteArray previous_;
    QString own_;
};

TEST_F(TempFolderTest, TheUsersOwnFolderIsMadePrivate)
{
    const QString folder = update::GetTempFolder();
    EXPECT_EQ(folder, own_ + QLatin1Char('/'));
    ExpectPrivate(folder);
    // An existing one opened to others is closed again.
    ASSERT_EQ(::chmod(QFile::encodeName(own_).constData(), 0777), 0);
    EXPECT_EQ(update::GetTempFolder(), folder);
    ExpectPrivate(folder);
}

// Another account can take the name first: then there is no temp folder and
// the name is reported, never a new random folder that the next start would
// not find (with an install's files in it).
TEST_F(TempFolderTest, AFolderTakenByAPlantedLinkOrFileIsReportedNotReplaced)
{
    // The link points here, and the folder must still be empty at the end.
    const QString elsewhere = Scratch(QStringLiteral("elsewhere"));
    QDir().mkpath(elsewhere);
    for (const bool link : {true, false}) {
        SCOPED_TRACE(link);
        QFile::remove(own_);
        if (link)
            ASSERT_TRUE(QFile::link(elsewhere, own_));
        else
            WriteFile(own_, QByteArrayLiteral("x"));
        // Two calls stand for two starts. Each must report the same taken name and make no folder
        // of its own.
        for (int start = 0; start < 2; ++start) {
            const update::TempFolderStatus status = update::FindTempFolder();
            EXPECT_TRUE(status.Path.isEmpty());
            EXPECT_EQ(status.TakenBy, own_);
            EXPECT_TRUE(update::GetTempFolder().isEmpty());
        }
        // QDir::System also lists links and special files. The tmp folder must hold only the
        // planted entry, with no fallback folder beside it.
        EXPECT_EQ(QDir(Scratch(QStringLiteral("tmp")))
                      .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
                  QStringList{QFileInfo(own_).fileName()});
        EXPECT_TRUE(QDir(elsewhere).isEmpty());
    }
}

TEST_F(TempFolderTest, AFolderOfAnotherUserIsReportedNotUsed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder away";
    ASSERT_TRUE(QDir().mkpath(own_));
    // Only root can give the folder to another uid, hence the skip above.
    ASSERT_EQ(::chown(QFile::encodeName(own_).constData(), 4242, 4242), 0);
    const update::TempFolderStatus status = update::FindTempFolder();
    EXPECT_TRUE(status.Path.isEmpty());
    EXPECT_EQ(status.TakenBy, own_);
    struct stat info
    {};
    ASSERT_EQ(::lstat(QFile::encodeName(own_).constData(), &info), 0);
    EXPECT_EQ(info.st_uid, 4242u) << "the other account's folder is left as it is";
}

TEST_F(TransferLocalTest, ForceFoldersMakesEveryMissingFolder)
{
    // Every missing level is made. A file in the path, or an empty path, gives false.
    EXPECT_TRUE(update::ForceFolders(Scratch(QStringLiteral("a/b/c"))));
    EXPECT_TRUE(QFileInfo(Scratch(QStringLiteral("a/b/c"))).isDir());
    WriteFile(Scratch(QStringLiteral("file")), QByteArrayLiteral("x"));
    EXPECT_FALSE(update::ForceFolders(Scratch(QStringLiteral("file/sub"))));
    EXPECT_FALSE(update::ForceFolders(QString()));
}

TEST_F(TransferLocalTest, UpdateLogAppendsLinesOnlyWhenOnAndNeverThroughALink)
{
    // Lines end in CR LF. LogInternetError writes the code on one line and then the text cut from
    // 2000 to 1024 characters.
    update::WriteUpdateLog(QStringLiteral("one"));
    Transfer().LastErrorCode = 12;
    Transfer().LastErrorText = QString(2000, QLatin1Char('e'));
    update::LogInternetError();
    EXPECT_EQ(ReadAll(Transfer().LogPath),
              "one\r\nError code: 12\r\n" + QByteArray(1024, 'e') + "\r\n");

    // With LogOn false nothing is appended, so the count stays at 3.
    Transfer().LogOn = false;
    update::WriteUpdateLog(QStringLiteral("two"));
    EXPECT_EQ(LogLines().size(), 3);

    // A log that cannot be written is silent.
    Transfer().LogOn = true;
    // A missing folder is neither reported nor made.
    Transfer().LogPath = Scratch(QStringLiteral("no/such/folder/nu.log"));
    update::WriteUpdateLog(QStringLiteral("lost"));
    EXPECT_FALSE(QFileInfo::exists(Transfer().LogPath));

    const QString victim = Scratch(QStringLiteral("victim"));
    WriteFile(victim, QByteArrayLiteral("keep"));
    Transfer().LogPath = Scratch(QStringLiteral("linked.log"));
    // The log path is a link to victim. The write must not follow it, so victim keeps its bytes.
    ASSERT_TRUE(QFile::link(victim, Transfer().LogPath));
    update::WriteUpdateLog(QStringLiteral("not through the link"));
    EXPECT_EQ(ReadAll(victim), QByteArrayLiteral("keep"));
}

// A FIFO at the log's name, or a link to one, must neither hold the update
// (nobody reads it) nor receive the log (someone does).
TEST_F(TransferLocalTest, UpdateLogIsWrittenOnlyToARegularFile)
{
    const QString fifo = Scratch(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    struct Case
    {
        const char* Name;
        bool Link;   // nu.log is a link to the FIFO
        bool Reader; // someone has the FIFO open for reading
    } const cases[] = {
        {"FIFO, no reader", false, false},
        {"FIFO with a reader", false, true},
        {"link to a FIFO with a reader", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Transfer().LogPath = fifo;
        if (c.Link) {
            Transfer().LogPath = Scratch(QStringLiteral("nu.log"));
            QFile::remove(Transfer().LogPath);
            ASSERT_TRUE(QFile::link(fifo, Transfer().LogPath));
        }
        int reader = -1;
        // O_NONBLOCK lets the reader open without waiting for a writer.
        if (c.Reader)
            reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
        ASSERT_EQ(reader >= 0, c.Reader);
        // The write runs on another thread, so that an open blocked on the FIFO shows up as a
        // time-out and does not hang the suite.
        auto written =
            std::async(std::launch::async, [] { update::WriteUpdateLog(QStringLiteral("line")); });
        if (written.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << "the log waits on the FIFO";
            // Let the blocked open through, and keep reading until the write is done.
            if (reader < 0)
                reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
            // A reader lets a blocked write-open go on, so the thread can finish and be joined.
            written.wait();
        }
        if (c.Reader) {
            char byte = 0;
            // On a non-blocking FIFO an empty read gives 0 or -1. Any byte read means the line
            // went in.
            EXPECT_LE(::read(reader, &byte, 1), 0) << "the log went into the FIFO";
        }
        if (reader >= 0)
            ::close(reader);
    }
}

} // namespace
} // namespace pgm::test
