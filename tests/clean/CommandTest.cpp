// The real program run as a user would: exit status, output and what is
// left on disk, for the main paths and for every kind of bad input.
#include "engine/Cleaner.h"
#include "platform/FileOps.h"
#include "platform/InstanceLock.h"
#include "platform/Result.h"
#include "tests/clean/CommandFixture.h"

#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace pgm;
using test::TempTree;

// The tree every case starts from: three matches of the default filters
// (one with a name that is no UTF-8), one file that stays.
class CommandTest : public testing::Test
{
public:
    // Every case starts from a fresh tree whose three matches are 3, 1 and 4 bytes long (8 bytes
    // together, the total in the summaries), plus a 5-byte keep.txt. data is the account's data
    // folder, which the cases fill with settings.
    CommandTest()
    {
        tree.File("a.tmp", 3);
        tree.File("bad\xff.tmp", 1);
        tree.File("sub/Thumbs.db", 4);
        tree.File("keep.txt", 5);
        data = settings::DataFolderPath();
    }
    // A case may have made the data folder read-only; the scratch folders go.
    ~CommandTest() override { chmod(QFile::encodeName(data).constData(), 0700); }
    QString Root() const { return tree.RootText(); }
    QString Sub() const { return QFile::decodeName(tree.Path("sub")); }
    // Gives a tree path as bytes, the form the program prints, so a name that is no UTF-8 compares
    // byte for byte.
    QByteArray P(const char* relative) const { return tree.Path(relative); }

    TempTree tree;
    QString data;
    // Set only by a case that holds the run lock itself. It lives as long as the fixture, so the
    // lock is held through the whole program run.
    std::optional<platform::InstanceLock> lock;
};

struct Case
{
    const char* name;
    std::function<void(CommandTest&)> setup;
    std::function<QStringList(CommandTest&)> args;
    int status;
    // Every line but the last, in any order (a folder lists in the file
    // system's order), then the last line; or empty: nothing on stdout.
    std::function<QByteArrayList(CommandTest&)> lines;
    // The summary expected as the last line of stdout. When this is empty, stdout must be empty
    // and lines is never called.
    const char* lastLine;
    const char* errorText;            // part of stderr
    std::vector<const char*> left;    // still in the tree afterwards
    std::vector<const char*> removed; // gone afterwards
    // The LANG of the run. RunClean removes LC_ALL and LC_MESSAGES, so this value alone picks the
    // language.
    const char* lang = "C";
};

class CommandCase : public CommandTest, public testing::WithParamInterface<Case>
{};

// Stores settings that check only the tree's root, with the default filters and logging on, and
// direct deletion unless direct is false.
void StoreOverTree(CommandTest& t, bool direct = true)
{
    test::StoreSettings(t.data, {t.tree.Root()}, direct);
}

// Expected list lines for cases that print only the summary or nothing at all.
QByteArrayList None(CommandTest&)
{
    return {};
}

