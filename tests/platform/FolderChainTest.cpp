/*
 * These tests exercise FolderChain, OpenFolderStepByStep, MoveToTrashAt, DeleteAt, SizeAt and
 * MountText against real folders that a fresh TempTree builds for each test, so the tests share no
 * state. Folders are compared by their (device, inode) pair, which is the identity the chain
 * itself checks. Descriptor counts taken from /proc/self/fd show whether levels are closed or
 * leaked. A test comes back to a level after the folders have changed on disk, to show that a
 * reopened level is checked again instead of trusted by name.
 */
#include "platform/FolderChain.h"
#include "platform/FileOps.h"
#include "platform/Mounts.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

using namespace pgm::platform;
using pgm::test::TempTree;

// stat follows links, so the path of a link yields its target's id; this is how the test shows
// that a root given as a link resolves to "sub".
FolderId IdOf(const QByteArray& path)
{
    struct stat st;
    EXPECT_EQ(stat(path.constData(), &st), 0) << path.constData();
    return {st.st_dev, st.st_ino};
}

FolderId IdOfFd(int fd)
{
    struct stat st;
    EXPECT_EQ(fstat(fd, &st), 0);
    return {st.st_dev, st.st_ino};
}

// The count includes "." and "..", and the descriptor that opendir holds while counting. Only
// differences between two counts are used, so these fixed extras cancel. If /proc cannot be
// opened, the count is 0.
int OpenDescriptors()
{
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (dir && readdir(dir))
        ++count;
    if (dir)
        closedir(dir);
    return count;
}

// Builds nested names: Levels(1) is "l" and Levels(3) is "l/l/l". The first level has no slash and
// each later one adds "/l". Levels(0) is empty.
QByteArray Levels(int count)
{
    QByteArray relative;
    for (int i = 0; i < count; ++i)
        relative += (i ? "/l" : "l");
    return relative;
}

TEST(FolderChain, EntersOnlyRealFoldersAndTheOnesExpected)
{
    TempTree tree;
    tree.Folder("sub");
    tree.Folder("other");
    tree.File("file");
    tree.Link("link", tree.Path("sub"));
    FolderChain chain;
    // Id(0) must equal the target's id. The link is resolved once, at the root, and is not kept as
    // a link.
    ASSERT_TRUE(chain.OpenRoot(tree.Path("link")).ok) << "the chosen folder may be a link";
    EXPECT_EQ(chain.Id(0), IdOf(tree.Path("sub")));
    // Opening a new root replaces the chain, so the cases below start from the tree's top.
    ASSERT_TRUE(chain.OpenRoot(tree.Root()).ok);

    const FolderId other = IdOf(tree.Path("other"));
    struct Case
    {
        QByteArray name;
        const FolderId* expected;
        bool entered;
    };
    // Enter takes one plain name of a real folder and nothing else: a link, a file, a missing name
    // or any ".." form is refused. When an expected id is given, the folder must also have it.
    // "sub" is refused against other's id, and only "other" with its own id gets in.
    const Case cases[] = {
        {"link", nullptr, false}, {"file", nullptr, false},   {"missing", nullptr, false},
        {"..", nullptr, false},   {"sub/..", nullptr, false}, {"sub", &other, false},
        {"other", &other, true},
    };
    for (const Case& c : cases) {
        // Each case starts again at depth 0, so a refused Enter must leave the depth at 0 and a
        // successful one at 1.
        chain.Truncate(0);
        EXPECT_EQ(chain.Enter(c.name, c.expected).ok, c.entered) << c.name.constData();
        EXPECT_EQ(chain.Depth(), c.entered ? 1u : 0u) << c.name.constData();
    }
    // Only the last case entered, so the chain ends one level down, in "other".
    EXPECT_EQ(IdOfFd(chain.Fd()), other);
}

