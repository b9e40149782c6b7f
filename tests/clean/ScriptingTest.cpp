// purgomat-clean in scripts, run as the real program: the short options,
// relative folders, the root and folders above home however they are
// spelt, --null, and how names look on a terminal and elsewhere.
#include "clean/Quoting.h"
#include "tests/clean/CommandFixture.h"

#include <QProcess>

#include <algorithm>
#include <cctype>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace pgm;
using test::TempTree;

// The tree of every case; HOME is home/user, so that "home" and the root of
// the tree hold the home folder. jump links to other/deep.
class ScriptingTest : public testing::Test
{
public:
    // Built anew for every test; jump is a relative link, resolved from home/user to other/deep.
    ScriptingTest()
    {
        tree.File("home/user/work/a.tmp", 1);
        tree.File("home/user/work/sub/b.tmp", 2);
        tree.File("home/user/work/keep.txt", 7);
        // A name holding a line break, for the cases on record separators.
        tree.File("home/user/odd/x\ny.tmp", 5);
        tree.File("other/deep/c.tmp", 3);
        tree.File("other/d.tmp", 4);
        tree.Link("home/user/jump", "../../other/deep");
    }
    // "{r}" stands for the root of the tree.
    QByteArray Expand(const char* text) const
    {
        // E.g. "{r}/other/d.tmp" becomes the tree's absolute path to d.tmp.
        return QByteArray(text).replace("{r}", tree.Root());
    }

    TempTree tree;
};

// One run of the program: its working folder, arguments, expected exit status and output, and
// which files it removes.
struct Case
{
    const char* what;
    const char* cwd; // below the tree; "/" for the root of the file system
    std::vector<const char*> args;
    int status;
    char end; // what ends each record on standard output
    // Every record; the last one (the summary) in its place, the others in
    // any order (a folder lists in the file system's order). Empty: none.
    std::vector<const char*> records;
    const char* errEnd;               // standard error ends with it; "": stays empty
    std::vector<const char*> removed; // gone afterwards; every other file stays
};

// Every regular file of the tree; after each case each one must exist unless the case lists it as
// removed.
const char* const Files[] = {"home/user/work/a.tmp",    "home/user/work/sub/b.tmp",
                             "home/user/work/keep.txt", "home/user/odd/x\ny.tmp",
                             "other/deep/c.tmp",        "other/d.tmp"};

// a.tmp of 1 byte plus sub/b.tmp of 2 bytes gives 2 files and 3 bytes.
const char* const WorkDryRun = "dry run: 2 files with together 3 bytes would be deleted";
// The tail of every refusal of the root or of a folder holding home; the cases match standard
// error by its end, so this tail and the path suffice.
const char* const Refused = "(--allow-system-folder allows it): ";