// The statuses expected below are 0 for a finished run, 1 when a file failed, 2 for bad input or
// settings, and 3 when the run lock is taken. A dry run prints "size<TAB>path" lines and a real
// run prints "deleted: path" lines.
const Case Cases[] = {
    {"DryRunWithTheStoredSettings",
     [](CommandTest& t) { StoreOverTree(t); },
     [](CommandTest&) { return QStringList{QStringLiteral("--dry-run")}; },
     0,
     [](CommandTest& t) {
         return QByteArrayList{"3\t" + t.P("a.tmp"), "1\t" + t.P("bad\xff.tmp"),
                               "4\t" + t.P("sub/Thumbs.db")};
     },
     "dry run: 3 files with together 8 bytes would be deleted",
     "",
     {"a.tmp", "sub/Thumbs.db"},
     {}},
    {"DryRunOnAReadOnlyDataFolder",
     [](CommandTest& t) {
         // The data folder is made read-only, yet the dry run must still succeed, since it writes
         // neither log nor lock. The stored trash method shows in the dry-run summary.
         StoreOverTree(t, false);
         chmod(QFile::encodeName(t.data).constData(), 0555);
     },
     [](CommandTest&) {
         return QStringList{QStringLiteral("--dry-run"), QStringLiteral("--quiet")};
     },
     0,
     None,
     "dry run: 3 files with together 8 bytes would be moved to the trash",
     "",
     {"a.tmp", "bad\xff.tmp"},
     {}},
    {"RunWithTheStoredSettings",
     [](CommandTest& t) { StoreOverTree(t); },
     [](CommandTest&) { return QStringList{}; },
     0,
     [](CommandTest& t) {
         return QByteArrayList{"deleted: " + t.P("a.tmp"), "deleted: " + t.P("bad\xff.tmp"),
                               "deleted: " + t.P("sub/Thumbs.db")};
     },
     "3 files with together 8 bytes deleted, 0 failed",
     "",
     {"keep.txt"},
     {"a.tmp", "bad\xff.tmp", "sub/Thumbs.db"}},
    {"TrashOverridesTheStoredMethod",
     [](CommandTest& t) { StoreOverTree(t); },
     [](CommandTest&) {
         // --trash wins over the stored direct deletion, and --quiet leaves only the summary on
         // stdout.
         return QStringList{QStringLiteral("--trash"), QStringLiteral("--quiet")};
     },
     0,
     None,
     "3 files with together 8 bytes moved to the trash, 0 failed",
     "",
     {"keep.txt"},
     {"a.tmp", "sub/Thumbs.db"}},
    {"FolderAndFilterWithoutAnySettings",
     [](CommandTest&) {},
     [](CommandTest& t) {
         // No settings are stored, and --folder with --filter is enough for a run. Only the given
         // folder is searched, so a.tmp stays.
         return QStringList{QStringLiteral("--folder"), t.Sub(), QStringLiteral("--filter=*.db")};
     },
     0,
     [](CommandTest& t) { return QByteArrayList{"deleted: " + t.P("sub/Thumbs.db")}; },
     "1 file with together 4 bytes deleted, 0 failed",
     "",
     {"a.tmp", "keep.txt"},
     {"sub/Thumbs.db"}},
    {"QuietPrintsFailuresAndTheSummary",
     [](CommandTest& t) {
         // ro.tmp matches *.tmp but its removal fails with EACCES. The summary still counts the
         // three other files, the failure makes the status 1, and --quiet still prints the failed
         // line.
         StoreOverTree(t);
         t.tree.File("ro.tmp", 2);
         chmod(t.tree.Path("ro.tmp").constData(), 0444);
     },
     [](CommandTest&) { return QStringList{QStringLiteral("--quiet")}; },
     1,
     [](CommandTest& t) {
         return QByteArrayList{"failed: " + t.P("ro.tmp") + ": " +
                               platform::SystemReason(EACCES).toLocal8Bit()};
     },
     "3 files with together 8 bytes deleted, 1 failed",
     "",
     {"ro.tmp", "keep.txt"},
     {"a.tmp"}},
    {"GermanAfterTheLocale",
     [](CommandTest& t) { StoreOverTree(t); },
     [](CommandTest& t) {
         // German messages follow from the German LANG. The lower-case filter thumbs.db removes
         // Thumbs.db, so masks match without regard to case.
         return QStringList{QStringLiteral("--folder"), t.Sub(), QStringLiteral("--filter"),
                            QStringLiteral("thumbs.db")};
     },
     0,
     [](CommandTest& t) { return QByteArrayList{"gelöscht: " + t.P("sub/Thumbs.db")}; },
     "1 Datei mit zusammen 4 Bytes gelöscht, 0 fehlgeschlagen",
     "",
     {"a.tmp"},
     {"sub/Thumbs.db"},
     "de_DE.UTF-8"},
    {"AnotherRunOfThisAccountHoldsTheLock",
     [](CommandTest& t) {
         StoreOverTree(t);
         // The test takes the data folder's run lock before the program starts, so the program
         // finds it taken, exits with 3 and removes nothing.
         t.lock.emplace(engine::RunLockPathIn(t.data));
         ASSERT_EQ(t.lock->TryLock(), platform::InstanceLock::Outcome::Acquired);
     },
     [](CommandTest&) { return QStringList{}; },
     3,
     None,
     "",
     "another cleaning run of this account is in progress",
     {"a.tmp"},
     {}},
    // Bad input: a message on stderr, status 2, nothing removed.
    {"UnknownOption",
     [](CommandTest& t) { StoreOverTree(t); },
     [](CommandTest&) { return QStringList{QStringLiteral("--bogus")}; },
     2,
     None,
     "",
     "unknown option: --bogus",
     {"a.tmp"},
     {}},
    {"StrayArgument",
     [](CommandTest& t) { StoreOverTree(t); },
     [](CommandTest& t) { return QStringList{t.Root()}; },
     2,
     None,
     "",
     "unexpected argument",
     {"a.tmp"},
     {}},
    {"MissingValue",
     [](CommandTest& t) { StoreOverTree(t); },
     [](CommandTest&) { return QStringList{QStringLiteral("--filter")}; },
     2,
     None,
     "",
     "option needs a value: --filter",
     {"a.tmp"},
     {}},
    {"BothMethods",
     [](CommandTest& t) { StoreOverTree(t); },
     [](CommandTest&) {
         return QStringList{QStringLiteral("--delete"), QStringLiteral("--trash")};
     },
     2,
     None,
     "",
     "exclude each other",
     {"a.tmp"},
     {}},
    {"FolderThatIsAFile",
     [](CommandTest& t) { StoreOverTree(t); },
     [](CommandTest& t) {
         return QStringList{QStringLiteral("--folder"), t.Root() + QStringLiteral("/keep.txt")};
     },
     2,
     None,
     "",
     "not a folder:",
     {"a.tmp"},
     {}},
    {"FolderThatIsALink",
     [](CommandTest& t) {
         StoreOverTree(t);
         // The folder given is a symbolic link to sub, written with a trailing slash, and it is
         // refused all the same; Thumbs.db behind the link stays.
         t.tree.Link("link", t.tree.Path("sub"));
     },
     [](CommandTest& t) {
         return QStringList{QStringLiteral("--folder"), t.Root() + QStringLiteral("/link/")};
     },
     2,
     None,
     "",
     "folder is a symbolic link:",
     {"sub/Thumbs.db"},
     {}},
    {"FolderThatDoesNotExist",
     [](CommandTest& t) { StoreOverTree(t); },
     [](CommandTest& t) {
         return QStringList{QStringLiteral("--folder"), t.Root() + QStringLiteral("/gone")};
     },
     2,
     None,
     "",
     "folder does not exist:",
     {"a.tmp"},
     {}},
    {"EmptyFolder",
     [](CommandTest& t) { StoreOverTree(t); },
     [](CommandTest&) { return QStringList{QStringLiteral("--folder=")}; },
     2,
     None,
     "",
     "folder does not exist: ",
     {"sub/Thumbs.db"},
     {}},
    {"MaskWithASlash",
     [](CommandTest& t) { StoreOverTree(t); },
     [](CommandTest& t) {
         // A mask holding a '/' is refused as bad input, and nothing is removed.
         return QStringList{QStringLiteral("--folder"), t.Root(), QStringLiteral("--filter"),
                            QStringLiteral("sub/*.db")};
     },
     2,
     None,
     "",
     "cannot hold a '/': sub/*.db",
     {"sub/Thumbs.db"},
     {}},
    {"EmptyMask",
     [](CommandTest& t) { StoreOverTree(t); },
     [](CommandTest&) { return QStringList{QStringLiteral("--filter=")}; },
     2,
     None,
     "",
     "empty filter mask",
     {"a.tmp"},
     {}},
    {"NoCheckedFilterStored",
     [](CommandTest& t) {
         // The only stored filter is unchecked, which leaves the run nothing to match and counts
         // as bad input.
         test::StoreSettings(t.data, {t.tree.Root()}, true, "*.tmp\r\n", "0\r\n");
     },
     [](CommandTest&) { return QStringList{}; },
     2,
     None,
     "",
     "no checked filter",
     {"a.tmp"},
     {}},
    {"NamedDataFolderMissing",
     [](CommandTest&) {},
     [](CommandTest& t) {
         // A named data folder that is missing is an error, even though --folder and --filter
         // alone would make a run without settings.
         return QStringList{QStringLiteral("--data-folder"), t.Root() + QStringLiteral("/nodata"),
                            QStringLiteral("--folder"),      t.Root(),
                            QStringLiteral("--filter"),      QStringLiteral("*.tmp")};
     },
     2,
     None,
     "",
     "data folder does not exist:",
     {"a.tmp"},
     {}},
    {"NoSettingsAndNoLists",
     [](CommandTest&) {},
     [](CommandTest&) { return QStringList{QStringLiteral("--trash")}; },
     2,
     None,
     "",
     "without settings, give --folder and --filter",
     {"a.tmp"},
     {}},
    {"SettingsFileThatCannotBeRead",
     [](CommandTest& t) {
         // A folder in place of Folders.ini makes the settings unreadable. The expected reason
         // starts with "Datei ", which is German text even under LANG=C.
         StoreOverTree(t);
         QFile::remove(t.data + QStringLiteral("Folders.ini"));
         QDir().mkpath(t.data + QStringLiteral("Folders.ini"));
     },
     [](CommandTest&) { return QStringList{}; },
     2,
     None,
     "",
     "settings cannot be read: Datei ",
     {"a.tmp"},
     {}},
    {"LogFileThatCannotBeRead",
     [](CommandTest& t) {
         StoreOverTree(t);
         // With logging on, a folder in place of pgm.log stops the run as bad input before
         // anything is removed.
         QDir().mkpath(t.data + QStringLiteral("pgm.log"));
     },
     [](CommandTest&) { return QStringList{}; },
     2,
     None,
     "",
     "pgm.log",
     {"a.tmp"},
     {}},
};