TEST(FolderChain, DeepChainsKeepFewDescriptorsAndCheckReopenedLevels)
{
    TempTree tree;
    tree.Folder(Levels(150));
    const int before = OpenDescriptors();
    FolderChain chain;
    ASSERT_TRUE(chain.OpenRoot(tree.Root()).ok);
    for (int i = 0; i < 150; ++i)
        ASSERT_TRUE(chain.Enter("l").ok) << i;
    // 150 levels are held with at most 70 new descriptors. Some upper levels are therefore closed
    // and are reopened by name when needed.
    EXPECT_LE(OpenDescriptors() - before, 70);
    EXPECT_EQ(IdOfFd(chain.Fd()), IdOf(tree.Path(Levels(150))));

    // Back up to a level whose descriptor was closed: it is reopened by name
    // and must still be the same folder.
    chain.Truncate(40);
    ASSERT_GE(chain.Fd(), 0);
    // Truncate(40) reopens level 40 by name, and its id must match the folder originally entered.
    EXPECT_EQ(IdOfFd(chain.Fd()), IdOf(tree.Path(Levels(40))));

    for (int i = 40; i < 150; ++i)
        ASSERT_TRUE(chain.Enter("l").ok) << i;
    // Level 20 is swapped for another folder of the same shape.
    ASSERT_EQ(
        rename(tree.Path(Levels(20)).constData(), (tree.Path(Levels(19)) + "/moved").constData()),
        0);
    // Level 20 and everything below it are now under "moved", with their old inodes. This call
    // makes fresh folders at the old names down to level 30. Reopening level 30 by name reaches a
    // new inode, the id check fails, and Fd is negative.
    tree.Folder(Levels(30));
    chain.Truncate(30);
    EXPECT_LT(chain.Fd(), 0) << "a replaced level is never taken for the old one";
}

