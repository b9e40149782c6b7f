/*
 * Tests how a data folder is judged and prepared. JudgeDataFolder is checked as a pure function of
 * mode, owner, group and a group-member lookup, with fixed ids. The other functions run on real
 * folders inside a QTemporaryDir. InspectDataFolder yields the problem, CheckDataFolder and
 * EnsureDataFolder turn it into a message that names the folder and suggests a chmod or chown
 * command, and EnsureDataFolder also creates a missing folder with mode 0700. Cases that change a
 * folder's owner or group run only as root.
 */
#include "platform/DataFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace pgm::platform;
using Problem = DataFolderProblem;

// Fixed ids keep the judgement independent of the account running the tests; MyGroup plays the
// part of Me's primary group.
constexpr uid_t Me = 1000;
constexpr gid_t MyGroup = 1000;
constexpr uid_t Stranger = 1001;

TEST(JudgeDataFolder, OwnerModeAndGroupMembers)
{
    using Members = std::optional<std::vector<uid_t>>;
    struct Case
    {
        const char* what;
        mode_t mode;
        uid_t owner;
        gid_t group;
        // std::nullopt stands for members that could not be looked up.
        Members members; // of `group`
        Problem expected;
    };
    // Traced from the rows: a folder owned by anyone but Me is OtherOwner even at 0700. Write for
    // others (0702, 0777, 01777) is refused. Group write is accepted only when the group is
    // MyGroup and every listed member is Me, so duplicates such as {Me, Me} are fine. An unknown
    // member, unknown members, or another group with write are all refused. 0750 on another group
    // has no group write and passes.
    const Case cases[] = {
        {"private", S_IFDIR | 0700, Me, MyGroup, {}, Problem::None},
        {"readable by all", S_IFDIR | 0755, Me, MyGroup, {}, Problem::None},
        {"another owner", S_IFDIR | 0700, Stranger, MyGroup, {}, Problem::OtherOwner},
        {"root's", S_IFDIR | 0755, 0, 0, {}, Problem::OtherOwner},
        {"writable by all", S_IFDIR | 0777, Me, MyGroup, Members{{Me}}, Problem::WritableByOthers},
        {"writable by others only", S_IFDIR | 0702, Me, MyGroup, {}, Problem::WritableByOthers},
        {"sticky and writable by all", S_IFDIR | 01777, Me, MyGroup, {}, Problem::WritableByOthers},
        {"own private group (umask 002)", S_IFDIR | 0775, Me, MyGroup, Members{{Me}},
         Problem::None},
        {"own group listing only the user too", S_IFDIR | 0770, Me, MyGroup, Members{{Me, Me}},
         Problem::None},
        {"own primary group with another member", S_IFDIR | 0775, Me, MyGroup,
         Members{{Me, Stranger}}, Problem::WritableByOthers},
        {"own primary group listing an unknown name", S_IFDIR | 0775, Me, MyGroup,
         Members{{Me, static_cast<uid_t>(-1)}}, Problem::WritableByOthers},
        {"own primary group, members unknown", S_IFDIR | 0775, Me, MyGroup, std::nullopt,
         Problem::WritableByOthers},
        {"another group, even without members", S_IFDIR | 0770, Me, 100,
         Members{std::vector<uid_t>{}}, Problem::WritableByOthers},
        {"another group without write", S_IFDIR | 0750, Me, 100, Members{{Stranger}},
         Problem::None},
        {"a file", S_IFREG | 0600, Me, MyGroup, {}, Problem::NotAFolder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<gid_t> asked;
        // Records each group the judge asks about, so the check below can see whether the lookup
        // was used.
        const auto lookup = [&](gid_t group) {
            asked.push_back(group);
            return c.members;
        };
        EXPECT_EQ(JudgeDataFolder(c.mode, c.owner, c.group, Me, MyGroup, lookup), c.expected);
        // The lookup may be skipped, as for the 0700 rows, but when used it is asked once and only
        // about the folder's own group.
        EXPECT_TRUE(asked.empty() || asked == std::vector<gid_t>{c.group});
    }
}

// The account database as this system has it: the user's primary group
// counts the user among its members, though groups do not list them.
TEST(SystemGroupMembers, CountTheAccountsOfTheirPrimaryGroup)
{
    const passwd* me = getpwuid(geteuid());
    // Without an account entry there is no primary group to check, so the test is skipped.
    if (!me)
        GTEST_SKIP() << "the running user has no account entry";
    const std::optional<std::vector<uid_t>> members = SystemGroupMembers(me->pw_gid);
    ASSERT_TRUE(members.has_value());
    // The running user must be among the members even when the group's own entry lists nobody,
    // because the account's primary group counts.
    EXPECT_NE(std::find(members->begin(), members->end(), geteuid()), members->end());
}

class DataFolderTest : public testing::Test
{
protected:
    // The trailing slash is part of the path handed to the functions under test, so they must
    // accept it.
    QString Folder() const { return dir.filePath(QStringLiteral("Valdrion/Purgomat/")); }
    static QByteArray Bytes(const QString& path) { return QFile::encodeName(path); }
    // Returns the full st_mode, type bits included, or 0 when stat fails, so a missing folder
    // compares as 0.
    static mode_t Mode(const QString& path)
    {
        struct stat st = {};
        return stat(Bytes(path).constData(), &st) == 0 ? st.st_mode : 0;
    }

    QTemporaryDir dir;
};

TEST_F(DataFolderTest, FoldersOthersCouldChangeAreRefusedWithTheFix)
{
    const bool root = geteuid() == 0;
    struct Case
    {
        const char* what;
        // chown to another owner or group fails for an ordinary user, so these rows are skipped
        // without root.
        bool onlyRoot; // changing a folder's owner or group needs root
        std::function<void(const QByteArray&)> make;
        Problem expected;
        // Each part must appear in the message after %1 is replaced by the folder's path.
        QStringList saying; // parts of the text
    };
    const Case cases[] = {
        {"private",
         false,
         [](const QByteArray& p) { chmod(p.constData(), 0700); },
         Problem::None,
         {}},
        {"writable by all",
         false,
         [](const QByteArray& p) { chmod(p.constData(), 0777); },
         Problem::WritableByOthers,
         {QStringLiteral("ist für andere Benutzer beschreibbar"),
          QStringLiteral("Abhilfe: chmod go-w '%1'")}},
        {"another user's",
         true,
         [](const QByteArray& p) {
             chmod(p.constData(), 0755);
             // A uid of -1 for the group argument leaves the group unchanged; only the owner moves
             // away from the running user.
             ASSERT_EQ(chown(p.constData(), 65534, static_cast<gid_t>(-1)), 0);
         },
         Problem::OtherOwner,
         {QStringLiteral("gehört einem anderen Benutzer (nobody)"),
          QStringLiteral("Abhilfe (als root): chown root '%1'")}},
        {"writable by a group that is not the user's own",
         true,
         [](const QByteArray& p) {
             chmod(p.constData(), 0770);
             // Here the owner stays and only the group changes, with group write set by the chmod
             // above.
             ASSERT_EQ(chown(p.constData(), static_cast<uid_t>(-1), 65534), 0);
         },
         Problem::WritableByOthers,
         {QStringLiteral("ist für andere Benutzer beschreibbar")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.onlyRoot && !root)
            continue;
        // Each case starts from a freshly made folder, so one case's chmod or chown never carries
        // into the next.
        QDir(Folder()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(Folder()));
        c.make(Bytes(Folder()));
        // The mode is taken before the three calls so the final check can show that none of them
        // altered it.
        const mode_t before = Mode(Folder());

        EXPECT_EQ(InspectDataFolder(Folder()).problem, c.expected);
        const Result checked = CheckDataFolder(Folder());
        const Result ensured = EnsureDataFolder(Folder());
        EXPECT_EQ(checked.ok, c.expected == Problem::None);
        // On an existing folder, EnsureDataFolder reports the same text as CheckDataFolder and
        // does not repair anything.
        EXPECT_EQ(ensured.error, checked.error);
        for (const QString& part : c.saying)
            EXPECT_TRUE(checked.error.contains(part.arg(Folder()))) << qPrintable(checked.error);
        if (!c.saying.isEmpty()) {
            // The folder's path appears in double quotes inside the message.
            EXPECT_TRUE(checked.error.contains(u'"' + Folder() + u'"')) << "names the folder";
        }
        EXPECT_EQ(Mode(Folder()), before) << "the check changes nothing";
    }
    // Reports the test as skipped when the root-only rows were passed over, after the other rows
    // have been checked.
    if (!root)
        GTEST_SKIP() << "another owner and another group were tested only as root";
}

TEST_F(DataFolderTest, AMissingFolderIsMadePrivateAndALinkIsJudgedByItsFolder)
{
    // Inspecting a folder that does not exist yields Missing and, as the next line checks, creates
    // nothing.
    EXPECT_EQ(InspectDataFolder(Folder()).problem, Problem::Missing);
    EXPECT_FALSE(QFile::exists(Folder())) << "looking makes nothing";

    ASSERT_TRUE(EnsureDataFolder(Folder()).ok);
    // A created folder is a directory with mode 0700, no access for group or others.
    EXPECT_EQ(Mode(Folder()), S_IFDIR | 0700u);
    ASSERT_TRUE(EnsureDataFolder(Folder()).ok) << "an existing folder is fine";

    // A link to a folder of the user's own is used, one to a folder that
    // others can write is not.
    const QString link = dir.filePath(QStringLiteral("link"));
    // The link points at the real folder, so the next checks go through it.
    ASSERT_EQ(symlink(Bytes(Folder()).constData(), Bytes(link).constData()), 0);
    // A trailing slash after the link's name is accepted as well.
    EXPECT_TRUE(CheckDataFolder(link + u'/').ok);
    ASSERT_EQ(chmod(Bytes(Folder()).constData(), 0777), 0);
    // The link is judged by the mode of the folder it points to, which is now 0777.
    EXPECT_EQ(InspectDataFolder(link).problem, Problem::WritableByOthers);
}

TEST_F(DataFolderTest, WhatCannotBeAFolderIsReportedNotCreated)
{
    const QString file = dir.filePath(QStringLiteral("file"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const DataFolderStatus notFolder = InspectDataFolder(file);
    EXPECT_EQ(notFolder.problem, Problem::NotAFolder);
    // A regular file in the folder's place is reported, but it is not counted as Unsafe the way an
    // owner or permission problem is.
    EXPECT_FALSE(notFolder.Unsafe());
    EXPECT_EQ(CheckDataFolder(file).error,
              QStringLiteral("Der Datenordner \"%1\" ist kein Verzeichnis.").arg(file));

    const QString below = file + QStringLiteral("/Valdrion/Purgomat/");
    // Creating a folder below a regular file fails with CannotCreate, and the errno kept in the
    // status is ENOTDIR.
    const DataFolderStatus blocked = PrepareDataFolder(below);
    EXPECT_EQ(blocked.problem, Problem::CannotCreate);
    EXPECT_EQ(blocked.error, ENOTDIR);
    EXPECT_EQ(EnsureDataFolder(below).error,
              QStringLiteral("Der Datenordner \"%1\" kann nicht erstellt werden. %2")
                  .arg(below, SystemReason(ENOTDIR)));
}

TEST(DataFolderFix, TheFolderIsQuotedForTheShell)
{
    // A single quote inside the path closes the quoting, adds an escaped quote, and reopens it:
    // "it's" becomes 'it'\''s'.
    EXPECT_EQ(ChmodFix(QStringLiteral("/home/a b/it's/")),
              QStringLiteral("chmod go-w '/home/a b/it'\\''s/'"));
    EXPECT_TRUE(ChownFix(QStringLiteral("/x")).endsWith(QStringLiteral(" '/x'")));
    // uid 0 is looked up as the name "root" from the account database.
    EXPECT_EQ(UserName(0), QStringLiteral("root"));
}

} // namespace