// The last stdout line must be the summary. The other lines are compared as sorted lists, since a
// folder lists in the file system's order. stderr must hold errorText, must be non-empty for
// statuses 2 and 3, and must be empty otherwise.
TEST_P(CommandCase, StatusOutputAndWhatIsLeft)
{
    const Case& c = GetParam();
    c.setup(*this);
    const test::CommandResult result = test::RunClean(c.args(*this), QString::fromUtf8(c.lang));
    SCOPED_TRACE(result.err.constData());
    EXPECT_EQ(result.status, c.status);
    QByteArrayList lines = result.out.split('\n');
    ASSERT_TRUE(result.out.isEmpty() || result.out.endsWith('\n')) << result.out.constData();
    // split leaves one empty piece after the final newline, or a single empty piece for empty
    // output. This drops that piece, which is why the output must end in '\n'.
    lines.removeLast();
    if (*c.lastLine) {
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.takeLast(), QByteArray(c.lastLine));
        QByteArrayList expected = c.lines(*this);
        std::sort(lines.begin(), lines.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(lines, expected);
    } else {
        EXPECT_TRUE(lines.isEmpty()) << result.out.constData();
    }
    // An empty errorText is contained in any stderr, so this check passes for cases that expect no
    // message.
    EXPECT_TRUE(result.err.contains(c.errorText)) << result.err.constData();
    if (c.status == 2 || c.status == 3)
        EXPECT_FALSE(result.err.isEmpty());
    else
        EXPECT_TRUE(result.err.isEmpty()) << result.err.constData();
    for (const char* name : c.left)
        EXPECT_TRUE(tree.Exists(name)) << name;
    for (const char* name : c.removed)
        EXPECT_FALSE(tree.Exists(name)) << name;
}

