// The update's readers of files on disk: each takes only a regular file of
// ours within its bound, says no in its own way to anything else, and is
// never held up by a FIFO at the name.
#include "UpdateCheckFixture.h"

#include "tests/support/FifoWatch.h"
#include "update/InstallInfo.h"
#include "update/ReleaseManifest.h"
#include "update/Transfer.h"
#include "update/VersionFloor.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace pgm::update {
namespace {

using test::ScriptedUpdateHost;
using test::UpdateFiles;

QByteArray Bytes(const QString& path)
{
    return QFile::encodeName(path);
}

// A FIFO where the check's signature lands: the check used to open it like
// a file and wait there for a writer for ever, with the window frozen.
TEST(FetchedFileRead, AFifoAtTheSignaturesPlaceNeitherHoldsNorPassesTheCheck)
{
    ScriptedUpdateHost host;
    UpdateFiles files;
    const QString programFolder = files.Path(QStringLiteral("program/"));
    QDir().mkpath(programFolder);
    TNetUpdater updater(host, files.PublicKey(), programFolder);
    updater.CheckTimer().stop();
    updater.SetURLProtocol(pFILE);
    updater.SetURLPath(files.Path(QStringLiteral("server")));
    // The server has no signature: nothing is fetched over the FIFO.
    files.Offer(QStringLiteral("server/update_01.inf"), QStringLiteral("9.0"), false);
    updater.CheckNow(); // finds the temp folder
    const QString temp = Transfer().TempFolder;
    ASSERT_FALSE(temp.isEmpty());
    QFile::remove(programFolder + QStringLiteral("nu.log"));

    const QString signature = temp + QStringLiteral("update_01.inf.sig");
    pgm::test::FifoWatch fifo(Bytes(signature));
    ASSERT_TRUE(fifo.Made());
    updater.CheckNow();

    EXPECT_FALSE(fifo.OpenedForReading()) << "the check waited on the FIFO";
    const QStringList log = files.LogLines(programFolder);
    EXPECT_TRUE(log.filter(QStringLiteral("Signature check failed")).size() == 1)
        << qPrintable(log.join(u'\n'));
    EXPECT_FALSE(QFileInfo::exists(signature)) << "the check's files are removed after it";
}

// What each reader makes of what may stand at its name. The install
// information and the version floor read as absent; a release file says
// why it is not the listed one, in the texts the window and the release
// tool show.
TEST(UpdateFileReaders, EachRefusesWhatIsNoRegularFileOfOursWithinItsBound)
{
    UpdateFiles files;
    const QByteArray good = "1.1\r\nd\r\nCompleted\r\n";
    const QByteArray floor = "Installed=2.0\r\nAccepted=2.1\r\n";
    struct Case
    {
        const char* what;
        std::function<void(const QString& path)> make;
        bool read;       // the install information and the floor are found
        QString release; // CheckReleaseFile's answer
    };
    const QString notRegular = QStringLiteral("it is not a regular file");
    const Case cases[] = {
        {"a regular file", [&](const QString& p) { UpdateFiles::Write(p, good + floor); }, true,
         QString()},
        {"missing", [](const QString&) {}, false,
         QStringLiteral("it cannot be read: %1").arg(QString::fromLocal8Bit(strerror(ENOENT)))},
        {"a link to a good file",
         [&](const QString& p) {
             UpdateFiles::Write(files.Path(QStringLiteral("target")), good + floor);
             ASSERT_EQ(::symlink(Bytes(files.Path(QStringLiteral("target"))).constData(),
                                 Bytes(p).constData()),
                       0);
         },
         false,
         QStringLiteral("it cannot be read: %1").arg(QString::fromLocal8Bit(strerror(ELOOP)))},
        {"a folder", [](const QString& p) { ASSERT_TRUE(QDir().mkpath(p)); }, false, notRegular},
        {"a FIFO", nullptr, false, notRegular},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = files.Path(QStringLiteral("case%1").arg(++serial));
        std::optional<pgm::test::FifoWatch> fifo;
        if (c.make)
            c.make(path);
        else
            ASSERT_TRUE(fifo.emplace(Bytes(path)).Made());
        const InstallInfoContent info = ReadInstallInfo(path);
        EXPECT_EQ(info.Found, c.read);
        EXPECT_EQ(info.Completed, c.read);
        const VersionFloor read = ReadVersionFloor(path);
        EXPECT_EQ(read.Installed, c.read ? QStringLiteral("2.0") : QString());
        EXPECT_EQ(read.Accepted, c.read ? QStringLiteral("2.1") : QString());
        const ReleaseFile listed{QStringLiteral("x"), good.size() + floor.size(),
                                 Sha256(good + floor)};
        EXPECT_EQ(CheckReleaseFile(path, listed), c.release);
        if (fifo) {
            EXPECT_FALSE(fifo->OpenedForReading()) << "a reader waited on the FIFO";
        }
    }
}

TEST(UpdateFileReaders, BoundsAndTheReleaseFilesSizeAndHash)
{
    UpdateFiles files;
    const QString path = files.Path(QStringLiteral("file"));
    // The floor is a few lines; a larger file is no floor of ours.
    UpdateFiles::Write(path, "Installed=2.0\r\n" + QByteArray(4096, ' '));
    EXPECT_TRUE(ReadVersionFloor(path).Installed.isEmpty());
    UpdateFiles::Write(path, "Installed=2.0\r\n" + QByteArray(4096 - 15, ' '));
    EXPECT_EQ(ReadVersionFloor(path).Installed, QStringLiteral("2.0")) << "exactly the bound";

    const QByteArray content = "the released bytes";
    UpdateFiles::Write(path, content);
    const ReleaseFile listed{QStringLiteral("x"), content.size(), Sha256(content)};
    EXPECT_EQ(CheckReleaseFile(path, listed), QString());
    ReleaseFile smaller = listed;
    smaller.Size = content.size() - 1;
    EXPECT_EQ(CheckReleaseFile(path, smaller),
              QStringLiteral("it has %1 bytes, the release lists %2")
                  .arg(content.size())
                  .arg(content.size() - 1));
    ReleaseFile larger = listed;
    larger.Size = content.size() + 1;
    EXPECT_EQ(CheckReleaseFile(path, larger),
              QStringLiteral("it has %1 bytes, the release lists %2")
                  .arg(content.size())
                  .arg(content.size() + 1));
    UpdateFiles::Write(path, QByteArray(content.size(), 'x'));
    EXPECT_EQ(CheckReleaseFile(path, listed),
              QStringLiteral("its SHA-256 is not the one the release lists"));
}

} // namespace
} // namespace pgm::update
