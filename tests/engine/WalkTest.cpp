// The walk with folders listed ahead on other threads: the same table in the
// same order as the walk alone, the same refusals, nothing left open. Also
// run under ThreadSanitizer (./test --tsan).
#include "engine/FileCollector.h"
#include "engine/Filters.h"
#include "platform/Wildcard.h"
#include "tests/support/FolderListing.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace pgm;
using pgm::test::TempTree;

const QStringList kTerms{QStringLiteral("tmp"), QStringLiteral("bak"), QStringLiteral("thumbs.db")};

// What a walk produced: the matches' paths in order, and the folder table
// as path, device and inode.
struct Walked
{
    std::vector<QByteArray> paths;
    std::vector<QByteArray> folders;
    bool operator==(const Walked&) const = default;
};

Walked Walk(const QByteArray& root, int threads, const std::function<bool()>& keepGoing = {},
            const engine::WalkedFolders* walkedBefore = nullptr)
{
    engine::CollectedFiles files;
    engine::FolderCursor cursor;
    engine::CollectOptions options;
    options.listingThreads = threads;
    options.walkedBefore = walkedBefore;
    engine::GetAllFiles(root, files, kTerms, cursor, keepGoing, options);
    Walked walked;
    for (std::size_t i = 0; i < files.Size(); ++i)
        walked.paths.push_back(files.Path(i));
    for (std::size_t f = 0; f < files.FolderCount(); ++f) {
        const auto folder = static_cast<engine::CollectedFiles::FolderIndex>(f);
        const platform::FolderId id = files.Id(folder);
        walked.folders.push_back(files.FolderPrefix(folder) + ' ' + QByteArray::number(id.dev) +
                                 ':' + QByteArray::number(id.ino));
    }
    return walked;
}

std::size_t OpenDescriptors()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

platform::FolderId IdOf(const QByteArray& path)
{
    struct stat st = {};
    EXPECT_EQ(lstat(path.constData(), &st), 0) << path.constData();
    return {st.st_dev, st.st_ino};
}

// The order a walk must produce, found by paths alone: a folder's matches
// grouped by term in listing order, then each subfolder's whole subtree in
// listing order; no dot folder and no link entered.
void Expected(const QByteArray& folder, std::vector<QByteArray>& out)
{
    std::vector<test::ListedEntry> entries;
    if (!test::ListFolderEntries(folder, entries, true))
        return;
    for (const QString& term : kTerms) {
        const platform::WildcardMask mask(engine::MaskForTerm(term));
        for (const test::ListedEntry& entry : entries)
            if (!entry.isDir && mask.Matches(entry.name))
                out.push_back(folder + '/' + entry.name);
    }
    for (const test::ListedEntry& entry : entries)
        if (entry.isDir && !entry.name.startsWith('.'))
            Expected(folder + '/' + entry.name, out);
}

void MakeFile(const QByteArray& path)
{
    const int fd = open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path.constData();
    close(fd);
}

// A random tree of about `folders` folders: fan-out from none to a dozen,
// files of which some match one term or two, dot folders and links that the
// walk must not enter, and a chain deeper than the descriptors a walk keeps
// open, with a second subfolder on every level.
void MakeRandomTree(const QByteArray& root, unsigned seed, int folders)
{
    std::mt19937 rng(seed);
    const char* const kEnds[] = {".tmp", ".TMP", ".bak", ".txt", ".tmpx", ".tmp.bak", "", ".jpg"};
    std::vector<QByteArray> todo{root};
    int made = 0;
    for (std::size_t i = 0; i < todo.size(); ++i) {
        const QByteArray folder = todo[i]; // todo grows below
        const int files = static_cast<int>(rng() % 8);
        for (int f = 0; f < files; ++f) {
            const unsigned pick = rng() % 10;
            MakeFile(folder + '/' +
                     (pick == 0 ? QByteArray("Thumbs.db")
                                : "f" + QByteArray::number(rng() % 1000) +
                                      kEnds[pick % std::size(kEnds)]));
        }
        const unsigned shape = rng() % 10;
        int subfolders = made >= folders ? 0 : shape < 3 ? 0 : shape < 8 ? 1 + rng() % 4 : 12;
        if (made < folders && i + 1 == todo.size())
            subfolders = 6; // the tree must not end before its size

        for (int s = 0; s < subfolders; ++s) {
            const QByteArray sub =
                folder + "/d" + QByteArray::number(rng() % 100000) + (rng() % 4 == 0 ? ".tmp" : "");
            if (mkdir(sub.constData(), 0755) == 0) {
                todo.push_back(sub);
                ++made;
            }
        }
        if (rng() % 20 == 0) {
            mkdir((folder + "/.hidden").constData(), 0755);
            MakeFile(folder + "/.hidden/in.tmp");
        }
        if (rng() % 20 == 0) {
            ASSERT_EQ(symlink(root.constData(), (folder + "/up").constData()), 0);
        }
    }
    QByteArray deep = root;
    for (int level = 0; level < 100; ++level) {
        deep += "/deep" + QByteArray::number(level);
        ASSERT_EQ(mkdir(deep.constData(), 0755), 0);
        ASSERT_EQ(mkdir((deep + "/side").constData(), 0755), 0);
        MakeFile(deep + "/side/s.tmp");
        MakeFile(deep + "/x.bak");
    }
}