// Names each instance after the case's name field.
INSTANTIATE_TEST_SUITE_P(Lines, CommandCase, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<Case>& param) {
                             return std::string(param.param.name);
                         });

// The dry run must leave pgm.log unchanged and create no lock file. The real run then writes four
// log records, the last being the summary, and must leave the lock free for a new InstanceLock.
TEST_F(CommandTest, ADryRunWritesNothingAndARunWritesTheLogAndLetsTheLockGo)
{
    StoreOverTree(*this);
    // FileBytes yields "<missing>" for an absent log, so the comparison also holds when no log
    // exists before or after.
    const QByteArray before = test::FileBytes(data + QStringLiteral("pgm.log"));
    ASSERT_EQ(test::RunClean({QStringLiteral("--dry-run")}).status, 0);
    EXPECT_EQ(test::FileBytes(data + QStringLiteral("pgm.log")), before);
    EXPECT_FALSE(QFile::exists(engine::RunLockPathIn(data))) << "a dry run takes no lock";

    ASSERT_EQ(test::RunClean({}).status, 0);
    const QByteArrayList records =
        test::RecordsOf(test::FileBytes(data + QStringLiteral("pgm.log")));
    ASSERT_EQ(records.size(), 4);
    EXPECT_EQ(records.last(), " Direct Deleting finished >3 Files with together 8 Bytes have been "
                              "deleted!");
    // The log is text: a name that is no UTF-8 shows with replacement characters.
    EXPECT_TRUE(records.contains(" File successfully deleted > " +
                                 platform::PathText(tree.Path("bad\xff.tmp")).toUtf8()));
    platform::InstanceLock after(engine::RunLockPathIn(data));
    EXPECT_EQ(after.TryLock(), platform::InstanceLock::Outcome::Acquired);
}

TEST_F(CommandTest, HelpAndVersion)
{
    // --help prints the usage in the language of LANG, and --version prints the name with
    // PURGOMAT_VERSION. Neither touches the tree.
    const test::CommandResult help = test::RunClean({QStringLiteral("--help")});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.startsWith("Usage: purgomat-clean")) << help.out.constData();
    const test::CommandResult german =
        test::RunClean({QStringLiteral("--help")}, QStringLiteral("de_DE.UTF-8"));
    EXPECT_TRUE(german.out.startsWith("Aufruf: purgomat-clean")) << german.out.constData();
    const test::CommandResult version = test::RunClean({QStringLiteral("--version")});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, QByteArray("purgomat-clean " PURGOMAT_VERSION "\n"));
    EXPECT_TRUE(tree.Exists("a.tmp"));
}

