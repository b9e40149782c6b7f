// The one reader of regular files: what it accepts, what it refuses and
// says so, the bound, the digest, and that nothing at the name can make it
// wait.
#include "platform/RegularFile.h"
#include "tests/support/FifoWatch.h"
#include "tests/support/TempTree.h"

#include <QCryptographicHash>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace pgm::platform;
using pgm::test::FifoWatch;
using pgm::test::TempTree;

// A small bound keeps the cases cheap: 16 bytes is Ok and 17 is TooLarge.
constexpr std::int64_t kBound = 16;

// O_TRUNC makes a second Put on a path replace the whole content.
void Put(const QByteArray& path, const QByteArray& bytes)
{
    const int fd = open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path.constData();
    ASSERT_EQ(write(fd, bytes.constData(), static_cast<size_t>(bytes.size())), bytes.size());
    close(fd);
}

// The status by name, for readable failures.
const char* Name(FileStatus status)
{
    static constexpr const char* kNames[] = {"Ok",         "Missing",  "Link",  "Folder",
                                             "NotRegular", "TooLarge", "Failed"};
    // The enum's integer value indexes this array, so the order must follow the enum. EXPECT_STREQ
    // then prints names instead of numbers.
    return kNames[static_cast<int>(status)];
}

// Every kind of thing at the name, read with and without following a link,
// by path and from the folder's descriptor; the FIFOs are watched, so a
// reader that opened one fails here instead of hanging.
TEST(ReadRegularFile, TakesRegularFilesWithinTheBoundAndRefusesEverythingElse)
{
    TempTree tree;
    tree.Folder("folder");
    tree.File("file", 3);
    Put(tree.Path("target"), "abc");
    FifoWatch fifo(tree.Path("fifo"));
    ASSERT_TRUE(fifo.Made());
    FifoWatch linkedFifo(tree.Path("linked-fifo"));
    ASSERT_TRUE(linkedFifo.Made());

    struct Case
    {
        const char* what;
        std::function<void(const QByteArray& path)> make;
        FileStatus refused;  // with AtLink::Refuse
        FileStatus followed; // with AtLink::Follow
        QByteArray bytes{};  // when Ok
        int err = 0;         // for Missing and Failed
    };
    // "below a file" has no make step; its name is "file/x", which fails with ENOTDIR in both
    // modes. Each link case is a Link when links are refused. When followed, it gives the target's
    // own status: "abc", Missing with ENOENT, or NotRegular for a FIFO and for /dev/zero.
    const Case cases[] = {
        {"regular", [](const QByteArray& p) { Put(p, "hello\n"); }, FileStatus::Ok, FileStatus::Ok,
         "hello\n"},
        {"empty", [](const QByteArray& p) { Put(p, {}); }, FileStatus::Ok, FileStatus::Ok, {}},
        {"exactly the bound", [](const QByteArray& p) { Put(p, QByteArray(kBound, 'x')); },
         FileStatus::Ok, FileStatus::Ok, QByteArray(kBound, 'x')},
        {"one byte past the bound",
         [](const QByteArray& p) { Put(p, QByteArray(kBound + 1, 'x')); }, FileStatus::TooLarge,
         FileStatus::TooLarge},
        {"missing", [](const QByteArray&) {}, FileStatus::Missing, FileStatus::Missing, {}, ENOENT},
        {"folder", [](const QByteArray& p) { ASSERT_EQ(mkdir(p.constData(), 0700), 0); },
         FileStatus::Folder, FileStatus::Folder},
        {"below a file", nullptr, FileStatus::Failed, FileStatus::Failed, {}, ENOTDIR},
        {"link to a file",
         [&](const QByteArray& p) {
             ASSERT_EQ(symlink(tree.Path("target").constData(), p.constData()), 0);
         },
         FileStatus::Link, FileStatus::Ok, "abc"},
        {"link to nowhere",
         [&](const QByteArray& p) {
             ASSERT_EQ(symlink(tree.Path("nowhere").constData(), p.constData()), 0);
         },
         FileStatus::Link,
         FileStatus::Missing,
         {},
         ENOENT},
        {"link to a FIFO",
         [&](const QByteArray& p) {
             ASSERT_EQ(symlink(tree.Path("linked-fifo").constData(), p.constData()), 0);
         },
         FileStatus::Link, FileStatus::NotRegular},
        {"link to an endless device",
         [](const QByteArray& p) { ASSERT_EQ(symlink("/dev/zero", p.constData()), 0); },
         FileStatus::Link, FileStatus::NotRegular},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made cases get names of their own, case1, case2 and so on, so no case sees another's
        // leftovers.
        const QByteArray name = c.make ? "case" + QByteArray::number(++serial) : "file/x";
        const QByteArray path = tree.Path(name);
        if (c.make)
            c.make(path);
        for (const AtLink link : {AtLink::Refuse, AtLink::Follow}) {
            const FileStatus expected = link == AtLink::Refuse ? c.refused : c.followed;
            const RegularFileReadOptions options{.maxBytes = kBound, .link = link};
            // The folder is opened anew for each mode, and each case is read both by path and from
            // this descriptor, so the two entry points must agree.
            const int folderFd = open(tree.Root().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_GE(folderFd, 0);
            const RegularFileRead reads[] = {
                ReadRegularFile(QFile::decodeName(path), options),
                ReadRegularFileAt(folderFd, name, options),
            };
            close(folderFd);
            for (const RegularFileRead& read : reads) {
                EXPECT_STREQ(Name(read.status), Name(expected))
                    << (link == AtLink::Refuse ? "refusing links" : "following links");
                // Ok() holds exactly for FileStatus::Ok, and any refusal carries no bytes.
                EXPECT_EQ(read.Ok(), expected == FileStatus::Ok);
                EXPECT_EQ(read.bytes, expected == FileStatus::Ok ? c.bytes : QByteArray());
                if (expected == FileStatus::Ok) {
                    EXPECT_EQ(read.length, c.bytes.size());
                    EXPECT_FALSE(read.cut);
                }
                // Only Missing and Failed are checked for an errno; the other refusals are judged
                // by status alone.
                if (expected == FileStatus::Missing || expected == FileStatus::Failed) {
                    EXPECT_EQ(read.err, c.err);
                }
            }
        }
    }
    // As a name of its own, the FIFO is refused as well.
    for (const AtLink link : {AtLink::Refuse, AtLink::Follow})
        EXPECT_EQ(
            ReadRegularFile(QFile::decodeName(tree.Path("fifo")), {.maxBytes = 4, .link = link})
                .status,
            FileStatus::NotRegular);
    EXPECT_FALSE(fifo.OpenedForReading()) << "a FIFO makes a reader wait for a writer";
    EXPECT_FALSE(linkedFifo.OpenedForReading()) << "a FIFO makes a reader wait for a writer";
}

// Files under /proc state a size of 0 and still have content.
TEST(ReadRegularFile, TheBoundHoldsForAFileLongerThanItStates)
{
    // Here the stated size is 0, yet the content is longer than 16 bytes. Reading to the bound
    // gives TooLarge, so the bound applies to bytes actually read. With takeHead, the first 16
    // bytes come back cut. With a 1 MiB bound, the whole file arrives uncut.
    const QString status = QStringLiteral("/proc/self/status");
    struct stat st = {};
    ASSERT_EQ(stat("/proc/self/status", &st), 0);
    ASSERT_EQ(st.st_size, 0);
    EXPECT_EQ(ReadRegularFile(status, {.maxBytes = 16}).status, FileStatus::TooLarge);
    const RegularFileRead head = ReadRegularFile(status, {.maxBytes = 16, .takeHead = true});
    ASSERT_TRUE(head.Ok());
    EXPECT_TRUE(head.cut);
    EXPECT_EQ(head.bytes.size(), 16);
    EXPECT_TRUE(head.bytes.startsWith("Name:")) << head.bytes.constData();
    const RegularFileRead whole = ReadRegularFile(status, {.maxBytes = 1 << 20});
    ASSERT_TRUE(whole.Ok());
    EXPECT_FALSE(whole.cut);
    EXPECT_TRUE(whole.bytes.contains("\nPid:"));
}

TEST(ReadRegularFile, TakesTheHeadOfALargerFileOnlyWhenAsked)
{
    TempTree tree;
    const QByteArray path = tree.Path("big");
    // A 19-byte file against a bound of 16 is TooLarge. With takeHead, it yields the first 16
    // bytes, cut is set, and size still reports 19.
    Put(path, "0123456789abcdefXYZ");
    const QString name = QFile::decodeName(path);
    EXPECT_EQ(ReadRegularFile(name, {.maxBytes = kBound}).status, FileStatus::TooLarge);
    const RegularFileRead head = ReadRegularFile(name, {.maxBytes = kBound, .takeHead = true});
    ASSERT_TRUE(head.Ok());
    EXPECT_TRUE(head.cut);
    EXPECT_EQ(head.bytes, QByteArray("0123456789abcdef"));
    EXPECT_EQ(head.size, 19);
    // A file that fits is not cut, exactly at the bound included.
    Put(path, "0123456789abcdef");
    // A 16-byte file exactly fills the bound, so cut stays false.
    const RegularFileRead whole = ReadRegularFile(name, {.maxBytes = kBound, .takeHead = true});
    ASSERT_TRUE(whole.Ok());
    EXPECT_FALSE(whole.cut);
    EXPECT_EQ(whole.bytes, QByteArray("0123456789abcdef"));
}

// A large file is hashed as it is read; the bytes need not be kept.
TEST(ReadRegularFile, HashesWhatItReadsWithOrWithoutKeepingIt)
{
    TempTree tree;
    const QByteArray path = tree.Path("data");
    QByteArray data;
    // This makes 307200 bytes of varying values; for example, i = 36 gives 252 % 251 = 1.
    for (int i = 0; i < 300 * 1024; ++i) // several of the reader's blocks
        data += static_cast<char>(i * 7 % 251);
    Put(path, data);
    const QByteArray expected = QCryptographicHash::hash(data, QCryptographicHash::Sha256);
    const QString name = QFile::decodeName(path);

    // maxBytes equals the data size, so the file just fits.
    const RegularFileRead kept = ReadRegularFile(name, {.maxBytes = data.size(), .sha256 = true});
    ASSERT_TRUE(kept.Ok());
    EXPECT_EQ(kept.bytes, data);
    EXPECT_EQ(kept.sha256, expected);

    const RegularFileRead hashed =
        ReadRegularFile(name, {.maxBytes = data.size(), .sha256 = true, .keepBytes = false});
    ASSERT_TRUE(hashed.Ok());
    EXPECT_TRUE(hashed.bytes.isEmpty());
    EXPECT_EQ(hashed.length, data.size());
    EXPECT_EQ(hashed.size, data.size());
    EXPECT_EQ(hashed.sha256, expected);

    // The head's digest is of the head alone.
    const RegularFileRead head = ReadRegularFile(
        name, {.maxBytes = 1000, .takeHead = true, .sha256 = true, .keepBytes = false});
    ASSERT_TRUE(head.Ok());
    EXPECT_EQ(head.sha256, QCryptographicHash::hash(data.left(1000), QCryptographicHash::Sha256));
    // With a bound of 4, this file is also too large; either way, no digest is produced unless
    // sha256 is asked for.
    EXPECT_TRUE(ReadRegularFile(name, {.maxBytes = 4}).sha256.isEmpty()) << "not asked for";
}

TEST(OpenRegularFileAt, GivesAnOpenDescriptorOnlyForARegularFile)
{
    TempTree tree;
    Put(tree.Path("file"), "12345");
    tree.Link("link", tree.Path("file"));
    const int folderFd = open(tree.Root().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folderFd, 0);
    // The descriptor comes back open with the file's size, and a read from it gets all 5 bytes.
    const RegularFileOpening file = OpenRegularFileAt(folderFd, "file");
    ASSERT_EQ(file.status, FileStatus::Ok);
    ASSERT_GE(file.fd, 0);
    EXPECT_EQ(file.size, 5);
    char buffer[8] = {};
    EXPECT_EQ(read(file.fd, buffer, sizeof buffer), 5);
    // The descriptor is close-on-exec.
    EXPECT_EQ(fcntl(file.fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    close(file.fd);

    // By default a link is refused and no descriptor is given; with AtLink::Follow, the target
    // opens.
    const RegularFileOpening link = OpenRegularFileAt(folderFd, "link");
    EXPECT_EQ(link.status, FileStatus::Link);
    EXPECT_EQ(link.fd, -1);
    const RegularFileOpening followed = OpenRegularFileAt(folderFd, "link", AtLink::Follow);
    EXPECT_EQ(followed.status, FileStatus::Ok);
    close(followed.fd);
    // An empty name and a missing name are both Missing with fd -1.
    for (const QByteArray& name : {QByteArray(), QByteArray("missing")}) {
        const RegularFileOpening none = OpenRegularFileAt(folderFd, name);
        EXPECT_EQ(none.status, FileStatus::Missing) << name.constData();
        EXPECT_EQ(none.fd, -1);
    }
    close(folderFd);
}

// Permission bits do not stop root, so the read runs as an unprivileged
// user: a file that cannot be read is a failure with its errno, never a
// missing one (a caller would take its default and write over it).
TEST(ReadRegularFile, AFileWithoutReadPermissionFailsWithItsErrno)
{
    TempTree tree;
    Put(tree.Path("closed"), "secret");
    // The file gets no permissions at all. The root gets 0755 so the other user can still reach
    // it.
    ASSERT_EQ(chmod(tree.Path("closed").constData(), 0), 0);
    ASSERT_EQ(chmod(tree.Root().constData(), 0755), 0);
    // The relative name "closed" is read from the tree root as an unprivileged user. Only Failed
    // with EACCES and no bytes gives exit status 0.
    const int status = pgm::test::ExitStatusAsNobodyIn(tree.Root(), [] {
        const RegularFileRead read = ReadRegularFile(QStringLiteral("closed"), {.maxBytes = 64});
        return read.status == FileStatus::Failed && read.err == EACCES && read.bytes.isEmpty() ? 0
                                                                                               : 1;
    });
    EXPECT_EQ(status, 0) << "1: wrong result, 3/4: set-up failed";
}

} // namespace