TEST(Walk, RandomTreesGiveTheSameTableWithAndWithoutThreads)
{
    for (unsigned seed = 1; seed <= 8; ++seed) {
        TempTree tree;
        MakeRandomTree(tree.Root(), seed, 1200);
        std::vector<QByteArray> expected;
        Expected(tree.Root(), expected);
        const Walked alone = Walk(tree.Root(), 0);
        ASSERT_EQ(alone.paths, expected) << "seed " << seed;
        ASSERT_GT(alone.folders.size(), 1200u);

        const std::size_t descriptors = OpenDescriptors();
        std::size_t most = 0;
        int calls = 0;
        // Now and then a slow walk, so that the threads fill what they may
        // hold ahead and wait for it.
        const auto slow = [&, seed] {
            if (++calls % 50 == 0)
                most = std::max(most, OpenDescriptors());
            if (seed % 2 && calls % 5 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            return true;
        };
        for (const int threads : {1, 3}) {
            EXPECT_EQ(Walk(tree.Root(), threads, slow), alone)
                << "seed " << seed << ", " << threads << " threads";
            EXPECT_EQ(OpenDescriptors(), descriptors) << "seed " << seed;
        }
        // The folders held ahead, their parents and the walk's own levels:
        // a few hundred at most, however deep or wide the tree.
        EXPECT_LT(most, descriptors + 300) << "seed " << seed;
    }
}

// Folders that an earlier walk of the same run took in are left out with
// all below them, whichever thread lists their parent.
TEST(Walk, FoldersAnEarlierWalkTookAreLeftOutWithTheThreadsAsWithout)
{
    TempTree tree;
    MakeRandomTree(tree.Root(), 5, 600);
    const Walked whole = Walk(tree.Root(), 0);
    engine::WalkedFolders before;
    std::vector<QByteArray> taken; // their paths, each followed by '/'
    int index = 0;
    for (const auto& entry : std::filesystem::directory_iterator(tree.Root().constData())) {
        if (!entry.is_directory() || entry.is_symlink() || index++ % 2)
            continue;
        const QByteArray path = QByteArray::fromStdString(entry.path().string());
        engine::CollectedFiles files;
        engine::FolderCursor cursor;
        engine::GetAllFiles(path, files, kTerms, cursor);
        for (std::size_t f = 0; f < files.FolderCount(); ++f)
            before.insert(files.Id(static_cast<engine::CollectedFiles::FolderIndex>(f)));
        taken.push_back(path + '/');
    }
    ASSERT_FALSE(taken.empty());
    Walked expected;
    for (const QByteArray& path : whole.paths)
        if (std::none_of(taken.begin(), taken.end(),
                         [&path](const QByteArray& prefix) { return path.startsWith(prefix); }))
            expected.paths.push_back(path);
    ASSERT_LT(expected.paths.size(), whole.paths.size());
    for (const int threads : {0, 1, 3})
        EXPECT_EQ(Walk(tree.Root(), threads, {}, &before).paths, expected.paths)
            << threads << " threads";
    EXPECT_TRUE(Walk(QByteArray(taken[0]).chopped(1), 3, {}, &before).paths.empty())
        << "a watched folder taken in whole yields nothing";
}

// An inside tree "a/sN/tN/x.tmp" and an outside one of the same shape.
struct SwapFixture
{
    static constexpr int kFolders = 40;
    TempTree inside;
    TempTree outside;
    std::vector<platform::FolderId> insideIds;
    std::vector<platform::FolderId> outsideIds;

    SwapFixture()
    {
        for (int i = 0; i < kFolders; ++i) {
            const QByteArray sub = "a/s" + QByteArray::number(i);
            inside.File(sub + "/t/x.tmp");
            outside.File(sub + "/t/x.tmp");
        }
        for (TempTree* tree : {&inside, &outside}) {
            auto& ids = tree == &inside ? insideIds : outsideIds;
            ids.push_back(IdOf(tree->Root()));
            ids.push_back(IdOf(tree->Path("a")));
            for (int i = 0; i < kFolders; ++i) {
                const QByteArray sub = "a/s" + QByteArray::number(i);
                ids.push_back(IdOf(tree->Path(sub)));
                ids.push_back(IdOf(tree->Path(sub + "/t")));
            }
        }
    }

    // Moves a/sN aside and plants a link to the outside one in its place.
    void Swap(int i)
    {
        const QByteArray sub = "a/s" + QByteArray::number(i);
        EXPECT_EQ(rename(inside.Path(sub).constData(), inside.Path(sub + ".moved").constData()), 0);
        inside.Link(sub, outside.Path(sub));
    }

    // Every folder of the table is one of the inside tree's.
    void ExpectInside(const engine::CollectedFiles& files, const std::string& what) const
    {
        for (std::size_t f = 0; f < files.FolderCount(); ++f) {
            const platform::FolderId id =
                files.Id(static_cast<engine::CollectedFiles::FolderIndex>(f));
            EXPECT_EQ(std::count(outsideIds.begin(), outsideIds.end(), id), 0) << what;
            EXPECT_EQ(std::count(insideIds.begin(), insideIds.end(), id), 1) << what;
        }
    }
};

// Every folder the removal reaches again for a collected entry is one of
// the inside tree's: a folder swapped for a link is not reached at all.
void ExpectReachedInside(const SwapFixture& fixture, const engine::CollectedFiles& files,
                         engine::FolderCursor& cursor, const std::string& what)
{
    for (std::size_t i = 0; i < files.Size(); ++i) {
        const int fd = cursor.ReachFromRoot(files, files.FolderOf(i));
        if (fd < 0)
            continue;
        struct stat st = {};
        ASSERT_EQ(fstat(fd, &st), 0);
        const platform::FolderId id{st.st_dev, st.st_ino};
        EXPECT_EQ(std::count(fixture.outsideIds.begin(), fixture.outsideIds.end(), id), 0)
            << what << ": " << files.Path(i).constData();
    }
}

TEST(Walk, FoldersSwappedForLinksWhileThreadsListAheadNeverLeadOutside)
{
    // At chosen moments between folders: the threads have usually opened
    // some of the swapped folders already, others not yet. Whatever was
    // opened ahead was opened through its parent without following a link,
    // so every folder in the table is an inside one, and the removal's own
    // reach from the watched folder refuses the links.
    for (const int swapAt : {1, 2, 3, 10, 40, 70}) {
        for (const int threads : {0, 3}) {
            SwapFixture fixture;
            engine::CollectedFiles files;
            engine::FolderCursor cursor;
            engine::CollectOptions options;
            options.listingThreads = threads;
            int calls = 0;
            engine::GetAllFiles(
                fixture.inside.Root(), files, kTerms, cursor,
                [&] {
                    if (++calls == swapAt)
                        for (int i = 0; i < SwapFixture::kFolders; i += 3)
                            fixture.Swap(i);
                    return true;
                },
                options);
            const std::string what =
                "swap at " + std::to_string(swapAt) + ", " + std::to_string(threads) + " threads";
            fixture.ExpectInside(files, what);
            EXPECT_GT(files.Size(), 0u) << what;
            ExpectReachedInside(fixture, files, cursor, what);
        }
    }
    // While the walk runs, from another thread.
    for (int round = 0; round < 5; ++round) {
        SwapFixture fixture;
        std::atomic<bool> started{false};
        std::thread swapper([&] {
            while (!started.load())
                std::this_thread::yield();
            for (int i = 0; i < SwapFixture::kFolders; ++i)
                fixture.Swap((i * 7 + round) % SwapFixture::kFolders);
        });
        engine::CollectedFiles files;
        engine::FolderCursor cursor;
        engine::CollectOptions options;
        options.listingThreads = 3;
        engine::GetAllFiles(
            fixture.inside.Root(), files, kTerms, cursor,
            [&] {
                started.store(true);
                return true;
            },
            options);
        swapper.join();
        const std::string what = "round " + std::to_string(round);
        fixture.ExpectInside(files, what);
        ExpectReachedInside(fixture, files, cursor, what);
    }
}

TEST(Walk, StoppedBetweenFoldersWithNothingLeftOpen)
{
    TempTree tree;
    MakeRandomTree(tree.Root(), 99, 2000);
    const Walked whole = Walk(tree.Root(), 0);
    const std::size_t descriptors = OpenDescriptors();
    for (const int stopAt : {1, 2, 5, 60, 400}) {
        for (const int threads : {0, 3}) {
            int calls = 0;
            const Walked part = Walk(tree.Root(), threads, [&] { return ++calls < stopAt; });
            EXPECT_EQ(calls, stopAt) << "no folder is entered after the stop";
            EXPECT_EQ(part.folders.size(), static_cast<std::size_t>(std::max(stopAt - 1, 0)))
                << threads << " threads, stop at " << stopAt;
            EXPECT_TRUE(std::equal(part.paths.begin(), part.paths.end(), whole.paths.begin()))
                << "what was collected is the start of the whole walk";
            EXPECT_EQ(OpenDescriptors(), descriptors) << threads << " threads, stop at " << stopAt;
        }
    }
    // Cancelled from another thread, as the preview does.
    std::atomic<bool> cancel{false};
    std::atomic<int> entered{0};
    std::thread canceller([&] {
        while (entered.load() < 100)
            std::this_thread::yield();
        cancel.store(true);
    });
    const Walked part = Walk(tree.Root(), 3, [&] {
        ++entered;
        return !cancel.load();
    });
    canceller.join();
    EXPECT_LT(part.folders.size(), whole.folders.size());
    EXPECT_TRUE(std::equal(part.paths.begin(), part.paths.end(), whole.paths.begin()));
    EXPECT_EQ(OpenDescriptors(), descriptors);
}

TEST(Walk, FoldersThatCannotBeReadAddNothingWithTheThreadsAsWithout)
{
    TempTree tree;
    for (int i = 0; i < 30; ++i)
        tree.File("open" + QByteArray::number(i) + "/b.tmp");
    tree.File("closed/a.tmp");   // neither listed nor entered
    tree.File("passonly/a.tmp"); // not readable: not entered either
    tree.File("listonly/a.tmp"); // listed, its subfolders not entered
    tree.File("listonly/sub/c.tmp");
    chmod(tree.Path("closed").constData(), 0);
    chmod(tree.Path("passonly").constData(), 0111);
    chmod(tree.Path("listonly").constData(), 0555 & ~0111);
    chmod(tree.Root().constData(), 0755);
    // Permission bits do not stop root: the walks run in a child that has
    // dropped to an unprivileged user, from inside the tree.
    const int status = test::ExitStatusAsNobodyIn(tree.Root(), [] {
        const Walked alone = Walk(".", 0);
        std::vector<QByteArray> sorted = alone.paths;
        std::sort(sorted.begin(), sorted.end());
        std::vector<QByteArray> expected{"./listonly/a.tmp"};
        for (int i = 0; i < 30; ++i)
            expected.push_back("./open" + QByteArray::number(i) + "/b.tmp");
        std::sort(expected.begin(), expected.end());
        if (sorted != expected)
            return 1;
        return Walk(".", 3) == alone ? 0 : 2;
    });
    for (const char* name : {"closed", "passonly", "listonly"})
        chmod(tree.Path(name).constData(), 0755);
    EXPECT_EQ(status, 0) << "1: wrong result alone, 2: another with threads, 3/4/-1: set-up failed";
}

} // namespace