// Status 2 marks refused arguments or folders, with nothing on standard output; the ".. allowed"
// case lists odd's file too because the folder above home is then searched whole.
const Case Cases[] = {
    // The letters, alone and grouped.
    {"-n lists what a run would remove",
     "home/user",
     {"-n", "--folder", "work", "--filter", "*.tmp"},
     0,
     '\n',
     {"1\t{r}/home/user/work/a.tmp", "2\t{r}/home/user/work/sub/b.tmp", WorkDryRun},
     "",
     {}},
    {"-nq says only the summary",
     "home/user",
     {"-nq", "--folder=work", "--filter=*.tmp"},
     0,
     '\n',
     {WorkDryRun},
     "",
     {}},
    {"-q removes and says only the summary",
     "home/user",
     {"-q", "--folder", "work", "--filter", "*.tmp"},
     0,
     '\n',
     {"2 files with together 3 bytes deleted, 0 failed"},
     "",
     {"home/user/work/a.tmp", "home/user/work/sub/b.tmp"}},
    {"an unknown letter in a group",
     "home/user",
     {"-nx", "--folder", "work", "--filter", "*.tmp"},
     2,
     '\n',
     {},
     "unknown option: -x\nTry 'purgomat-clean --help' for more information.\n",
     {}},
    {"- alone is no option",
     "home/user",
     {"-", "--folder", "work", "--filter", "*.tmp"},
     2,
     '\n',
     {},
     "unexpected argument: -\nTry 'purgomat-clean --help' for more information.\n",
     {}},

    // --null: every record ends with NUL, a line break in a name is a byte.
    {"-n0 ends each record with NUL",
     "home/user",
     {"-n0", "--folder", "work", "--filter", "*.tmp"},
     0,
     '\0',
     {"1\t{r}/home/user/work/a.tmp", "2\t{r}/home/user/work/sub/b.tmp", WorkDryRun},
     "",
     {}},
    {"--null on the removal lines",
     "home/user",
     {"--null", "--folder", "work", "--filter", "*.tmp"},
     0,
     '\0',
     {"deleted: {r}/home/user/work/a.tmp", "deleted: {r}/home/user/work/sub/b.tmp",
      "2 files with together 3 bytes deleted, 0 failed"},
     "",
     {"home/user/work/a.tmp", "home/user/work/sub/b.tmp"}},
    {"-0 keeps a name with a line break one record",
     "home/user",
     {"-0n", "--folder", "odd", "--filter", "*.tmp"},
     0,
     '\0',
     {"5\t{r}/home/user/odd/x\ny.tmp", "dry run: 1 file with together 5 bytes would be deleted"},
     "",
     {}},
    {"without -0 and no terminal the name is its bytes, over two lines",
     "home/user",
     {"-n", "--folder", "odd", "--filter", "*.tmp"},
     0,
     '\n',
     {"5\t{r}/home/user/odd/x", "y.tmp", "dry run: 1 file with together 5 bytes would be deleted"},
     "",
     {}},

    {"--undo takes -0 too",
     "home/user",
     {"--undo", "-n0"},
     0,
     '\0',
     {"nothing to undo: no run into the trash is recorded"},
     "",
     {}},

    // Relative folders, taken from the working folder and shown absolute.
    {"a subfolder",
     "home/user/work",
     {"-n", "--folder", "sub/", "--filter", "*.tmp"},
     0,
     '\n',
     {"2\t{r}/home/user/work/sub/b.tmp", "dry run: 1 file with together 2 bytes would be deleted"},
     "",
     {}},
    {"dots on the way",
     "home/user/work/sub",
     {"-n", "--folder", "./../sub/..//.", "--filter", "*.tmp"},
     0,
     '\n',
     {"1\t{r}/home/user/work/a.tmp", "2\t{r}/home/user/work/sub/b.tmp", WorkDryRun},
     "",
     {}},
    {".. after a link goes up from where the link leads",
     "home/user",
     {"-n", "--folder", "jump/..", "--filter", "*.tmp"},
     0,
     '\n',
     {"4\t{r}/other/d.tmp", "3\t{r}/other/deep/c.tmp",
      "dry run: 2 files with together 7 bytes would be deleted"},
     "",
     {}},
    {"a relative link is refused as a link",
     "home/user",
     {"--folder", "jump", "--filter", "*.tmp"},
     2,
     '\n',
     {},
     "folder is a symbolic link: {r}/home/user/jump\n",
     {}},
    {".. below a folder that is not there",
     "home/user",
     {"--folder", "gone/..", "--filter", "*.tmp"},
     2,
     '\n',
     {},
     "folder does not exist: {r}/home/user/gone/..\n",
     {}},
    {".. below a file",
     "home/user/work",
     {"--folder", "a.tmp/..", "--filter", "*.tmp"},
     2,
     '\n',
     {},
     "folder does not exist: {r}/home/user/work/a.tmp/..\n",
     {}},

    // The root and folders above home, whatever the spelling.
    {". in a folder that holds home",
     "home",
     {"--folder", ".", "--filter", "*.tmp"},
     2,
     '\n',
     {},
     "(--allow-system-folder allows it): {r}/home\n",
     {}},
    {".. in home",
     "home/user",
     {"--folder", "..", "--filter", "*.tmp"},
     2,
     '\n',
     {},
     "(--allow-system-folder allows it): {r}/home\n",
     {}},
    {"../.. in home",
     "home/user",
     {"-n", "--folder=../..", "--filter", "*.tmp"},
     2,
     '\n',
     {},
     "(--allow-system-folder allows it): {r}\n",
     {}},
    {". in the root",
     "/",
     {"-n", "--folder", ".", "--filter", "*.tmp"},
     2,
     '\n',
     {},
     "(--allow-system-folder allows it): /\n",
     {}},
    {".. allowed",
     "home/user",
     {"-n0", "--folder", "..", "--filter", "*.tmp", "--allow-system-folder"},
     0,
     '\0',
     {"1\t{r}/home/user/work/a.tmp", "2\t{r}/home/user/work/sub/b.tmp",
      "5\t{r}/home/user/odd/x\ny.tmp", "dry run: 3 files with together 8 bytes would be deleted"},
     "",
     {}},
};

