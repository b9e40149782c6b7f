// purgomat-clean with conditions: --older-than, --larger-than, --exclude and
// the stored ones, and every kind of bad value, through the real program.
#include "tests/clean/CommandFixture.h"

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>

namespace {

using namespace pgm;
using test::TempTree;

// Every case starts from five *.tmp files: four of 2000 bytes and small.tmp of 10 bytes. Their
// sums give the counts in Cases, for example 4 × 2000 + 10 = 8010.
class ConditionsCommandTest : public testing::Test
{
public:
    ConditionsCommandTest()
    {
        tree.File("big.tmp", 2000);
        tree.File("small.tmp", 10);
        // The capital K lets the cases show that "KEEP*", "keep*" and "*.TMP" match names without
        // regard to case.
        tree.File("Keep.tmp", 2000);
        tree.File("keep/inner.tmp", 2000);
        // Modified ten days ago, but its status changed just now: young.
        tree.File("old.tmp", 2000);
        // The access time is left unchanged (UTIME_OMIT) and the modification time is set ten days
        // back; the kernel sets the status-change time to now on this call, which makes the file
        // count as young.
        struct timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) - 10 * 86400, 0}};
        utimensat(AT_FDCWD, tree.Path("old.tmp").constData(), times, 0);
        data = settings::DataFolderPath();
    }
    QString Root() const { return tree.RootText(); }
    QString Keep() const { return QFile::decodeName(tree.Path("keep")); }
    // The tree with the filter "*.tmp", without settings.
    QStringList Over(const QStringList& more) const
    {
        return QStringList{QStringLiteral("--folder"), Root(), QStringLiteral("--filter"),
                           QStringLiteral("*.tmp")} +
               more;
    }
    // Stores settings for the tree with the "*.tmp" filter, appends the raw options lines to
    // pgm-settings.ini, and writes the exception list and a matching state list, one CRLF line per
    // exception.
    void Store(const QByteArray& options, const QByteArray& exceptions, const QByteArray& states)
    {
        test::StoreSettings(data, {tree.Root()}, true, "*.tmp\r\n", "1\r\n");
        const QString settings = data + QStringLiteral("pgm-settings.ini");
        test::PutFile(settings, test::FileBytes(settings) + options);
        test::PutFile(data + QStringLiteral("Exceptions.ini"), exceptions);
        test::PutFile(data + QStringLiteral("ExceptionsState.ini"), states);
    }

    TempTree tree;
    QString data;
};

// One run of the program: status is the expected exit code, removed lists the files that must be
// gone, and every other fixture file must still exist. lang sets the locale of the messages.
struct Case
{
    const char* name;
    std::function<void(ConditionsCommandTest&)> setup;
    std::function<QStringList(ConditionsCommandTest&)> args;
    int status;
    const char* outText; // part of stdout
    const char* errText; // part of stderr; empty: stderr stays empty
    std::vector<const char*> removed;
    const char* lang = "C";
};

class ConditionsCase : public ConditionsCommandTest, public testing::WithParamInterface<Case>
{};

// Setup for cases that rely only on command-line arguments.
void Nothing(ConditionsCommandTest&) {}

// For example, With(t, "--older-than", "1h") gives Over({"--older-than", "1h"}).
QStringList With(ConditionsCommandTest& t, const char* option, const char* value)
{
    return t.Over({QString::fromUtf8(option), QString::fromUtf8(value)});
}

