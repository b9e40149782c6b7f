/*
 * Tests moving files to the freedesktop trash through an open folder descriptor plus an entry
 * name. The checks cover the info record, percent-encoded paths, numbered names and the private
 * 0700 folders, and they check refusals of trash folders that are links, belong to someone else,
 * or sit on mounts a rename cannot reach. The small helpers read results back with raw syscalls on
 * byte paths, so names that are not UTF-8 survive. OwnDataHome points XDG_DATA_HOME at a fresh
 * folder for each test. BeforeMove installs the class-wide hook that FreedesktopTrash calls just
 * before its rename, so a test can swap, delete or inspect entries at that moment. The
 * OtherFileSystem fixture needs root, enters a mount namespace of its own once per process, and
 * mounts overlays, tmpfs and binds there.
 */
#include "platform/FileOps.h"
#include "platform/FreedesktopTrash.h"
#include "tests/support/TempTree.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace pgm::platform;
using pgm::test::TempTree;

// Given by chown to folders that must belong to another user; these cases run only as root, so it
// differs from the test's own uid.
constexpr uid_t kNobody = 65534;

// Returns the whole file, or an empty array when open fails; a read error ends the loop and keeps
// what was read before it.
QByteArray ReadAll(const QByteArray& path)
{
    // By bytes: a name that is not UTF-8 does not survive a QString.
    QByteArray data;
    const int fd = open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return data;
    char buffer[4096];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
        data.append(buffer, got);
    close(fd);
    return data;
}

// Uses lstat, so a symbolic link counts as present even when its target is gone.
bool Present(const QByteArray& path)
{
    struct stat st;
    return lstat(path.constData(), &st) == 0;
}

// Mode of the entry itself, not of a link's target; 0 when it cannot be stat'ed, which the tests
// use to mean absent.
mode_t ModeOf(const QByteArray& path)
{
    struct stat st;
    return lstat(path.constData(), &st) == 0 ? st.st_mode : 0;
}

// Size in bytes, or -1 when absent, so a size check also proves that the entry exists.
off_t SizeOf(const QByteArray& path)
{
    struct stat st;
    return lstat(path.constData(), &st) == 0 ? st.st_size : -1;
}

// Counts all entries but "." and ".."; a folder that cannot be opened counts as 0, so a trash
// folder never made passes an emptiness check.
int Entries(const QByteArray& folder)
{
    int count = 0;
    if (DIR* dir = opendir(folder.constData())) {
        while (const dirent* entry = readdir(dir))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                ++count;
        closedir(dir);
    }
    return count;
}

// Effective uid in decimal, as it appears in ".Trash-<uid>" and ".Trash/<uid>".
QByteArray Uid()
{
    return QByteArray::number(static_cast<qulonglong>(geteuid()));
}

// DataHome follows XDG_DATA_HOME, so under OwnDataHome this is the test's own home trash.
QByteArray HomeTrash()
{
    return TempTree::DataHome() + "/Trash";
}

// Gives the test a data folder of its own that does not exist yet, as on a
// fresh account, even when all tests run in one process.
class OwnDataHome
{
public:
    // Saves the old value first and the destructor sets it back, so the object must stay alive for
    // as long as the test trashes anything.
    explicit OwnDataHome(const TempTree& tree) : saved_(qgetenv("XDG_DATA_HOME"))
    {
        setenv("XDG_DATA_HOME", tree.Path("share").constData(), 1);
    }
    ~OwnDataHome() { setenv("XDG_DATA_HOME", saved_.constData(), 1); }

private:
    QByteArray saved_;
};