// Each parameter gets its own fixture, so every case starts on a fresh tree.
class ScriptingCase : public ScriptingTest, public testing::WithParamInterface<Case>
{};

TEST_P(ScriptingCase, OutputStatusAndWhatIsLeft)
{
    const Case& c = GetParam();
    QStringList args;
    for (const char* arg : c.args)
        args << QString::fromUtf8(arg);
    // "/" is taken as it stands; every other working folder lies below the tree.
    const QString cwd =
        *c.cwd == '/' ? QString::fromUtf8(c.cwd) : QFile::decodeName(tree.Path(c.cwd));
    // Run in the C locale with HOME set to home/user, so the messages are English and the refusals
    // judge folders against that home.
    const test::CommandResult result =
        test::RunClean(args, QStringLiteral("C"),
                       {QStringLiteral("HOME=") + QFile::decodeName(tree.Path("home/user"))}, cwd);
    EXPECT_EQ(result.status, c.status) << result.err.constData();

    QByteArrayList records;
    if (!result.out.isEmpty()) {
        // The output must end with the separator; chopping it off keeps split from yielding an
        // empty last record, e.g. "a\0b\0" becomes {"a", "b"}.
        ASSERT_TRUE(result.out.endsWith(c.end)) << result.out.constData();
        records = result.out.chopped(1).split(c.end);
    }
    // The counts are compared first, so that takeLast below always has a record to take.
    ASSERT_EQ(records.size(), static_cast<qsizetype>(c.records.size())) << result.out.constData();
    if (!records.isEmpty()) {
        // The summary must be last; the other records are compared sorted, because a folder lists
        // in the file system's order.
        EXPECT_EQ(records.takeLast(), Expand(c.records.back()));
        QByteArrayList expected;
        for (std::size_t i = 0; i + 1 < c.records.size(); ++i)
            expected << Expand(c.records[i]);
        std::sort(records.begin(), records.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(records, expected);
    }
    if (*c.errEnd) {
        EXPECT_TRUE(result.err.endsWith(Expand(c.errEnd))) << result.err.constData();
        // Every message starts with the program's name.
        EXPECT_TRUE(result.err.startsWith("purgomat-clean: ")) << result.err.constData();
    } else {
        EXPECT_TRUE(result.err.isEmpty()) << result.err.constData();
    }
    // A file must exist exactly when the case does not list it as removed.
    for (const char* file : Files) {
        const bool gone = std::find_if(c.removed.begin(), c.removed.end(), [file](const char* r) {
                              return QByteArray(r) == file;
                          }) != c.removed.end();
        EXPECT_EQ(tree.Exists(file), !gone) << file;
    }
}

// Names are the index and the letters and digits of what, e.g. case 1 gives
// "1_nqsaysonlythesummary"; the index keeps names unique and other characters are dropped.
INSTANTIATE_TEST_SUITE_P(Lines, ScriptingCase, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<Case>& param) {
                             std::string name = std::to_string(param.index) + '_';
                             for (const char ch : std::string(param.param.what))
                                 if (std::isalnum(static_cast<unsigned char>(ch)))
                                     name += ch;
                             return name;
                         });