// With --larger-than 1K, only small.tmp (10 bytes) stays: 4 × 2000 = 8000 bytes are removed.
// --older-than 1h removes nothing, since the status change of every file is new.
const Case Cases[] = {
    {"LargerThan",
     Nothing,
     [](ConditionsCommandTest& t) { return With(t, "--larger-than", "1K"); },
     0,
     "4 files with together 8000 bytes deleted, 0 failed",
     "",
     {"big.tmp", "Keep.tmp", "keep/inner.tmp", "old.tmp"}},
    {"OlderThanKeepsWhatWasJustMadeWhateverItsModificationTime",
     Nothing,
     [](ConditionsCommandTest& t) { return With(t, "--older-than", "1h"); },
     0,
     "0 files with together 0 bytes deleted, 0 failed",
     "",
     {}},
    {"OlderThanZeroIsNoCondition",
     Nothing,
     [](ConditionsCommandTest& t) { return t.Over({QStringLiteral("--older-than=0s")}); },
     0,
     "5 files with together 8010 bytes deleted, 0 failed",
     "",
     {"big.tmp", "small.tmp", "Keep.tmp", "keep/inner.tmp", "old.tmp"}},
    {"ExcludePatternAndFolder",
     Nothing,
     [](ConditionsCommandTest& t) {
         // "KEEP*" keeps Keep.tmp and the absolute keep folder keeps keep/inner.tmp, which leaves
         // 2000 + 10 + 2000 = 4010 bytes.
         return t.Over({QStringLiteral("--exclude"), QStringLiteral("KEEP*"),
                        QStringLiteral("--exclude=") + t.Keep()});
     },
     0,
     "3 files with together 4010 bytes deleted, 0 failed",
     "",
     {"big.tmp", "small.tmp", "old.tmp"}},
    {"DryRunObeysTheConditions",
     Nothing,
     [](ConditionsCommandTest& t) {
         // "*.TMP" excludes every file, so even with a dry run the summary reports 0 files.
         return t.Over({QStringLiteral("--dry-run"), QStringLiteral("--larger-than"),
                        QStringLiteral("1K"), QStringLiteral("--exclude"),
                        QStringLiteral("*.TMP")});
     },
     0,
     "dry run: 0 files with together 0 bytes would be deleted",
     "",
     {}},
    {"StoredConditions",
     [](ConditionsCommandTest& t) {
         // MinSizeKB=1 spares small.tmp, and "keep*" together with the keep folder spares two
         // more. The third exception "/" has state 0 and excludes nothing, so big.tmp and old.tmp
         // are removed: 4000 bytes.
         t.Store("MinSizeKB=1\r\n", "keep*\r\n" + t.tree.Path("keep") + "\r\n/\r\n",
                 "1\r\n1\r\n0\r\n");
     },
     [](ConditionsCommandTest&) { return QStringList(); },
     0,
     "2 files with together 4000 bytes deleted, 0 failed",
     "",
     {"big.tmp", "old.tmp"}},
    {"CommandLineReplacesTheStoredMinimumAndAddsExceptions",
     [](ConditionsCommandTest& t) { t.Store("MinSizeKB=1\r\n", "keep*\r\n", "1\r\n"); },
     [](ConditionsCommandTest&) {
         // 0K replaces the stored minimum, so small.tmp goes too; "big.*" is added to the stored
         // "keep*", giving 10 + 2000 + 2000 = 4010 bytes.
         return QStringList{QStringLiteral("--larger-than"), QStringLiteral("0K"),
                            QStringLiteral("--exclude"), QStringLiteral("big.*")};
     },
     0,
     "3 files with together 4010 bytes deleted, 0 failed",
     "",
     {"small.tmp", "keep/inner.tmp", "old.tmp"}},
    {"StoredExceptionThatCannotBeUsed",
     [](ConditionsCommandTest& t) { t.Store("", "home/me/keep\r\n", "1\r\n"); },
     [](ConditionsCommandTest&) { return QStringList(); },
     2,
     "",
     "stored exception list: an exception is a folder from the root (/...) or a name "
     "pattern without '/': home/me/keep",
     {}},
    {"NegativeAge",
     Nothing,
     [](ConditionsCommandTest& t) { return With(t, "--older-than", "-5m"); },
     2,
     "",
     "--older-than cannot be negative: -5m",
     {}},
    {"AgeNotANumber",
     Nothing,
     [](ConditionsCommandTest& t) { return With(t, "--older-than", "1.5h"); },
     2,
     "",
     "--older-than takes a whole number and a unit (s, m, h, d, w): 1.5h",
     {}},
    {"AgeWithoutUnit",
     Nothing,
     [](ConditionsCommandTest& t) { return With(t, "--older-than", "90"); },
     2,
     "",
     "--older-than needs a unit (s, m, h, d, w): 90",
     {}},
    {"AgeUnknownUnitInADryRun",
     Nothing,
     [](ConditionsCommandTest& t) {
         // An unknown unit still ends with status 2 during a dry run, so values are checked before
         // anything is listed.
         return t.Over({QStringLiteral("--dry-run"), QStringLiteral("--older-than=3y")});
     },
     2,
     "",
     "--older-than has an unknown unit, one of s, m, h, d, w is needed: 3y",
     {}},
    {"AgeTooLarge",
     Nothing,
     [](ConditionsCommandTest& t) { return With(t, "--older-than", "99999999999999999999d"); },
     2,
     "",
     "--older-than is too large: 99999999999999999999d",
     {}},
    {"SizeUnknownUnitInGerman",
     Nothing,
     [](ConditionsCommandTest& t) { return With(t, "--larger-than", "10MB"); },
     2,
     "",
     "--larger-than hat eine unbekannte Einheit, nötig ist eine von K, M, G, T: 10MB",
     {},
     "de_DE.UTF-8"},
    {"SizeNegative",
     Nothing,
     [](ConditionsCommandTest& t) { return With(t, "--larger-than", "-1K"); },
     2,
     "",
     "--larger-than cannot be negative: -1K",
     {}},
    {"SizeTooLarge",
     Nothing,
     [](ConditionsCommandTest& t) { return With(t, "--larger-than", "9007199254740992T"); },
     2,
     "",
     "--larger-than is too large",
     {}},
    {"ExcludeEmpty",
     Nothing,
     [](ConditionsCommandTest& t) { return t.Over({QStringLiteral("--exclude=")}); },
     2,
     "",
     "an exception is empty",
     {}},
    {"ExcludeRelativeFolder",
     Nothing,
     [](ConditionsCommandTest& t) { return With(t, "--exclude", "keep/inner.tmp"); },
     2,
     "",
     "an exception is a folder from the root (/...) or a name pattern without '/': "
     "keep/inner.tmp",
     {}},
    {"ExcludeWithALineBreak",
     Nothing,
     [](ConditionsCommandTest& t) { return With(t, "--exclude", "big\n.tmp"); },
     2,
     "",
     "an exception cannot hold a line break: big\\n.tmp",
     {}},
};

