/*
 * Tests the folder walk and the store it fills. Collect runs a walk with a callback that counts
 * the folders entered, then turns each match into its full path. Expected orders are built from
 * the folder's real listing order and the same wildcard matcher, so they don't depend on a fixed
 * order. Cases cover which names the terms meet, links, unreadable and very deep folders, a folder
 * swapped during the walk, an early stop, and the per-match memory.
 */
#include "engine/FileCollector.h"
#include "engine/Filters.h"
#include "platform/Wildcard.h"
#include "tests/support/FolderListing.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace pgm;
using pgm::test::TempTree;

std::vector<QByteArray> Paths(const engine::CollectedFiles& files)
{
    std::vector<QByteArray> paths;
    for (std::size_t i = 0; i < files.Size(); ++i)
        paths.push_back(files.Path(i));
    return paths;
}

// The callback runs once for each folder entered and returns true so the walk goes on; the count
// is stored in *folders when it is given.
std::vector<QByteArray> Collect(const QByteArray& folder, const QStringList& terms,
                                int* folders = nullptr)
{
    engine::CollectedFiles files;
    engine::FolderCursor cursor;
    int count = 0;
    engine::GetAllFiles(folder, files, terms, cursor, [&count] {
        ++count;
        return true;
    });
    if (folders)
        *folders = count;
    return Paths(files);
}

