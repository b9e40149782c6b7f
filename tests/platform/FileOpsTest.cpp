/*
 * Tests the low-level file operations that work relative to an open folder descriptor. DeleteAt
 * reports the size of what it removed, and PathSize, IsExistingFolder and OpenFolderFd are checked
 * on links, fifos, large sparse files and paths longer than PATH_MAX. Listing goes through a test
 * helper on the same descriptor, which has to stay usable for later calls. MoveToTrashAt's failure
 * path runs in a separate probe program with its own environment.
 */
#include "platform/FileOps.h"
#include "platform/DirListing.h"
#include "platform/PathHandle.h"
#include "tests/support/FolderListing.h"
#include "tests/support/TempTree.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace pgm::platform;
using pgm::test::TempTree;

using DirEntry = pgm::test::ListedEntry;

// Thin wrapper so each test lists a folder through one call on its descriptor.
bool ListInto(int folderFd, std::vector<DirEntry>& entries)
{
    return pgm::test::ListFolderEntriesAt(folderFd, entries);
}

// The run takes the size from the check before the removal, not from a
// second look: what was removed is what is counted, nothing else.
TEST(DeleteAt, ReportsTheSizeOfWhatItRemovedAndZeroOtherwise)
{
    TempTree tree;
    tree.File("plain.tmp", 10);
    tree.File("readonly.tmp", 10);
    // The table below expects a file without write permission to be left in place.
    chmod(tree.Path("readonly.tmp").constData(), 0444);
    tree.Folder("folder.tmp");
    tree.File("target.txt", 3);
    tree.Link("link.tmp", tree.Path("target.txt"));
    tree.File("big.tmp", 3LL * 1024 * 1024 * 1024); // sparse: more than 32 bits
    tree.File("name\xff\xfe.tmp");
    // Every DeleteAt call below names its file relative to this descriptor.
    const int dir = open(tree.Root().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);

    struct Case
    {
        QByteArray name;
        bool removed;
        std::int64_t size;
    };
    // In this table a link is removed but counts 0 bytes, its own size and not its target's. A
    // name holding "/" is refused. Folders are refused. The non-UTF-8 name was created without a
    // size, so it counts 0.
    const Case cases[] = {
        {"plain.tmp", true, 10},
        {"readonly.tmp", false, 0},
        {"folder.tmp", false, 0},
        {"link.tmp", true, 0},
        {"missing.tmp", false, 0},
        {"../x.tmp", false, 0},
        {"big.tmp", true, 3LL * 1024 * 1024 * 1024},
        {"name\xff\xfe.tmp", true, 0}, // not UTF-8: removed all the same
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.constData());
        // Starting at -1 shows that DeleteAt writes 0 on every failure, not just leaves the value.
        std::int64_t size = -1;
        const Result result = DeleteAt(dir, c.name, &size);
        EXPECT_EQ(result.ok, c.removed);
        EXPECT_EQ(result.error.isEmpty(), c.removed);
        EXPECT_EQ(size, c.size);
        // These two names never existed in the tree, so there is nothing to check for them.
        if (c.name != "missing.tmp" && c.name != "../x.tmp") {
            EXPECT_EQ(tree.Exists(c.name), !c.removed);
        }
    }
    EXPECT_TRUE(tree.Exists("target.txt")) << "a link's target must survive";
    close(dir);
}

