/*
 * Tests TrashRestorer, which puts an entry that MoveToTrashAt moved to the trash back at its place
 * below a given folder, and the helpers that judge trash folders and .trashinfo contents. Each
 * restore case builds a fresh TempTree, trashes w/sub/deep/f.tmp, then changes the tree or the
 * trash before calling Restore, and checks the reported problem and what is left on disk.
 * BeforeRestore registers a callback through a static setter on TrashRestorer and clears it on
 * destruction, so the callback is set only while one such object lives.
 */
#include "platform/TrashRestore.h"
#include "platform/FileOps.h"
#include "platform/FreedesktopTrash.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace pgm::platform;
using pgm::test::TempTree;

// Reads with plain read calls until end of file or an error, and returns "<missing>" when the open
// fails, so an absent file never equals real content.
QByteArray ReadAll(const QByteArray& path)
{
    QByteArray data;
    const int fd = open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "<missing>";
    char buffer[4096];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
        data.append(buffer, got);
    close(fd);
    return data;
}

// Creates or truncates the file; fchmod follows because the mode given to open is reduced by the
// umask and only applies when the file is newly made.
void Write(const QByteArray& path, const QByteArray& bytes, mode_t mode = 0644)
{
    const int fd = open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    ASSERT_GE(fd, 0) << path.constData();
    ASSERT_EQ(write(fd, bytes.constData(), static_cast<size_t>(bytes.size())), bytes.size());
    fchmod(fd, mode);
    close(fd);
}

// Uses lstat, so a dangling link still counts as present.
bool Present(const QByteArray& path)
{
    struct stat st;
    return lstat(path.constData(), &st) == 0;
}