TEST_P(ConditionsCase, StatusOutputAndWhatIsLeft)
{
    const Case& c = GetParam();
    c.setup(*this);
    // The setup runs first so that stored settings exist before the program starts.
    const test::CommandResult result = test::RunClean(c.args(*this), QString::fromUtf8(c.lang));
    EXPECT_EQ(result.status, c.status) << result.err.constData();
    // An empty outText is contained in any output, so error cases make no demand on stdout here.
    EXPECT_TRUE(result.out.contains(c.outText)) << result.out.constData();
    // An empty errText means stderr must be empty, not merely "contain nothing in particular".
    if (*c.errText) {
        EXPECT_TRUE(result.err.contains(c.errText)) << result.err.constData();
    } else {
        EXPECT_TRUE(result.err.isEmpty()) << result.err.constData();
    }
    const char* all[] = {"big.tmp", "small.tmp", "Keep.tmp", "keep/inner.tmp", "old.tmp"};
    for (const char* name : all) {
        const bool removed =
            std::find_if(c.removed.begin(), c.removed.end(), [name](const char* gone) {
                return std::string(gone) == name;
            }) != c.removed.end();
        // Each fixture file must exist exactly when its name is not in c.removed; names are
        // compared as strings, not as pointers.
        EXPECT_EQ(tree.Exists(name), !removed) << name;
    }
}

// Test names come from Case::name, so each name must be unique and a valid test name.
INSTANTIATE_TEST_SUITE_P(Conditions, ConditionsCase, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<Case>& param) {
                             return std::string(param.param.name);
                         });

} // namespace
