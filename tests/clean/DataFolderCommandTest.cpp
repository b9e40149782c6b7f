// purgomat-clean and a data folder that another account could have written:
// it reads nothing from it, removes nothing and says how to fix it.
#include "engine/Cleaner.h"
#include "tests/clean/CommandFixture.h"

#include <QTemporaryDir>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace pgm;
using test::TempTree;

// Each case starts with a tree holding a.tmp and sub/Thumbs.db, and with stored settings for that
// tree in the usual data folder. other is a second folder that a case can use as the data folder
// instead.
class DataFolderCommandTest : public testing::Test
{
public:
    DataFolderCommandTest()
    {
        tree.File("a.tmp", 3);
        tree.File("sub/Thumbs.db", 4);
        data = settings::DataFolderPath();
        test::StoreSettings(data, {tree.Root()});
    }
    // Puts the data folder's mode back to 0700 after the cases that changed it.
    ~DataFolderCommandTest() override { chmod(QFile::encodeName(data).constData(), 0700); }

    QByteArray Data() const { return QFile::encodeName(data); }

    TempTree tree;
    QString data;
    QTemporaryDir other;
};

struct Case
{
    const char* name;
    bool onlyRoot; // changing a folder's owner or group needs root
    std::function<void(DataFolderCommandTest&)> setup;
    std::function<QStringList(DataFolderCommandTest&)> args;
    // Parts of standard error; "%1" stands for the refused folder.
    std::vector<const char*> saying;
    const char* lang = "C";
};

class DataFolderCommandCase : public DataFolderCommandTest, public testing::WithParamInterface<Case>
{};

// No arguments, so the program relies on the stored settings in the data folder.
QStringList Run(DataFolderCommandTest&)
{
    return {};
}

QStringList DryRun(DataFolderCommandTest&)
{
    return {QStringLiteral("--dry-run")};
}

void WritableByAll(DataFolderCommandTest& t)
{
    // 0777 gives write access to the group and to others.
    ASSERT_EQ(chmod(t.Data().constData(), 0777), 0);
}

const Case Cases[] = {
    {"RunInAFolderWritableByAll",
     false,
     WritableByAll,
     Run,
     {"data folder is writable by other users", "it is not used: %1",
      "(to fix it: chmod go-w '%1')"}},
    {"DryRunInAFolderWritableByAll",
     false,
     WritableByAll,
     DryRun,
     {"data folder is writable by other users"}},
    {"InGerman",
     false,
     WritableByAll,
     Run,
     {"Datenordner ist für andere Benutzer beschreibbar", "(Abhilfe: chmod go-w '%1')"},
     "de_DE.UTF-8"},
    {"FolderAndFilterStillNeedASafeDataFolderForTheLockAndTheLog",
     false,
     WritableByAll,
     [](DataFolderCommandTest& t) {
         // Giving the folder and filter on the command line does not avoid the refusal.
         return QStringList{QStringLiteral("--folder"), t.tree.RootText(),
                            QStringLiteral("--filter"), QStringLiteral("*.tmp")};
     },
     {"data folder is writable by other users"}},
    {"AnotherDataFolderWritableByAll",
     false,
     [](DataFolderCommandTest& t) {
         test::StoreSettings(t.other.path() + u'/', {t.tree.Root()});
         // 0757 lets others write but not the group, so write access for others alone is enough to
         // be refused.
         ASSERT_EQ(chmod(QFile::encodeName(t.other.path()).constData(), 0757), 0);
     },
     [](DataFolderCommandTest& t) {
         return QStringList{QStringLiteral("--data-folder"), t.other.path()};
     },
     {"data folder is writable by other users"}},
    {"OwnedByAnotherUser",
     true,
     [](DataFolderCommandTest& t) { ASSERT_EQ(chown(t.Data().constData(), 65534, -1), 0); },
     DryRun,
     {"data folder is owned by another user (nobody)", "as root: chown root '%1'"}},
    {"WritableByAGroupThatIsNotTheUsersOwn",
     true,
     [](DataFolderCommandTest& t) {
         // Gives the group write access and then moves the folder to group 65534.
         ASSERT_EQ(chmod(t.Data().constData(), 0770), 0);
         ASSERT_EQ(chown(t.Data().constData(), -1, 65534), 0);
     },
     Run,
     {"data folder is writable by other users"}},
};

TEST_P(DataFolderCommandCase, ExitsWithStatusTwoAndRemovesNothing)
{
    const Case& c = GetParam();
    // Root-only cases are skipped for other users, before any setup changes the folder.
    if (c.onlyRoot && geteuid() != 0)
        GTEST_SKIP() << "changing a folder's owner or group needs root";
    c.setup(*this);
    const QStringList args = c.args(*this);
    // other.path() has no trailing slash, so '/' is added to match the form of data.
    const QString refused =
        args.contains(QStringLiteral("--data-folder")) ? other.path() + u'/' : data;
    const test::CommandResult result = test::RunClean(args, QString::fromLatin1(c.lang));
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, QByteArray());
    // Decoded with the locale's encoding so that the German messages compare as text.
    const QString err = QString::fromLocal8Bit(result.err);
    for (const char* part : c.saying)
        EXPECT_TRUE(err.contains(QString::fromUtf8(part).arg(refused))) << qPrintable(err);
    EXPECT_TRUE(tree.Exists("a.tmp"));
    EXPECT_TRUE(tree.Exists("sub/Thumbs.db"));
    EXPECT_FALSE(QFileInfo::exists(engine::RunLockPathIn(refused))) << "no lock is taken there";
    EXPECT_FALSE(QFileInfo::exists(refused + QStringLiteral("pgm.log"))) << "nor a log written";
}

INSTANTIATE_TEST_SUITE_P(DataFolder, DataFolderCommandCase, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<Case>& param) {
                             return std::string(param.param.name);
                         });

// Without stored settings the data folder is made for the lock and the log,
// private; a folder that is the user's and safe still cleans.
TEST(DataFolderCommand, AMissingDataFolderIsMadePrivateAndASafeOneIsUsed)
{
    TempTree tree;
    tree.File("a.tmp", 3);
    const QString data = settings::DataFolderPath();
    // The test depends on the data folder not existing yet, so that this run has to create it.
    ASSERT_FALSE(QFileInfo::exists(data));
    const QStringList args = {QStringLiteral("--folder"), tree.RootText(),
                              QStringLiteral("--filter"), QStringLiteral("*.tmp")};
    const test::CommandResult made = test::RunClean(args);
    EXPECT_EQ(made.status, 0) << made.err.constData();
    EXPECT_FALSE(tree.Exists("a.tmp"));
    struct stat st = {};
    ASSERT_EQ(stat(QFile::encodeName(data).constData(), &st), 0);
    // Only the permission bits (07777, including setuid, setgid and sticky) are compared; the
    // file-type bits are masked off.
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // Group and others may read it: that is no reason to refuse it.
    ASSERT_EQ(chmod(QFile::encodeName(data).constData(), 0755), 0);
    // A second file checks that the run with mode 0755 really removes files again.
    tree.File("b.tmp", 3);
    const test::CommandResult used = test::RunClean(args);
    EXPECT_EQ(used.status, 0) << used.err.constData();
    EXPECT_FALSE(tree.Exists("b.tmp"));
}

} // namespace