TEST(DeleteAt, InAFolderLongerThanTheKernelTakesInOneCall)
{
    TempTree tree;
    const QByteArray folder = tree.LongFolder(PATH_MAX + 300, "deep.tmp");
    ASSERT_GT(folder.size(), PATH_MAX);
    const QByteArray file = folder + "/deep.tmp";
    // The path is too long for a single system call, yet PathSize still finds the 5-byte file.
    EXPECT_EQ(PathSize(file), 5);
    EXPECT_TRUE(IsExistingFolder(folder));
    const int dir = OpenFolderFd(folder, true);
    ASSERT_GE(dir, 0);
    std::vector<DirEntry> entries;
    ASSERT_TRUE(ListInto(dir, entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, QByteArray("deep.tmp"));
    EXPECT_TRUE(DeleteAt(dir, "deep.tmp").ok);
    EXPECT_EQ(PathSize(file), 0);
    entries.clear();
    // The first listing read the descriptor to its end; without rewinding, the second listing
    // would see nothing even if entries remained.
    ASSERT_EQ(lseek(dir, 0, SEEK_SET), 0);
    ASSERT_TRUE(ListInto(dir, entries));
    EXPECT_TRUE(entries.empty());
    close(dir);
}

TEST(PathSize, ComesFromLstatWithoutOpening)
{
    TempTree tree;
    tree.File("five", 5);
    tree.File("empty");
    tree.Folder("dir");
    tree.Link("link", tree.Path("five"));
    ASSERT_EQ(mkfifo(tree.Path("fifo").constData(), 0644), 0);
    tree.File("big", 3LL * 1024 * 1024 * 1024); // sparse: more than 32 bits

    EXPECT_EQ(PathSize(tree.Path("five")), 5);
    EXPECT_EQ(PathSize(tree.Path("empty")), 0);
    // From these checks, only the regular files report a size; a folder, a link, a fifo and a
    // missing path report 0.
    EXPECT_EQ(PathSize(tree.Path("dir")), 0);
    EXPECT_EQ(PathSize(tree.Path("link")), 0);
    EXPECT_EQ(PathSize(tree.Path("fifo")), 0); // would block if opened
    EXPECT_EQ(PathSize(tree.Path("missing")), 0);
    EXPECT_EQ(PathSize(tree.Path("big")), 3LL * 1024 * 1024 * 1024);
}

TEST(IsExistingFolder, FollowsTheChosenPathButNeedsAFolder)
{
    TempTree tree;
    tree.Folder("dir");
    tree.File("file");
    tree.Link("dirlink", tree.Path("dir"));
    EXPECT_TRUE(IsExistingFolder(tree.Path("dir")));
    // A trailing slash still names the same folder.
    EXPECT_TRUE(IsExistingFolder(tree.Path("dir") + '/'));
    EXPECT_TRUE(IsExistingFolder(tree.Path("dirlink")));
    EXPECT_FALSE(IsExistingFolder(tree.Path("file")));
    EXPECT_FALSE(IsExistingFolder(tree.Path("missing")));
    // An empty path is not a folder.
    EXPECT_FALSE(IsExistingFolder(QByteArray()));
}

TEST(ListFolderAt, ReportsFoldersAndLinksAndNeverDotEntries)
{
    TempTree tree;
    tree.Folder("sub");
    tree.File("file");
    tree.Link("sublink", tree.Path("sub"));
    const int dir = OpenFolderFd(tree.Root(), false);
    ASSERT_GE(dir, 0);
    std::vector<DirEntry> entries;
    ASSERT_TRUE(ListInto(dir, entries));
    close(dir);
    std::sort(entries.begin(), entries.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, QByteArray("file"));
    EXPECT_FALSE(entries[0].isDir);
    EXPECT_EQ(entries[1].name, QByteArray("sub"));
    EXPECT_TRUE(entries[1].isDir);
    EXPECT_EQ(entries[2].name, QByteArray("sublink"));
    // The link to a folder is listed as a link, not as a folder.
    EXPECT_FALSE(entries[2].isDir);
    EXPECT_TRUE(entries[2].isLink);

    // With the flag set to true, a path that is a link to a folder is not opened.
    EXPECT_LT(OpenFolderFd(tree.Path("sublink"), true), 0) << "a link is not entered";
    EXPECT_LT(OpenFolderFd(tree.Path("missing"), false), 0);
}

TEST(MoveToTrashAt, FailsWithoutDeletingWhereNoTrashCanBeMade)
{
    TempTree tree;
    tree.File("keep.tmp", 4);
    tree.File("blocker");
    // Running in a child process keeps the changed XDG_DATA_HOME out of this test's own
    // environment.
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A data folder below a regular file can never be created.
    env.insert(QStringLiteral("XDG_DATA_HOME"), tree.RootText() + QStringLiteral("/blocker/share"));
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(PURGOMAT_TRASH_PROBE),
                {tree.RootText() + QStringLiteral("/keep.tmp")});
    ASSERT_TRUE(probe.waitForFinished(30000));
    // Exit code 1 is the probe's failure; its stderr is shown when the expectation fails.
    EXPECT_EQ(probe.exitCode(), 1) << probe.readAllStandardError().constData();
    EXPECT_TRUE(tree.Exists("keep.tmp")) << "a failed trash must never delete";

    const int dir = OpenFolderFd(tree.Root(), false);
    ASSERT_GE(dir, 0);
    EXPECT_FALSE(MoveToTrashAt(dir, "missing.tmp", tree.Path("missing.tmp")).result.ok);
    // An empty name and an empty path also fail.
    EXPECT_FALSE(MoveToTrashAt(dir, QByteArray(), QByteArray()).result.ok);
    close(dir);
}

// The walk lists the folder it holds open: more entries than one read
// takes, each once, and the descriptor still serves the calls relative to it.
TEST(ListFolderAt, ReadsEveryEntryOfALargeFolderAndKeepsTheDescriptor)
{
    TempTree tree;
    constexpr int kFiles = 3000; // some 200 KB of entries, several reads
    for (int i = 0; i < kFiles; ++i)
        tree.File("a-rather-long-file-name-to-fill-the-buffer-" + QByteArray::number(i) + ".tmp");
    tree.Folder("sub");
    const int dir = open(tree.Root().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    std::vector<DirEntry> entries;
    ASSERT_TRUE(ListInto(dir, entries));
    std::sort(entries.begin(), entries.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    // Each of the files plus the one folder, after sorting, so duplicates sit next to each other.
    ASSERT_EQ(entries.size(), std::size_t{kFiles + 1});
    EXPECT_TRUE(std::adjacent_find(entries.begin(), entries.end(),
                                   [](const DirEntry& a, const DirEntry& b) {
                                       return a.name == b.name;
                                   }) == entries.end())
        << "an entry listed twice";
    EXPECT_EQ(
        std::count_if(entries.begin(), entries.end(), [](const DirEntry& e) { return e.isDir; }),
        1);
    // After the full listing, the same descriptor still serves a deletion relative to it.
    EXPECT_TRUE(DeleteAt(dir, "a-rather-long-file-name-to-fill-the-buffer-7.tmp").ok);
    close(dir);

    const int plain =
        open(tree.Path("a-rather-long-file-name-to-fill-the-buffer-8.tmp").constData(),
             O_RDONLY | O_CLOEXEC);
    ASSERT_GE(plain, 0);
    entries.clear();
    // Listing through a regular file's descriptor fails and adds no entries.
    EXPECT_FALSE(ListInto(plain, entries)) << "not a folder";
    EXPECT_TRUE(entries.empty());
    close(plain);
}

} // namespace