// For cases where only the set of matches matters, not the walk order.
std::vector<QByteArray> Sorted(std::vector<QByteArray> paths)
{
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The names of `folder` that `mask` matches, in the file system's order.
std::vector<QByteArray> Listed(const QByteArray& folder, const QString& mask)
{
    std::vector<test::ListedEntry> entries;
    test::ListFolderEntries(folder, entries, false);
    const platform::WildcardMask matcher(mask);
    std::vector<QByteArray> out;
    for (const auto& entry : entries)
        if (matcher.Matches(entry.name))
            out.push_back(folder + '/' + entry.name);
    return out;
}

// In the root, all matches of the first term come first, then the second, then the third, each in
// listing order. Then come the subfolders in listing order, each walked whole. Case, as with
// b.TMP, is left to the same matcher.
TEST(GetAllFiles, SearchesOfAFolderComeBeforeItsSubtreesInOrder)
{
    TempTree tree;
    for (const char* name : {"a.tmp", "b.TMP", "c.bak", "d.BAK", "thumbs.db", "keep.txt",
                             "one/x.tmp", "one/deep/y.bak", "two/z.tmp", "two/Thumbs.db"})
        tree.File(name);
    const QStringList terms{QStringLiteral("tmp"), QStringLiteral("bak"),
                            QStringLiteral("thumbs.db")};

    std::vector<QByteArray> expected;
    for (const QString& mask :
         {QStringLiteral("*.tmp"), QStringLiteral("*.bak"), QStringLiteral("thumbs.db")})
        for (const QByteArray& path : Listed(tree.Root(), mask))
            expected.push_back(path);
    // Subtrees in listing order, each whole before the next.
    for (const QByteArray& sub : Listed(tree.Root(), QStringLiteral("*"))) {
        if (sub.endsWith("/one")) {
            expected.push_back(sub + "/x.tmp");
            expected.push_back(sub + "/deep/y.bak");
        } else if (sub.endsWith("/two")) {
            for (const QString& mask :
                 {QStringLiteral("*.tmp"), QStringLiteral("*.bak"), QStringLiteral("thumbs.db")})
                for (const QByteArray& path : Listed(sub, mask))
                    expected.push_back(path);
        }
    }
    int folders = 0;
    EXPECT_EQ(Collect(tree.Root(), terms, &folders), expected);
    // Four folders: the root, one, one/deep and two.
    EXPECT_EQ(folders, 4) << "events are processed once per folder entered";
}

TEST(GetAllFiles, WhatTheTermsMeet)
{
    TempTree tree;
    for (const char* name : {"x.Makefile", "Makefile", "tar.gz", "a.tar.gz", "plain", "a.b.tmp",
                             "cache.tmp/inner.tmp", ".git/hidden.tmp", "n\xff\xfe.tmp"})
        tree.File(name);
    // A folder named like a match, inside a dot folder that is not entered.
    tree.Folder(".git/sub.tmp");
    const QByteArray r = tree.Root() + '/';

    struct Case
    {
        const char* what;
        QStringList terms;
        std::vector<QByteArray> expected; // sorted
    };
    const Case cases[] = {
        {"a picked name without a dot searches as an extension",
         {engine::NormaliseFilter(QStringLiteral("Makefile"))},
         {r + "x.Makefile"}},
        {"*.tar.gz finds only the name tar.gz",
         {engine::NormaliseFilter(QStringLiteral("*.tar.gz"))},
         {r + "tar.gz"}},
        {"a matching folder is entered, never collected; dot folders are not entered",
         {QStringLiteral("tmp")},
         {r + "a.b.tmp", r + "cache.tmp/inner.tmp", r + "n\xff\xfe.tmp"}},
        {"*.* takes every file but no folder, . and .. least of all",
         {engine::NormaliseFilter(QStringLiteral("*.*"))},
         {r + "Makefile", r + "a.b.tmp", r + "a.tar.gz", r + "cache.tmp/inner.tmp",
          r + "n\xff\xfe.tmp", r + "plain", r + "tar.gz", r + "x.Makefile"}},
        {"two terms meeting one file collect it once",
         {QStringLiteral("inner.tmp"), QStringLiteral("tmp")},
         {r + "a.b.tmp", r + "cache.tmp/inner.tmp", r + "n\xff\xfe.tmp"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Sorted(Collect(tree.Root(), c.terms)), c.expected) << c.what;
}

// Five folders are entered, the root, a, a/b, a/b/c and d, although no term is given.
TEST(GetAllFiles, WithoutTermsNothingIsCollectedButEveryFolderIsWalked)
{
    TempTree tree;
    tree.File("a/b/c/x.tmp");
    tree.File("d/y.tmp");
    int folders = 0;
    EXPECT_TRUE(Collect(tree.Root(), {}, &folders).empty());
    EXPECT_EQ(folders, 5);
}

// Only the link named like a match is collected, as the link's own path; the links to folders are
// not entered.
TEST(GetAllFiles, LinksAreNeverFollowedAndNothingOutsideIsCollected)
{
    TempTree outside;
    outside.File("victim.tmp");
    TempTree tree;
    tree.Link("linked", outside.Root());
    tree.Link("linked.tmp", outside.Path("victim.tmp"));
    tree.Link("up", tree.Root()); // a loop if it were followed
    const std::vector<QByteArray> files = Collect(tree.Root(), {QStringLiteral("tmp")});
    EXPECT_EQ(files, std::vector<QByteArray>{tree.Path("linked.tmp")});
}

TEST(GetAllFiles, TrailingSlashAndMissingFolder)
{
    TempTree tree;
    tree.File("a.tmp");
    // The trailing slash must not double the separator in the collected path.
    EXPECT_EQ(Collect(tree.Root() + '/', {QStringLiteral("tmp")}),
              std::vector<QByteArray>{tree.Path("a.tmp")});
    EXPECT_TRUE(Collect(tree.Path("gone"), {QStringLiteral("tmp")}).empty());
    EXPECT_TRUE(Collect(tree.Path("a.tmp"), {QStringLiteral("tmp")}).empty())
        << "a file is not a folder to search";
}

TEST(GetAllFiles, UnreadableSubfolderAddsNothingAndTheWalkGoesOn)
{
    TempTree tree;
    tree.File("closed/a.tmp");
    tree.File("open/b.tmp");
    chmod(tree.Path("closed").constData(), 0);
    chmod(tree.Root().constData(), 0755);
    // Permission bits do not stop root, so the walk runs in a child that has
    // dropped to an unprivileged user, from inside the tree (the folders
    // above it may be closed to that user).
    const int status = test::ExitStatusAsNobodyIn(tree.Root(), [] {
        engine::CollectedFiles files;
        engine::FolderCursor cursor;
        engine::GetAllFiles(".", files, {QStringLiteral("tmp")}, cursor);
        // The walk started at ".", so paths are relative to it.
        return Paths(files) == std::vector<QByteArray>{"./open/b.tmp"} ? 0 : 1;
    });
    // Restores the bits before the result is checked.
    chmod(tree.Path("closed").constData(), 0755);
    EXPECT_EQ(status, 0) << "1: wrong result, 3/4/-1: set-up failed";
}

TEST(GetAllFiles, TwoHundredLevelsDeep)
{
    TempTree tree;
    QByteArray relative;
    for (int i = 0; i < 200; ++i)
        relative += "level" + QByteArray::number(i) + '/';
    tree.File(relative + "bottom.tmp");
    const std::vector<QByteArray> files = Collect(tree.Root(), {QStringLiteral("tmp")});
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], tree.Path(relative + "bottom.tmp"));
    // The levels alone take 10×7 + 90×8 + 100×9 = 1690 bytes, so the path passes 1500.
    EXPECT_GT(files[0].size(), 1500);
}

TEST(GetAllFiles, AFolderSwappedForALinkDuringTheWalkNeverLeadsOutside)
{
    // Before each folder is entered, "a" is renamed away and a link to a
    // folder of the same shape outside takes its place.
    for (int swapAt = 1; swapAt <= 3; ++swapAt) {
        TempTree outside;
        outside.File("y.tmp");
        outside.File("b/x.tmp");
        std::vector<platform::FolderId> outsideIds;
        for (const QByteArray& path : {outside.Root(), outside.Path("b")}) {
            struct stat st;
            ASSERT_EQ(stat(path.constData(), &st), 0);
            // A folder is identified by its device and inode, the same pair the store keeps for
            // each folder.
            outsideIds.push_back({st.st_dev, st.st_ino});
        }
        TempTree tree;
        tree.File("a/y.tmp");
        tree.File("a/b/x.tmp");

        engine::CollectedFiles files;
        engine::FolderCursor cursor;
        int pump = 0;
        engine::GetAllFiles(tree.Root(), files, {QStringLiteral("tmp")}, cursor, [&] {
            if (++pump == swapAt) {
                EXPECT_EQ(rename(tree.Path("a").constData(), tree.Path("a.moved").constData()), 0);
                tree.Link("a", outside.Root());
            }
            return true;
        });
        for (std::size_t i = 0; i < files.Size(); ++i) {
            const platform::FolderId id = files.Id(files.FolderOf(i));
            EXPECT_EQ(std::count(outsideIds.begin(), outsideIds.end(), id), 0)
                << "swap at " << swapAt << ": " << files.Path(i).constData();
        }
        // Swapped right before "a" is entered, nothing of it is collected;
        // before the listing, the moved folder is listed under its new name;
        // after, the walk stays in the folder it entered.
        EXPECT_EQ(files.Size(), swapAt == 2 ? 0u : 2u) << "swap at " << swapAt;
    }
}

TEST(GetAllFiles, EndsWhenToldBetweenFolders)
{
    TempTree tree;
    tree.File("a.tmp");
    tree.File("one/b.tmp");
    tree.File("two/c.tmp");
    engine::CollectedFiles files;
    engine::FolderCursor cursor;
    int calls = 0;
    // The first call returns true and the second false, so the walk stops after the root's own
    // matches.
    engine::GetAllFiles(tree.Root(), files, {QStringLiteral("tmp")}, cursor,
                        [&calls] { return ++calls < 2; });
    EXPECT_EQ(calls, 2) << "no folder is entered after the stop";
    EXPECT_EQ(Paths(files), std::vector<QByteArray>{tree.Path("a.tmp")});
}

TEST(CollectedFiles, KeepsEachMatchSmall)
{
    // A million matches must fit in a few dozen megabytes: a match holds its
    // folder's index and its name, never its full path.
    engine::CollectedFiles files;
    files.SetRoot(QByteArray(200, 'r'), {});
    engine::CollectedFiles::FolderIndex folder = 0;
    for (int depth = 0; depth < 20; ++depth)
        folder = files.AddFolder(folder, QByteArray(100, 'f'), {});
    const int matches = 100000;
    for (int i = 0; i < matches; ++i)
        files.Add(folder, "file" + QByteArray::number(i) + ".tmp");
    // Each of the 100000 matches must take under 64 bytes on average.
    EXPECT_LT(files.MemoryBytes(), static_cast<std::size_t>(matches) * 64);
    // 200 root bytes, 20 times one separator plus 100 name bytes, one separator, and
    // "file99999.tmp" with its 13 bytes.
    EXPECT_EQ(files.Path(matches - 1).size(), 200 + 20 * 101 + 1 + 13);
}

} // namespace