// SIGINT and SIGTERM end the run between two files. The run is held in the
// middle by its own output: nobody reads the pipe, so the program waits in
// a write after a removal until the pipe is read again.
TEST_F(CommandTest, ASignalEndsTheRunBetweenTwoFilesWithTheAbortRecordAndTheSummary)
{
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        // Each signal gets its own tree of 3000 empty files and its own data folder, so the two
        // rounds share no log.
        TempTree big;
        // Long names: the output outgrows the pipe long before the end.
        const QByteArray stem(120, 'n');
        for (int i = 0; i < 3000; ++i)
            big.File(stem + QByteArray::number(i) + ".tmp");
        const QString dataFolder =
            QDir::tempPath() + QStringLiteral("/sig-data-") + QString::number(signal) + u'/';
        test::StoreSettings(dataFolder, {big.Root()});

        int pipeFds[2];
        // O_CLOEXEC keeps both pipe ends out of the executed program. The only exception is the
        // copy that dup2 puts on stdout, because a descriptor made by dup2 is not close-on-exec.
        ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
        const QByteArray dataArg = QFile::encodeName(dataFolder);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            dup2(pipeFds[1], STDOUT_FILENO);
            // RunClean is not used here, so the child sets its locale itself. This keeps the
            // messages English, to match the "interrupted: " check.
            setenv("LANG", "C", 1);
            unsetenv("LC_ALL");
            execl(PURGOMAT_CLEAN_PROGRAM, PURGOMAT_CLEAN_PROGRAM, "--data-folder",
                  dataArg.constData(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(pipeFds[1]);
        // Wait until the pipe is full and stays so: the run is then stuck
        // in its output between two removals.
        int queued = -1;
        // Polls every 10 ms, at most 2000 times (about 20 s), until FIONREAD reports the same
        // non-zero count five times in a row, that is about 50 ms in which the program wrote
        // nothing.
        for (int stable = 0, tries = 0; stable < 5 && tries < 2000; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            int now = 0;
            ioctl(pipeFds[0], FIONREAD, &now);
            stable = now > 0 && now == queued ? stable + 1 : 0;
            queued = now;
        }
        ASSERT_GT(queued, 0);
        // The signal arrives while the program is blocked in a write. Reading then drains the pipe
        // until end of file, which comes when the program exits and the last write end closes.
        ASSERT_EQ(kill(child, signal), 0);
        QByteArray out;
        char buffer[65536];
        for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
            if (n < 0 && errno == EINTR)
                continue;
            ASSERT_GT(n, 0);
            out.append(buffer, n);
        }
        close(pipeFds[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        // The run ends with a normal exit whose status is 128 plus the signal number, for example
        // 143 for SIGTERM and 130 for SIGINT.
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);

        // Each line but the last names one removed file. The last line is the interrupted summary,
        // whose count must equal those lines, in the singular for one file.
        const QByteArrayList lines = out.trimmed().split('\n');
        const qsizetype removedLines = lines.size() - 1;
        EXPECT_TRUE(lines.last().startsWith("interrupted: ")) << lines.last().constData();
        EXPECT_TRUE(lines.last().contains(QByteArray::number(removedLines) +
                                          (removedLines == 1 ? " file with" : " files with")))
            << lines.last().constData();
        EXPECT_GT(removedLines, 0);
        EXPECT_LT(removedLines, 3000) << "the run ended before its last file";
        const QByteArrayList records =
            test::RecordsOf(test::FileBytes(dataFolder + QStringLiteral("pgm.log")));
        ASSERT_GE(records.size(), 2);
        // The log ends with the abort record followed by the usual summary, which shows 0 bytes
        // since every file is empty. The size check then allows exactly one record per removed
        // file and nothing more.
        EXPECT_EQ(records[records.size() - 2], " Purgomat aborted by User >");
        EXPECT_EQ(records.last(), " Direct Deleting finished >" + QByteArray::number(removedLines) +
                                      " Files with together 0 Bytes have been deleted!");
        EXPECT_EQ(records.size(), removedLines + 2);
        QDir(dataFolder).removeRecursively();
    }
}

} // namespace