// Moves `relative` of the tree into the trash as a run does and says where
// it went.
TrashResult Trash(const TempTree& tree, const QByteArray& relative)
{
    const QByteArray path = tree.Path(relative);
    const qsizetype slash = path.lastIndexOf('/');
    // Opens the parent folder and passes its descriptor with the last name, so the move is made
    // relative to the folder; the full path goes along too.
    const int fd = open(path.left(slash).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    TrashResult result = MoveToTrashAt(fd, path.mid(slash + 1), path);
    close(fd);
    return result;
}

class BeforeRestore
{
public:
    explicit BeforeRestore(std::function<void()> action) : action_(std::move(action))
    {
        // The lambda captures nothing and reaches the object through the void* it is registered
        // with, which is cast back to call action_.
        TrashRestorer::SetBeforeRestoreHook(
            [](void* self) { static_cast<BeforeRestore*>(self)->action_(); }, this);
    }
    // Clearing the hook here keeps later cases from calling into a destroyed object, since the
    // optional holding it ends with each loop pass.
    ~BeforeRestore() { TrashRestorer::SetBeforeRestoreHook(nullptr, nullptr); }

private:
    std::function<void()> action_;
};

TEST(TrashRestore, PutsEveryEntryBackWithItsContentAndModeOrSaysWhyNot)
{
    struct Case
    {
        const char* name;
        // Changes the tree or the trash after the move; `trashed` is where
        // the entry went.
        std::function<void(TempTree&, const TrashResult& trashed)> change;
        RestoreProblem expected;
        bool dryRun = false;
        std::function<void(TempTree&)> duringRename = nullptr;
    };
    const Case cases[] = {
        {"plain", nullptr, RestoreProblem::None},
        {"missing folders are made again",
         [](TempTree& tree, const TrashResult&) {
             // Folders are removed deepest first because rmdir only removes empty ones; Restore
             // must make both again.
             ASSERT_EQ(rmdir(tree.Path("w/sub/deep").constData()), 0);
             ASSERT_EQ(rmdir(tree.Path("w/sub").constData()), 0);
         },
         RestoreProblem::None},
        {"place taken",
         [](TempTree& tree, const TrashResult&) { Write(tree.Path("w/sub/deep/f.tmp"), "new"); },
         RestoreProblem::PlaceTaken},
        {"place taken in the last moment", nullptr, RestoreProblem::PlaceTaken, false,
         [](TempTree& tree) {
             // Runs through the hook, so the file appears only once Restore is under way; Restore
             // must still report PlaceTaken and leave "new" in place.
             Write(tree.Path("w/sub/deep/f.tmp"), "new");
         }},
        {"gone from the trash",
         [](TempTree&, const TrashResult& t) {
             // Removing the trashed copy while its info file remains must give Gone.
             ASSERT_EQ(unlink((t.trashFolder + "/files/" + t.trashName).constData()), 0);
         },
         RestoreProblem::Gone},
        {"a folder on the way swapped for a link",
         [](TempTree& tree, const TrashResult&) {
             // outside/deep exists so that a restore through the link would land at
             // outside/deep/f.tmp, which the loop checks after every case.
             tree.Folder("outside/deep");
             ASSERT_EQ(rename(tree.Path("w/sub").constData(), tree.Path("old").constData()), 0);
             tree.Link("w/sub", tree.Path("outside"));
         },
         RestoreProblem::WayBlocked},
        {"a folder on the way replaced by a file",
         [](TempTree& tree, const TrashResult&) {
             ASSERT_EQ(rename(tree.Path("w/sub").constData(), tree.Path("old").constData()), 0);
             tree.File("w/sub", 1);
         },
         RestoreProblem::WayBlocked},
        {"info names another place",
         [](TempTree& tree, const TrashResult& t) {
             // An info file whose Path differs from the place asked for gives InfoMismatch.
             Write(t.trashFolder + "/info/" + t.trashName + ".trashinfo",
                   "[Trash Info]\nPath=" + FreedesktopTrash::EncodePath(tree.Path("w/other")) +
                       "\nDeletionDate=2026-01-01T00:00:00\n");
         },
         RestoreProblem::InfoMismatch},
        {"info missing",
         [](TempTree&, const TrashResult& t) {
             // A missing info file is reported the same way as a mismatching one.
             ASSERT_EQ(unlink((t.trashFolder + "/info/" + t.trashName + ".trashinfo").constData()),
                       0);
         },
         RestoreProblem::InfoMismatch},
        {"dry run", nullptr, RestoreProblem::None, true},
        {"dry run, place taken",
         [](TempTree& tree, const TrashResult&) { Write(tree.Path("w/sub/deep/f.tmp"), "new"); },
         RestoreProblem::PlaceTaken, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        tree.Folder("w/sub/deep");
        // Mode 0640 differs from the default 0644, so a restore that lost the mode would show.
        Write(tree.Path("w/sub/deep/f.tmp"), "content", 0640);
        const TrashResult trashed = Trash(tree, "w/sub/deep/f.tmp");
        ASSERT_TRUE(trashed) << qPrintable(trashed.result.error);
        ASSERT_FALSE(trashed.trashName.isEmpty());
        const QByteArray inTrash = trashed.trashFolder + "/files/" + trashed.trashName;
        const QByteArray info = trashed.trashFolder + "/info/" + trashed.trashName + ".trashinfo";
        ASSERT_TRUE(Present(inTrash));
        if (c.change)
            c.change(tree, trashed);
        // before is read after the change: it holds "new" where a case wrote that, and "<missing>"
        // where the entry is still in the trash.
        const QByteArray before = ReadAll(tree.Path("w/sub/deep/f.tmp"));

        TrashRestorer restorer;
        std::optional<BeforeRestore> hook;
        // The hook is installed only for the case that needs it and goes away when hook leaves
        // scope at the end of the pass.
        if (c.duringRename)
            hook.emplace([&] { c.duringRename(tree); });
        const RestoreOutcome outcome =
            restorer.Restore(tree.Path("w"), tree.Path("w/sub/deep/f.tmp"), trashed.trashFolder,
                             trashed.trashName, c.dryRun);

        EXPECT_EQ(outcome.problem, c.expected) << qPrintable(outcome.reason);
        // Only a real restore without problem moves anything; a dry run, even one with no problem,
        // must leave the entry in the trash.
        const bool moved = c.expected == RestoreProblem::None && !c.dryRun;
        if (moved) {
            EXPECT_EQ(ReadAll(tree.Path("w/sub/deep/f.tmp")), "content");
            struct stat st;
            ASSERT_EQ(lstat(tree.Path("w/sub/deep/f.tmp").constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0640u);
            // 7 is the length of "content".
            EXPECT_EQ(outcome.size, 7);
            EXPECT_FALSE(Present(inTrash));
            EXPECT_FALSE(Present(info)) << "the info file goes with the entry";
        } else {
            // The hook case is checked against "new" because before was read before the hook wrote
            // it.
            EXPECT_EQ(ReadAll(tree.Path("w/sub/deep/f.tmp")), c.duringRename ? "new" : before)
                << "what is at the place stays";
            // The entry stays in the trash in every case but Gone, where the test itself removed
            // it.
            EXPECT_EQ(Present(inTrash), c.expected != RestoreProblem::Gone);
        }
        EXPECT_FALSE(Present(tree.Path("outside/deep/f.tmp"))) << "never through a link";
    }
}

TEST(TrashRestore, MadeFoldersArePrivate)
{
    TempTree tree;
    tree.Folder("w/a");
    Write(tree.Path("w/a/f.tmp"), "x");
    const TrashResult trashed = Trash(tree, "w/a/f.tmp");
    ASSERT_TRUE(trashed) << qPrintable(trashed.result.error);
    ASSERT_EQ(rmdir(tree.Path("w/a").constData()), 0);
    TrashRestorer restorer;
    ASSERT_TRUE(restorer
                    .Restore(tree.Path("w"), tree.Path("w/a/f.tmp"), trashed.trashFolder,
                             trashed.trashName, false)
                    .Ok());
    struct stat st;
    ASSERT_EQ(lstat(tree.Path("w/a").constData(), &st), 0);
    // The folder Restore had to make again on the way ends up with mode 0700.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(TrashRestore, NothingLeavesTheFolderItMustStayIn)
{
    TempTree tree;
    tree.Folder("w");
    tree.Folder("elsewhere");
    Write(tree.Path("elsewhere/f.tmp"), "x");
    const TrashResult trashed = Trash(tree, "elsewhere/f.tmp");
    ASSERT_TRUE(trashed);
    // A place must lie strictly below the folder: the folder itself, a step out with "..", and a
    // sibling whose name starts with the same text all give OutsideFolder.
    const QByteArray places[] = {
        tree.Path("elsewhere/f.tmp"),      // not below the folder at all
        tree.Path("w/../elsewhere/f.tmp"), // out by a step up
        tree.Path("w"),                    // the folder itself
        tree.Path("w2/f.tmp"),             // a sibling with the same start
    };
    TrashRestorer restorer;
    for (const QByteArray& place : places) {
        SCOPED_TRACE(place.constData());
        EXPECT_EQ(
            restorer.Restore(tree.Path("w"), place, trashed.trashFolder, trashed.trashName, false)
                .problem,
            RestoreProblem::OutsideFolder);
    }
    // The refused restores leave the trashed entry where it was.
    EXPECT_TRUE(Present(trashed.trashFolder + "/files/" + trashed.trashName));
}

TEST(TrashRestore, OnlyOurOwnTrashFoldersAreTakenFrom)
{
    TempTree tree;
    tree.Folder("w");
    // A folder laid out like a trash, with an info file that fits.
    tree.Folder("fake/files");
    tree.Folder("fake/info");
    Write(tree.Path("fake/files/f.tmp"), "planted");
    Write(tree.Path("fake/info/f.tmp.trashinfo"),
          "[Trash Info]\nPath=" + FreedesktopTrash::EncodePath(tree.Path("w/f.tmp")) + "\n");
    TrashRestorer restorer;
    // The folder has neither the .Trash-UID nor the .Trash/UID shape of the TrashFolderShapes
    // cases; Restore refuses it with TrashUnusable and puts nothing at the place.
    EXPECT_EQ(
        restorer.Restore(tree.Path("w"), tree.Path("w/f.tmp"), tree.Path("fake"), "f.tmp", false)
            .problem,
        RestoreProblem::TrashUnusable);
    EXPECT_FALSE(Present(tree.Path("w/f.tmp")));
}

TEST(TrashRestore, TrashFolderShapes)
{
    const QByteArray uid = QByteArray::number(static_cast<qulonglong>(geteuid()));
    // other is the effective uid plus one, so it is never the caller's own uid.
    const QByteArray other = QByteArray::number(static_cast<qulonglong>(geteuid()) + 1);
    struct Case
    {
        QByteArray folder;
        bool ours;
        QByteArray topdir;
    };
    // A folder is ours when it is the home trash, or an absolute topdir/.Trash-UID or
    // topdir/.Trash/UID for the effective uid; topdir is then the part before, for example
    // "/media/stick", or "/" for a trash at the root, and stays empty for the home trash and for
    // every refused folder.
    const Case cases[] = {
        {FreedesktopTrash::HomeTrashFolder(), true, ""},
        {"/media/stick/.Trash-" + uid, true, "/media/stick"},
        {"/.Trash-" + uid, true, "/"},
        {"/media/stick/.Trash/" + uid, true, "/media/stick"},
        {"/media/stick/.Trash-" + other, false, ""},
        {"/media/stick/.Trash/" + other, false, ""},
        {"/media/stick/Trash", false, ""},
        {"relative/.Trash-" + uid, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.constData());
        QByteArray topdir;
        EXPECT_EQ(IsOurTrashFolder(c.folder, topdir), c.ours);
        EXPECT_EQ(topdir, c.topdir);
    }
}

TEST(TrashRestore, InfoPlaces)
{
    struct Case
    {
        QByteArray info;
        QByteArray topdir;
        QByteArray place;
    };
    // Path values are percent-decoded, so %20 gives a space and %0A a newline, and CRLF line ends
    // are accepted too; a relative Path is joined to topdir, giving "/dir/f" under "/", but is
    // refused in the home trash, where topdir is empty. A cut-off escape, an escaped NUL, a
    // missing [Trash Info] group and empty input each give an empty place.
    const Case cases[] = {
        {"[Trash Info]\nPath=/a/b%20c\nDeletionDate=x\n", "", "/a/b c"},
        {"[Trash Info]\r\nPath=/a/%0A%FF\r\n", "", QByteArray("/a/\n\xFF")},
        {"[Trash Info]\nPath=dir/f\n", "/media/s", "/media/s/dir/f"},
        {"[Trash Info]\nPath=dir/f\n", "/", "/dir/f"},
        {"[Trash Info]\nPath=dir/f\n", "", ""}, // relative in the home trash
        {"[Trash Info]\nPath=/a/%2\n", "", ""},
        {"[Trash Info]\nPath=/a/%00b\n", "", ""},
        {"[Other]\nPath=/a\n", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.info.constData());
        EXPECT_EQ(TrashInfoPlace(c.info, c.topdir), c.place);
    }
}

} // namespace