// The way without openat2: level by level from the root, never through a
// link or a file, never out; a missing level is made only when asked for.
TEST(OpenFolderStepByStep, ReachesOnlyRealFoldersBelowTheRoot)
{
    TempTree tree;
    tree.Folder("root/a/b/c");
    tree.File("root/a/file");
    tree.Folder("outside");
    tree.Link("root/a/link", tree.Path("root/a/b"));
    tree.Link("root/a/out", tree.Path("outside"));
    // This descriptor is the starting point of every walk. It is opened before the count, so it
    // does not show as a leak.
    const int root = open(tree.Path("root").constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(root, 0);
    const int before = OpenDescriptors();

    struct Case
    {
        const char* relative;
        MissingFolders missingFolders;
        const char* reached; // below root; nullptr: refused
        bool missing = false;
    };
    // Links are refused even with Make, whether they point inside or outside the root. So are a
    // file used as a middle level, "..", an empty component and an empty path. With Refuse,
    // "a/new/deeper" only reports that it is missing. With Make, it creates both levels.
    const Case cases[] = {
        {"a", MissingFolders::Refuse, "a"},
        {"a/b/c", MissingFolders::Refuse, "a/b/c"},
        {"a/link/c", MissingFolders::Refuse, nullptr},
        {"a/out", MissingFolders::Make, nullptr},
        {"a/file/c", MissingFolders::Make, nullptr},
        {"a/../../outside", MissingFolders::Make, nullptr},
        {"a//b", MissingFolders::Make, nullptr},
        {"", MissingFolders::Make, nullptr},
        {"a/new/deeper", MissingFolders::Refuse, nullptr, true},
        {"a/new/deeper", MissingFolders::Make, "a/new/deeper"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        // missing starts as the opposite of the expected value, so a case passes only if the call
        // sets it.
        bool missing = !c.missing;
        const int fd = OpenFolderStepByStep(root, c.relative, c.missingFolders, &missing);
        // errno is saved straight away, because the EXPECT macros below may change it.
        const int err = errno;
        EXPECT_EQ(missing, c.missing);
        if (!c.reached) {
            EXPECT_LT(fd, 0);
            EXPECT_NE(err, 0);
            // This closes a descriptor handed out for a refused case, so the final count stays
            // exact.
            if (fd >= 0)
                close(fd);
            continue;
        }
        ASSERT_GE(fd, 0) << strerror(err);
        EXPECT_EQ(IdOfFd(fd), IdOf(tree.Path(QByteArray("root/") + c.reached)));
        // O_PATH marks a descriptor that can serve as a starting point for lookups but not for
        // reading, the same kind openat2 returns for this walk.
        EXPECT_EQ(fcntl(fd, F_GETFL) & O_PATH, O_PATH) << "as openat2 gives it";
        close(fd);
    }
    // Nothing was made by a refusal, nor outside; what was made is private.
    EXPECT_FALSE(tree.Exists("root/a/file/c"));
    EXPECT_FALSE(tree.Exists("outside/c"));
    struct stat st = {};
    ASSERT_EQ(stat(tree.Path("root/a/new").constData(), &st), 0);
    // The mask keeps the permission, setuid, setgid and sticky bits and drops the type. The made
    // folder must be exactly 0700.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // Equal counts after all the cases show that every intermediate level was closed on success
    // and on refusal alike.
    EXPECT_EQ(OpenDescriptors(), before) << "no level left open";
    close(root);
}

TEST(MoveToTrashAt, RefusesWhenThePathLeadsToAnotherFolder)
{
    TempTree tree;
    tree.File("real/x.tmp", 1);
    tree.File("decoy/x.tmp", 1);
    tree.File("real/y.tmp", 1);
    const int real = open(tree.Path("real").constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(real, 0);

    // decoy/x.tmp has the same name and size as real/x.tmp, but the path leads to another folder.
    // The move is refused, both files stay, and trashRefused stays false because the check failed,
    // not the trash.
    TrashResult outcome = MoveToTrashAt(real, "x.tmp", tree.Path("decoy/x.tmp"));
    EXPECT_FALSE(outcome.result.ok);
    EXPECT_FALSE(outcome.trashRefused) << "the trash is not to blame";
    EXPECT_TRUE(tree.Exists("decoy/x.tmp"));
    EXPECT_TRUE(tree.Exists("real/x.tmp"));

    EXPECT_FALSE(MoveToTrashAt(real, "x.tmp", tree.Path("real/y.tmp")).result.ok)
        << "the path must name the entry";
    // A missing entry fails on its own account, not as a trash refusal.
    outcome = MoveToTrashAt(real, "gone.tmp", tree.Path("real/gone.tmp"));
    EXPECT_FALSE(outcome.result.ok);
    EXPECT_FALSE(outcome.trashRefused);

    // Only when the descriptor, the name and the path all name one entry is it moved into the
    // trash.
    outcome = MoveToTrashAt(real, "x.tmp", tree.Path("real/x.tmp"));
    EXPECT_TRUE(outcome.result.ok) << qPrintable(outcome.result.error);
    EXPECT_FALSE(tree.Exists("real/x.tmp"));
    EXPECT_TRUE(tree.InTrash("x.tmp"));
    close(real);
}

TEST(DeleteAt, RemovesOnlyPlainNamesOfTheOpenFolder)
{
    TempTree tree;
    tree.File("dir/a.tmp", 3);
    tree.File("b.tmp", 3);
    const int dir = open(tree.Path("dir").constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir, 0);
    EXPECT_EQ(SizeAt(dir, "a.tmp"), 3);
    // Names are resolved only inside the descriptor's folder, so "../b.tmp" and "." are refused
    // and b.tmp survives.
    EXPECT_FALSE(DeleteAt(dir, "../b.tmp").ok) << "a name never climbs out";
    EXPECT_FALSE(DeleteAt(dir, ".").ok);
    // For such a name SizeAt gives 0, even though b.tmp holds 3 bytes.
    EXPECT_EQ(SizeAt(dir, "../b.tmp"), 0);
    EXPECT_TRUE(DeleteAt(dir, "a.tmp").ok);
    EXPECT_FALSE(tree.Exists("dir/a.tmp"));
    EXPECT_TRUE(tree.Exists("b.tmp"));
    close(dir);
}

TEST(MountText, NamesTheMountPointAndType)
{
    struct stat st;
    ASSERT_EQ(stat("/proc", &st), 0);
    // The text is the mount point, then the filesystem type in parentheses.
    EXPECT_EQ(MountText(st.st_dev), QStringLiteral("/proc (proc)"));
    // A device number that matches no mount gives empty text.
    EXPECT_TRUE(MountText(makedev(4095, 1048575)).isEmpty());
}

} // namespace