// An open folder for the trash calls, closed with the object.
struct FolderFd
{
    // fd is -1 when open fails; O_DIRECTORY makes a path that is not a folder fail too, and the
    // tests assert on fd where that matters.
    explicit FolderFd(const QByteArray& path)
        : fd(open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {}
    ~FolderFd()
    {
        if (fd >= 0)
            close(fd);
    }
    // Stays bound to the folder that was opened, even after its path is renamed or replaced by a
    // link.
    int fd;
};

// Runs a function in the moment before the trash renames the entry.
class BeforeMove
{
public:
    // The hook is static on FreedesktopTrash, so only one BeforeMove may be alive at a time; this
    // is passed as the context pointer, and the capture-free lambda casts it back to reach
    // action_.
    explicit BeforeMove(std::function<void()> action) : action_(std::move(action))
    {
        FreedesktopTrash::SetBeforeMoveHook(
            [](void* self) { static_cast<BeforeMove*>(self)->action_(); }, this);
    }
    // Clears the hook so that later moves do not call into a destroyed object.
    ~BeforeMove() { FreedesktopTrash::SetBeforeMoveHook(nullptr, nullptr); }

private:
    std::function<void()> action_;
};

// In the round where the swap comes before the check, the path leads to "other", so the move must
// fail and the file must stay in the renamed folder. In the other round the check passes and the
// hook swaps; the rename through the open descriptor then takes the 1-byte file from the renamed
// folder and succeeds. In both rounds the 7-byte file in "other" stays.
TEST(TrashSwap, AFolderSwappedForALinkNeverSendsTheOtherFoldersFileToTheTrash)
{
    // The folder is checked by path first; the swap comes either before that
    // check or in the moment between the check and the move.
    for (const bool beforeCheck : {true, false}) {
        TempTree tree;
        const OwnDataHome dataHome(tree);
        tree.File("watched/sub/x.tmp", 1);
        tree.File("other/x.tmp", 7);
        const FolderFd folder(tree.Path("watched/sub"));
        ASSERT_GE(folder.fd, 0);
        // Renames the real folder away and leaves a link named "sub" to "other", so the path now
        // leads elsewhere while folder.fd still names the renamed folder.
        const auto swap = [&tree] {
            ASSERT_EQ(rename(tree.Path("watched/sub").constData(),
                             tree.Path("watched/moved").constData()),
                      0);
            tree.Link("watched/sub", tree.Path("other"));
        };
        if (beforeCheck)
            swap();
        // With the swap already done, the hook does nothing; otherwise the hook itself swaps
        // between the check and the rename.
        const BeforeMove hook(beforeCheck ? std::function<void()>([] {}) : swap);

        const TrashResult outcome =
            MoveToTrashAt(folder.fd, "x.tmp", tree.Path("watched/sub/x.tmp"));

        const char* when = beforeCheck ? "swap before the check" : "swap before the move";
        EXPECT_EQ(SizeOf(tree.Path("other/x.tmp")), 7) << when << ": the other folder's file";
        EXPECT_FALSE(outcome.trashRefused) << when;
        // A success must have taken the file out of the renamed folder and put its 1 byte in the
        // home trash; a failure must leave it where it was.
        if (outcome) {
            EXPECT_FALSE(tree.Exists("watched/moved/x.tmp")) << when;
            EXPECT_EQ(SizeOf(HomeTrash() + "/files/x.tmp"), 1) << when;
        } else {
            EXPECT_TRUE(tree.Exists("watched/moved/x.tmp")) << when;
        }
        // As traced: a swap before the check gives ok false, and a swap in the hook gives ok true.
        EXPECT_EQ(beforeCheck, !outcome.result.ok) << when;
        // Each round leaves the trash empty for the next.
        QFile::remove(QFile::decodeName(HomeTrash() + "/files/x.tmp"));
        QFile::remove(QFile::decodeName(HomeTrash() + "/info/x.tmp.trashinfo"));
    }
}

TEST(HomeTrash, WritesTheInfoFileBeforeTheMoveInPrivateFoldersOnAFreshAccount)
{
    TempTree tree;
    const OwnDataHome dataHome(tree);
    // The data home does not exist before the call, so every folder checked for mode 0700 below is
    // made by the trash itself.
    ASSERT_FALSE(Present(TempTree::DataHome()));
    tree.File("dir one/a b%.tmp", 3);
    const QByteArray info = HomeTrash() + "/info/a b%.tmp.trashinfo";
    bool infoFirst = false;
    // At the moment before the rename, the record must already exist while the file is still in
    // its folder.
    const BeforeMove hook([&] { infoFirst = Present(info) && tree.Exists("dir one/a b%.tmp"); });
    const FolderFd folder(tree.Path("dir one"));

    const TrashResult outcome = MoveToTrashAt(folder.fd, "a b%.tmp", tree.Path("dir one/a b%.tmp"));

    ASSERT_TRUE(outcome.result.ok) << qPrintable(outcome.result.error);
    EXPECT_TRUE(infoFirst) << "the record exists before the entry moves";
    EXPECT_FALSE(tree.Exists("dir one/a b%.tmp"));
    EXPECT_EQ(SizeOf(HomeTrash() + "/files/a b%.tmp"), 3);
    const QString text = QString::fromUtf8(ReadAll(info));
    // The record must be exactly three lines, each ending in a newline, with a date that carries
    // no zone offset.
    const QRegularExpression form(
        QStringLiteral("^\\[Trash Info\\]\nPath=(.*)\n"
                       "DeletionDate=(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d)\n$"));
    const QRegularExpressionMatch match = form.match(text);
    ASSERT_TRUE(match.hasMatch()) << qPrintable(text);
    EXPECT_EQ(match.captured(1).toUtf8(),
              FreedesktopTrash::EncodePath(tree.Path("dir one/a b%.tmp")));
    // The space becomes %20 and the percent sign %25, in the folder name as in the file name.
    EXPECT_TRUE(match.captured(1).endsWith(QStringLiteral("/dir%20one/a%20b%25.tmp")));
    const QDateTime when = QDateTime::fromString(match.captured(2), Qt::ISODate);
    // Parsed without a zone and so taken as local time, it must lie within 60 seconds of now.
    EXPECT_LE(std::abs(when.secsTo(QDateTime::currentDateTime())), 60) << "local time, now";
    // The data home, Trash, files and info are each compared after masking with 07777, so the
    // special bits must be clear as well.
    for (const QByteArray& made :
         {TempTree::DataHome(), HomeTrash(), HomeTrash() + "/files", HomeTrash() + "/info"})
        EXPECT_EQ(ModeOf(made) & 07777, 0700u) << made.constData();
}

// Letters, digits, '-', '.', '_', '~' and '/' are kept. Every other byte becomes '%' and two
// uppercase hex digits, one byte at a time, so the two bytes C3 A4 become %C3%A4 and bytes that
// are not UTF-8 are encoded the same way.
TEST(HomeTrash, EncodesEveryByteOutsideTheUnreservedSetButTheSlash)
{
    const struct
    {
        QByteArray path;
        QByteArray encoded;
    } cases[] = {
        {"/a/b-c._~Z9", "/a/b-c._~Z9"},
        {"/a b", "/a%20b"},
        {"/100%", "/100%25"},
        {"/\xc3\xa4", "/%C3%A4"},
        {"/n\xff\xfe", "/n%FF%FE"}, // not UTF-8: the bytes as they are
        {"/?#[]@!$&'()*+,;=:", "/%3F%23%5B%5D%40%21%24%26%27%28%29%2A%2B%2C%3B%3D%3A"},
        {"/line\nbreak", "/line%0Abreak"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FreedesktopTrash::EncodePath(c.path), c.encoded) << c.path.constData();
}

TEST(HomeTrash, TakesLinksAsLinksAndAnyNameBytesButNeverAFolder)
{
    TempTree tree;
    const OwnDataHome dataHome(tree);
    tree.File("target.txt", 4);
    tree.Link("link.tmp", tree.Path("target.txt"));
    tree.File("cache.tmp/inner.txt", 5);
    tree.File("n\xff.tmp", 2);
    tree.File("ro.tmp", 1);
    // The read-only file must still move: a rename needs write access to the folder, not to the
    // file.
    chmod(tree.Path("ro.tmp").constData(), 0444);
    const FolderFd root(tree.Root());

    // Each name is moved in turn, and its record must hold the encoded original path on a line of
    // its own.
    for (const QByteArray name : {"link.tmp", "n\xff.tmp", "ro.tmp"}) {
        const TrashResult outcome = MoveToTrashAt(root.fd, name, tree.Path(name));
        EXPECT_TRUE(outcome.result.ok)
            << name.constData() << ": " << qPrintable(outcome.result.error);
        EXPECT_FALSE(tree.Exists(name)) << name.constData();
        EXPECT_TRUE(ReadAll(HomeTrash() + "/info/" + name + ".trashinfo")
                        .contains("\nPath=" + FreedesktopTrash::EncodePath(tree.Path(name)) + '\n'))
            << name.constData();
    }
    // The trash holds the link itself, and its target keeps its 4 bytes.
    EXPECT_TRUE(S_ISLNK(ModeOf(HomeTrash() + "/files/link.tmp"))) << "the link itself";
    EXPECT_EQ(SizeOf(tree.Path("target.txt")), 4);
    EXPECT_EQ(SizeOf(HomeTrash() + "/files/n\xff.tmp"), 2);
    EXPECT_EQ(SizeOf(HomeTrash() + "/files/ro.tmp"), 1);

    // A run removes files: a folder, with whatever it holds, stays.
    const TrashResult folder = MoveToTrashAt(root.fd, "cache.tmp", tree.Path("cache.tmp"));
    // A folder fails without trashRefused and keeps its content.
    EXPECT_FALSE(folder.result.ok);
    EXPECT_FALSE(folder.trashRefused) << "not the trash's fault";
    EXPECT_EQ(SizeOf(tree.Path("cache.tmp/inner.txt")), 5);
    // A mode of 0 means absent: no record and no entry in files remain.
    EXPECT_EQ(ModeOf(HomeTrash() + "/info/cache.tmp.trashinfo"), 0u);
    EXPECT_EQ(ModeOf(HomeTrash() + "/files/cache.tmp"), 0u);
}

// "one" goes in as a.tmp, and an orphan with no record is placed by hand as a.tmp.2. "two" and
// "three" must skip every taken name, the orphan's included, so they land at a.tmp.3 and a.tmp.4.
TEST(HomeTrash, NumbersClashingNamesAndNeverReplacesAnEarlierEntry)
{
    TempTree tree;
    const OwnDataHome dataHome(tree);
    const char* folders[] = {"one", "two", "three"};
    for (int i = 0; i < 3; ++i)
        tree.File(QByteArray(folders[i]) + "/a.tmp", i + 1);
    // An entry whose record was lost still holds someone's file.
    tree.File("orphan", 9);
    const FolderFd one(tree.Path("one"));
    ASSERT_TRUE(MoveToTrashAt(one.fd, "a.tmp", tree.Path("one/a.tmp")).result.ok);
    // Done after the first move, so the files folder already exists for the rename.
    ASSERT_EQ(rename(tree.Path("orphan").constData(), (HomeTrash() + "/files/a.tmp.2").constData()),
              0);

    for (const char* name : {"two", "three"}) {
        const FolderFd folder(tree.Path(name));
        const TrashResult outcome =
            MoveToTrashAt(folder.fd, "a.tmp", tree.Path(QByteArray(name) + "/a.tmp"));
        EXPECT_TRUE(outcome.result.ok) << name << ": " << qPrintable(outcome.result.error);
    }
    const struct
    {
        QByteArray trashName;
        off_t size;
        const char* from; // nullptr: no record
    } expected[] = {{"a.tmp", 1, "one"},
                    {"a.tmp.2", 9, nullptr},
                    {"a.tmp.3", 2, "two"},
                    {"a.tmp.4", 3, "three"}};
    for (const auto& e : expected) {
        EXPECT_EQ(SizeOf(HomeTrash() + "/files/" + e.trashName), e.size) << e.trashName.constData();
        const QByteArray info = ReadAll(HomeTrash() + "/info/" + e.trashName + ".trashinfo");
        const QByteArray from =
            e.from
                ? "Path=" + FreedesktopTrash::EncodePath(tree.Path(QByteArray(e.from) + "/a.tmp")) +
                      '\n'
                : QByteArray();
        // A row with a record must contain its Path line; a row without one must read back empty,
        // since contains() of an empty array is always true.
        EXPECT_EQ(info.contains(from) && !info.isEmpty(), e.from != nullptr)
            << e.trashName.constData();
    }
    // Four files but only three records: the orphan's record is the one missing.
    EXPECT_EQ(Entries(HomeTrash() + "/info"), 3);
}

TEST(HomeTrash, NamesTooLongForTheirRecordFailWithNothingLeftBehind)
{
    TempTree tree;
    const OwnDataHome dataHome(tree);
    const FolderFd root(tree.Root());
    // 241 + 4 = 245 bytes; adding the 10 bytes of ".trashinfo" gives 255.
    const QByteArray fits = QByteArray(241, 'x') + ".tmp"; // 245 + ".trashinfo" = NAME_MAX
    // One byte more, 246 + 10 = 256, so no record of this name can exist.
    const QByteArray tooLong = QByteArray(242, 'y') + ".tmp";
    tree.File(fits, 1);
    tree.File(tooLong, 1);

    // Refused before anything is written, as the empty files and info folders show.
    const TrashResult refused = MoveToTrashAt(root.fd, tooLong, tree.Path(tooLong));
    EXPECT_FALSE(refused.result.ok);
    EXPECT_FALSE(refused.result.error.isEmpty());
    EXPECT_FALSE(refused.trashRefused) << "the trash takes other names";
    EXPECT_TRUE(tree.Exists(tooLong));
    EXPECT_EQ(Entries(HomeTrash() + "/files"), 0);
    EXPECT_EQ(Entries(HomeTrash() + "/info"), 0);

    // The longest name goes, and a second one of that name too: its number
    // takes the place of the name's end.
    EXPECT_TRUE(MoveToTrashAt(root.fd, fits, tree.Path(fits)).result.ok);
    tree.File(fits, 2);
    const TrashResult second = MoveToTrashAt(root.fd, fits, tree.Path(fits));
    EXPECT_TRUE(second.result.ok) << qPrintable(second.result.error);
    // For the second 245-byte name, ".2" takes the place of its last two bytes: 243 + 2 = 245, so
    // its record still fits in 255.
    EXPECT_EQ(SizeOf(HomeTrash() + "/files/" + fits.left(243) + ".2"), 2);
}

TEST(HomeTrash, ANumberedNameNeverEndsInsideACharacter)
{
    // 242 'x', then ä as two bytes, then 'y': 245 bytes in all.
    const QByteArray name = QByteArray(242, 'x') + "\xc3\xa4" + "y"; // 245 bytes
    // With number 1 the name stays as it is.
    EXPECT_EQ(FreedesktopTrash::TrashName(name, 1), name);
    // With ".2" only 243 bytes may stay, but byte 243 would be the first half of ä, so the cut
    // falls back to 242 and the whole ä is dropped.
    EXPECT_EQ(FreedesktopTrash::TrashName(name, 2), QByteArray(242, 'x') + ".2");
    // A short name just gets the number appended.
    EXPECT_EQ(FreedesktopTrash::TrashName("a.tmp", 12), QByteArray("a.tmp.12"));
}

TEST(HomeTrash, AFailedMoveTakesItsRecordBack)
{
    TempTree tree;
    const OwnDataHome dataHome(tree);
    tree.File("gone.tmp", 1);
    const FolderFd root(tree.Root());
    // Deletes the file so that the rename fails after the record was written; the record must then
    // be removed again.
    const BeforeMove hook([&] { unlink(tree.Path("gone.tmp").constData()); });
    const TrashResult outcome = MoveToTrashAt(root.fd, "gone.tmp", tree.Path("gone.tmp"));
    EXPECT_FALSE(outcome.result.ok);
    EXPECT_FALSE(outcome.trashRefused) << "the entry vanished; the trash is fine";
    EXPECT_FALSE(Present(HomeTrash() + "/info/gone.tmp.trashinfo"));
}

// In each case the move is refused with trashRefused and a message, the file stays, and nothing
// reaches "elsewhere"; a count of 0 also holds where that folder was never made.
TEST(HomeTrash, RefusesTrashFoldersThatAreLinksOrSomeoneElses)
{
    const struct
    {
        const char* what;
        std::function<void(TempTree&, const QByteArray& data)> prepare;
    } cases[] = {
        {"Trash is a link",
         [](TempTree& tree, const QByteArray& data) {
             tree.Folder("elsewhere");
             ASSERT_EQ(symlink(tree.Path("elsewhere").constData(), (data + "/Trash").constData()),
                       0);
         }},
        {"files is a link",
         [](TempTree& tree, const QByteArray& data) {
             tree.Folder("elsewhere");
             mkdir((data + "/Trash").constData(), 0700);
             mkdir((data + "/Trash/info").constData(), 0700);
             ASSERT_EQ(
                 symlink(tree.Path("elsewhere").constData(), (data + "/Trash/files").constData()),
                 0);
         }},
        {"Trash belongs to another user",
         [](TempTree&, const QByteArray& data) {
             mkdir((data + "/Trash").constData(), 0777);
             ASSERT_EQ(chown((data + "/Trash").constData(), kNobody, kNobody), 0);
         }},
        {"info belongs to another user",
         [](TempTree&, const QByteArray& data) {
             mkdir((data + "/Trash").constData(), 0700);
             mkdir((data + "/Trash/info").constData(), 0777);
             ASSERT_EQ(chown((data + "/Trash/info").constData(), kNobody, kNobody), 0);
         }},
    };
    // Skipped before any case runs, since chown to kNobody needs root.
    if (geteuid() != 0)
        GTEST_SKIP() << "making another user's folder needs root";
    // Set by hand rather than through OwnDataHome, since each round builds its data folder in its
    // own tree; restored after the loop.
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    for (const auto& c : cases) {
        TempTree tree;
        const QByteArray data = tree.Path("share");
        tree.Folder("share");
        tree.File("x.tmp", 1);
        c.prepare(tree, data);
        setenv("XDG_DATA_HOME", data.constData(), 1);
        FreedesktopTrash trash;
        const FolderFd root(tree.Root());
        const TrashResult outcome = trash.Move(root.fd, "x.tmp", tree.Path("x.tmp"));
        EXPECT_FALSE(outcome.result.ok) << c.what;
        EXPECT_TRUE(outcome.trashRefused) << c.what;
        EXPECT_FALSE(outcome.result.error.isEmpty()) << c.what;
        EXPECT_TRUE(tree.Exists("x.tmp")) << c.what;
        EXPECT_EQ(Entries(tree.Path("elsewhere")), 0) << c.what;
    }
    setenv("XDG_DATA_HOME", saved.constData(), 1);
}

// A single FreedesktopTrash object makes all three moves, so a trash it has used once must still
// be checked again at each move.
TEST(HomeTrash, NoticesATrashRemovedOrReplacedAfterItsFirstUse)
{
    TempTree tree;
    const OwnDataHome dataHome(tree);
    tree.File("a.tmp", 1);
    tree.File("b.tmp", 2);
    tree.File("c.tmp", 3);
    tree.Folder("elsewhere/files");
    tree.Folder("elsewhere/info");
    FreedesktopTrash trash;
    const FolderFd root(tree.Root());
    ASSERT_TRUE(trash.Move(root.fd, "a.tmp", tree.Path("a.tmp")).result.ok);

    // Emptied by removing the whole folder: made again.
    ASSERT_TRUE(QDir(QFile::decodeName(HomeTrash())).removeRecursively());
    // After the whole trash was removed, the next move must make it again.
    const TrashResult again = trash.Move(root.fd, "b.tmp", tree.Path("b.tmp"));
    EXPECT_TRUE(again.result.ok) << qPrintable(again.result.error);
    EXPECT_EQ(SizeOf(HomeTrash() + "/files/b.tmp"), 2);

    // Moved away and a link put in its place: the link is not followed.
    ASSERT_EQ(rename(HomeTrash().constData(), tree.Path("old").constData()), 0);
    ASSERT_EQ(symlink(tree.Path("elsewhere").constData(), HomeTrash().constData()), 0);
    // With Trash now a link, the move is refused: c.tmp stays, and "elsewhere" stays empty.
    const TrashResult linked = trash.Move(root.fd, "c.tmp", tree.Path("c.tmp"));
    EXPECT_FALSE(linked.result.ok);
    EXPECT_TRUE(linked.trashRefused);
    EXPECT_TRUE(tree.Exists("c.tmp"));
    // Only b.tmp is there, since a.tmp went with the recursive removal.
    EXPECT_EQ(Entries(tree.Path("old/files")), 1);
    EXPECT_EQ(Entries(tree.Path("elsewhere/files")), 0);
}

// Trashes on other file systems, mounted in a mount namespace of this test
// process's own so that nothing shows outside it.
class OtherFileSystem : public testing::Test
{
protected:
    // privateMounts is static, so unshare runs once per process and the whole process stays in
    // that namespace for every later test. Marking "/" private, recursively, keeps the mounts made
    // here from propagating back to the parent namespace.
    void SetUp() override
    {
        static bool privateMounts = false;
        if (geteuid() != 0)
            GTEST_SKIP() << "mounting needs root";
        if (!privateMounts) {
            if (unshare(CLONE_NEWNS) != 0 ||
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                GTEST_SKIP() << "no mount namespace of our own: " << std::strerror(errno);
            privateMounts = true;
        }
    }

    // Detaches in reverse order, so a mount made later goes first; this runs before the members
    // are destroyed, so TempTree then removes plain folders.
    void TearDown() override
    {
        for (auto it = mounted_.rbegin(); it != mounted_.rend(); ++it)
            umount2(it->constData(), MNT_DETACH);
    }

    // A fresh file system that keeps trashes (a new device each time).
    QByteArray MountOverlay(const QByteArray& at)
    {
        // The layers lie beside the mount point, in "layers-<at>", outside the mounted tree.
        const QByteArray base = tree.Path("layers-" + at);
        for (const char* part : {"/lower", "/upper", "/work"})
            tree.Folder("layers-" + at + part);
        tree.Folder(at);
        const QByteArray options =
            "lowerdir=" + base + "/lower,upperdir=" + base + "/upper,workdir=" + base + "/work";
        return Mount("overlay", at, options.constData());
    }

    // Adds a failure and returns an empty path when mount fails, and callers assert on that; only
    // successful mounts are recorded for TearDown.
    QByteArray Mount(const char* type, const QByteArray& at, const char* options)
    {
        tree.Folder(at);
        const QByteArray path = tree.Path(at);
        if (mount(type, path.constData(), type, 0, options) != 0) {
            ADD_FAILURE() << "cannot mount " << type << ": " << std::strerror(errno);
            return {};
        }
        mounted_.push_back(path);
        return path;
    }

    // Declared before dataHome, so it exists when dataHome reads its path and is destroyed after
    // the variable has been restored.
    TempTree tree;
    const OwnDataHome dataHome{tree};

private:
    std::vector<QByteArray> mounted_;
};

// Each case gets its own overlay, so top is a mount point on its own device and the file in sub
// must go to that top's trash. A real .Trash with the sticky bit gives .Trash/<uid>. A missing,
// non-sticky or linked .Trash, or one whose <uid> folder belongs to someone else, falls back to
// .Trash-<uid>. A .Trash-<uid> that is foreign or a link is refused, with no fallback to the home
// trash.
TEST_F(OtherFileSystem, ChoosesTheTopDirectoryTrashByTheRules)
{
    const QByteArray uid = Uid();
    const struct
    {
        const char* what;
        std::function<void(const QByteArray& top)> prepare;
        QByteArray trash; // below the top; empty: refused
    } cases[] = {
        {"no .Trash", [](const QByteArray&) {}, ".Trash-" + uid},
        {"sticky .Trash",
         [](const QByteArray& top) {
             mkdir((top + "/.Trash").constData(), 0777);
             chmod((top + "/.Trash").constData(), 01777);
         },
         ".Trash/" + uid},
        {".Trash without the sticky bit",
         [](const QByteArray& top) {
             mkdir((top + "/.Trash").constData(), 0777);
             chmod((top + "/.Trash").constData(), 0777);
         },
         ".Trash-" + uid},
        {".Trash a link to a sticky folder",
         [](const QByteArray& top) {
             mkdir((top + "/shared").constData(), 0777);
             chmod((top + "/shared").constData(), 01777);
             ASSERT_EQ(symlink("shared", (top + "/.Trash").constData()), 0);
         },
         ".Trash-" + uid},
        {"our folder in .Trash belongs to another user",
         [uid](const QByteArray& top) {
             mkdir((top + "/.Trash").constData(), 0777);
             chmod((top + "/.Trash").constData(), 01777);
             mkdir((top + "/.Trash/" + uid).constData(), 0700);
             ASSERT_EQ(chown((top + "/.Trash/" + uid).constData(), kNobody, kNobody), 0);
         },
         ".Trash-" + uid},
        {".Trash-uid belongs to another user",
         [uid](const QByteArray& top) {
             mkdir((top + "/.Trash-" + uid).constData(), 0700);
             ASSERT_EQ(chown((top + "/.Trash-" + uid).constData(), kNobody, kNobody), 0);
         },
         {}},
        {".Trash-uid a link",
         [uid](const QByteArray& top) {
             mkdir((top + "/mine").constData(), 0700);
             ASSERT_EQ(symlink("mine", (top + "/.Trash-" + uid).constData()), 0);
         },
         {}},
    };
    int round = 0;
    for (const auto& c : cases) {
        // ++round gives top1, top2 and so on, a fresh mount for each case.
        const QByteArray top = MountOverlay("top" + QByteArray::number(++round));
        ASSERT_FALSE(top.isEmpty());
        c.prepare(top);
        ASSERT_EQ(mkdir((top + "/sub").constData(), 0755), 0);
        // Creates an empty x.tmp; close returns 0 only when open succeeded.
        ASSERT_EQ(close(open((top + "/sub/x.tmp").constData(), O_CREAT | O_WRONLY, 0644)), 0);
        FreedesktopTrash trash;
        const FolderFd folder(top + "/sub");
        const TrashResult outcome = trash.Move(folder.fd, "x.tmp", top + "/sub/x.tmp");

        EXPECT_EQ(outcome.result.ok, !c.trash.isEmpty())
            << c.what << ": " << qPrintable(outcome.result.error);
        EXPECT_EQ(outcome.trashRefused, c.trash.isEmpty()) << c.what;
        EXPECT_EQ(Present(top + "/sub/x.tmp"), c.trash.isEmpty()) << c.what;
        EXPECT_FALSE(Present(TempTree::DataHome() + "/Trash/files/x.tmp"))
            << c.what << ": never the home trash";
        // Also 0 where the case made no such folder.
        EXPECT_EQ(Entries(top + "/shared"), 0) << c.what;
        EXPECT_EQ(Entries(top + "/mine"), 0) << c.what;
        if (c.trash.isEmpty())
            continue;
        const QByteArray dir = top + '/' + c.trash;
        EXPECT_TRUE(Present(dir + "/files/x.tmp")) << c.what;
        // The record path is relative to the top directory, not absolute.
        EXPECT_TRUE(ReadAll(dir + "/info/x.tmp.trashinfo").contains("\nPath=sub/x.tmp\n"))
            << c.what << ": the path below the top directory";
        EXPECT_EQ(ModeOf(dir + "/files") & 07777, 0700u) << c.what;
    }
}

// tmpfs is refused with a fixed message, the read-only overlay with the system's text for EROFS,
// and the bind of home-fs for any reason. In all three the file stays, no .Trash-<uid> is made,
// and no record is left in the home trash.
TEST_F(OtherFileSystem, RefusesSystemInternalReadOnlyAndCrossMountTrashes)
{
    tree.File("home-fs/x.tmp", 1);
    const QByteArray memory = Mount("tmpfs", "memory", "size=1m");
    const QByteArray readOnly = MountOverlay("readonly");
    tree.Folder("bound");
    ASSERT_FALSE(memory.isEmpty() || readOnly.isEmpty());
    for (const QByteArray& top : {memory, readOnly})
        ASSERT_EQ(close(open((top + "/x.tmp").constData(), O_CREAT | O_WRONLY, 0644)), 0);
    // Remounts the already mounted overlay read-only, after x.tmp was written into it.
    ASSERT_EQ(
        mount(nullptr, readOnly.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
    // The home trash's own file system seen through a second mount: the
    // same device, but a rename cannot cross mounts.
    ASSERT_EQ(mount(tree.Path("home-fs").constData(), tree.Path("bound").constData(), nullptr,
                    MS_BIND, nullptr),
              0);
    // Mounted directly, not through Mount, so it is missing from mounted_ and detached by hand at
    // the end.
    const QByteArray bound = tree.Path("bound");

    const struct
    {
        QByteArray folder;
        QString reason; // empty: any
    } cases[] = {
        {memory, QStringLiteral("Trashing on system internal mounts is not supported")},
        {readOnly, SystemReason(EROFS)},
        {bound, {}},
    };
    for (const auto& c : cases) {
        FreedesktopTrash trash;
        const FolderFd folder(c.folder);
        const TrashResult outcome = trash.Move(folder.fd, "x.tmp", c.folder + "/x.tmp");
        EXPECT_FALSE(outcome.result.ok) << c.folder.constData();
        EXPECT_TRUE(outcome.trashRefused) << c.folder.constData();
        if (!c.reason.isEmpty()) {
            EXPECT_EQ(outcome.result.error, c.reason);
        }
        EXPECT_TRUE(Present(c.folder + "/x.tmp")) << c.folder.constData();
        EXPECT_FALSE(Present(c.folder + "/.Trash-" + Uid())) << c.folder.constData();
        EXPECT_EQ(Entries(HomeTrash() + "/info"), 0) << c.folder.constData() << ": no record left";
    }
    umount2(bound.constData(), MNT_DETACH);
}

} // namespace