TEST_F(ScriptingTest, RefusedSpellingsNameTheFolderTheyResolveTo)
{
    // The refusal is the one an absolute spelling gets, with its path.
    const test::CommandResult result = test::RunClean(
        {QStringLiteral("--folder"), QStringLiteral(".."), QStringLiteral("--filter=*.tmp")},
        QStringLiteral("C"), {QStringLiteral("HOME=") + QFile::decodeName(tree.Path("home/user"))},
        QFile::decodeName(tree.Path("home/user")));
    EXPECT_EQ(result.status, 2);
    // The whole message, with the folder ".." resolves to from home/user, not the spelling given.
    EXPECT_EQ(result.err, "purgomat-clean: refusing the root of the file system or a folder that "
                          "holds the home folder " +
                              QByteArray(Refused) + tree.Path("home") + "\n");
}

TEST_F(ScriptingTest, ShortOptionsForHelpAndVersion)
{
    const test::CommandResult help = test::RunClean({QStringLiteral("-h")});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.startsWith("Usage: purgomat-clean")) << help.out.constData();
    for (const char* line : {"  -n, --dry-run ", "  -q, --quiet ", "  -0, --null ", "  -h, --help ",
                             "  -V, --version "})
        EXPECT_TRUE(help.out.contains(line)) << line;
    // The German help, to check its own line for -0.
    const test::CommandResult german =
        test::RunClean({QStringLiteral("-h")}, QStringLiteral("de_DE.UTF-8"));
    EXPECT_TRUE(german.out.contains("  -0, --null           jede Ausgabezeile mit einem NUL-Byte"))
        << german.out.constData();
    // Every line of both helps fits a terminal of 80 columns.
    for (const QByteArray& out : {help.out, german.out})
        for (const QString& line : QString::fromUtf8(out).split(u'\n'))
            EXPECT_LE(line.size(), 80) << qPrintable(line);
    const test::CommandResult version = test::RunClean({QStringLiteral("-V")});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, QByteArray("purgomat-clean " PURGOMAT_VERSION "\n"));
    // -V grouped with -n prints the same version line.
    EXPECT_EQ(test::RunClean({QStringLiteral("-nV")}).out, version.out) << "grouped";
}

// What the program wrote to a terminal, with the progress line it drew and
// wiped taken out and the terminal's line ends as '\n'.
QByteArray RunOnTerminal(const QStringList& args)
{
    // The pseudo terminal must be granted and unlocked before its slave side can be opened.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        ADD_FAILURE() << "no pseudo terminal";
        return {};
    }
    const QString slavePath = QString::fromLocal8Bit(ptsname(master));
    // Held open here too, so that what the program wrote stays readable after it ends.
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    QProcess process;
    // Only standard output goes to the terminal; standard error stays with QProcess.
    process.setStandardOutputFile(slavePath);
    process.start(QStringLiteral(PURGOMAT_CLEAN_PROGRAM), args);
    EXPECT_TRUE(process.waitForFinished(60000));
    QByteArray out;
    // Non-blocking, so read returns -1 once everything written is drained and the loop ends
    // instead of waiting forever.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    char buffer[4096];
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;)
        out.append(buffer, n);
    close(slave);
    close(master);
    // The terminal turns each '\n' into "\r\n"; this undoes that.
    out.replace("\r\n", "\n");
    // Each "\r\033[K" (4 bytes) wipes a progress line; everything from the start of that line
    // through the sequence is removed, e.g. "x\nprog\r\033[Kdeleted: a\n" becomes "x\ndeleted:
    // a\n".
    for (qsizetype wipe; (wipe = out.indexOf("\r\033[K")) >= 0;) {
        const qsizetype start = out.lastIndexOf('\n', wipe) + 1;
        out.remove(start, wipe + 4 - start);
    }
    return out;
}

TEST_F(ScriptingTest, OnATerminalNamesWithControlCharactersAreQuoted)
{
    TempTree names;
    names.File("a\nb.tmp", 1);
    // A name holding an escape sequence that a terminal would act on.
    names.File("title\033]0;owned\007.tmp", 2);
    names.File("bad\xff.tmp", 3);
    names.File("it's plain.tmp", 4);
    // Output ends with '\n', so the last piece after split must be empty; the rest is sorted and
    // the root shown as {r}.
    const auto lines = [&names](const QByteArray& out) {
        QByteArrayList all = out.split('\n');
        EXPECT_EQ(all.takeLast(), QByteArray()) << out.constData();
        std::sort(all.begin(), all.end());
        for (QByteArray& line : all)
            line.replace(names.Root(), "{r}");
        return all;
    };
    const QStringList folder = {QStringLiteral("--folder"), names.RootText(),
                                QStringLiteral("--filter=*.tmp")};
    // Names with control bytes or invalid UTF-8 are shown as $'...' with escapes; an apostrophe
    // alone leaves the name as it is.
    EXPECT_EQ(lines(RunOnTerminal(QStringList{QStringLiteral("-n")} + folder)),
              (QByteArrayList{"1\t$'{r}/a\\nb.tmp'", "2\t$'{r}/title\\x1b]0;owned\\x07.tmp'",
                              "3\t$'{r}/bad\\xff.tmp'", "4\t{r}/it's plain.tmp",
                              "dry run: 4 files with together 10 bytes would be deleted"}));
    EXPECT_EQ(lines(RunOnTerminal(folder)),
              (QByteArrayList{"4 files with together 10 bytes deleted, 0 failed",
                              "deleted: $'{r}/a\\nb.tmp'", "deleted: $'{r}/bad\\xff.tmp'",
                              "deleted: $'{r}/title\\x1b]0;owned\\x07.tmp'",
                              "deleted: {r}/it's plain.tmp"}));
    // Removed despite the quoting of its name on output.
    EXPECT_FALSE(names.Exists("a\nb.tmp"));
}

TEST(TerminalQuoted, EscapesWhatATerminalWouldActOnAndReadsBackInTheShell)
{
    const struct
    {
        QByteArray path;
        QByteArray shown;
    } cases[] = {
        {"/plain/name.tmp", "/plain/name.tmp"},
        {"/it's a \\ name", "/it's a \\ name"}, // nothing a terminal acts on
        {"/gr\xc3\xbc\xc3\x9f \xf0\x9f\x98\x80 \xc2\xa0",
         "/gr\xc3\xbc\xc3\x9f \xf0\x9f\x98\x80 \xc2\xa0"},
        {"/a\nb", "$'/a\\nb'"},
        {"/t\tr\r", "$'/t\\tr\\r'"},
        {"/e\x1b[2J", "$'/e\\x1b[2J'"},
        {"/bell\x07\x01"
         "f",
         "$'/bell\\x07\\x01f'"},
        {"/del\x7f", "$'/del\\x7f'"},
        {"/csi\xc2\x9b", "$'/csi\\xc2\\x9b'"},
        {"/bad\xff", "$'/bad\\xff'"},
        {"/overlong\xc0\xaf", "$'/overlong\\xc0\\xaf'"},
        {"/surrogate\xed\xa0\x80", "$'/surrogate\\xed\\xa0\\x80'"},
        {"/cut\xe2\x82", "$'/cut\\xe2\\x82'"},
        {"/it's\n", "$'/it\\'s\\n'"},
        {"/back\\\n", "$'/back\\\\\\n'"},
    };
    for (const auto& c : cases) {
        const QByteArray shown = pgm::clean::TerminalQuoted(c.path);
        EXPECT_EQ(shown, c.shown) << c.path.toHex().constData();
        // A name shown as it is needs no shell check.
        if (shown == c.path)
            continue;
        // Pasted into a shell, the word is the name again.
        QProcess bash;
        // bash decodes $'...' back to bytes and printf %s adds no newline, so its output must
        // equal the path exactly.
        bash.start(QStringLiteral("bash"),
                   {QStringLiteral("-c"), QStringLiteral("printf %s ") + QString::fromUtf8(shown)});
        ASSERT_TRUE(bash.waitForFinished(10000));
        EXPECT_EQ(bash.readAllStandardOutput(), c.path) << shown.constData();
    }
}

} // namespace
