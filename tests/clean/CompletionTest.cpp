// The shells' completions of purgomat-clean: what they offer, and that an
// install puts them where each shell looks. The zsh and fish parts need
// those shells and are skipped without them.
#include "tests/support/TempTree.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using pgm::test::TempTree;

// Completions is the folder that holds the three completion files (purgomat-clean.bash,
// purgomat-clean.fish and _purgomat-clean), taken from the build macro PURGOMAT_CLEAN_COMPLETIONS.
const QString Completions = QStringLiteral(PURGOMAT_CLEAN_COMPLETIONS);

// ShellRun holds the result of one process; status stays -1 when the process timed out or did not
// exit normally, so any ASSERT_EQ(status, 0) fails in those cases.
struct ShellRun
{
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Runs program with args in cwd, or in the test's own current folder when cwd is empty, and waits
// at most 30 seconds.
ShellRun RunShell(const QString& program, const QStringList& args, const QString& cwd = QString())
{
    QProcess process;
    if (!cwd.isEmpty())
        process.setWorkingDirectory(cwd);
    process.start(program, args);
    ShellRun run;
    // On timeout the test is failed, and the process is killed and reaped before QProcess is
    // destroyed; out and err are left empty.
    if (!process.waitForFinished(30000)) {
        ADD_FAILURE() << qPrintable(program) << " did not finish";
        process.kill();
        process.waitForFinished();
        return run;
    }
    // A crash gives -1, because exitCode only means something after a normal exit.
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// Drops empty entries and sorts, so offers are compared as sets; for example, the empty line of a
// case with no offers becomes an empty list, matching {}.
QByteArrayList Sorted(QByteArrayList list)
{
    list.removeAll(QByteArray());
    std::sort(list.begin(), list.end());
    return list;
}

// A folder to complete in: two folders (one with a space) and a file.
class CompletionTest : public testing::Test
{
public:
    CompletionTest()
    {
        // The space in "dir one" checks that completion keeps such a name as one word.
        tree.Folder("dir one");
        tree.Folder("dir2");
        tree.File("file");
    }
    TempTree tree;
};

// The long options in sorted order; bash also offers the short ones when completing "-".
const QByteArrayList AllOptions = {
    "--allow-system-folder",
    "--data-folder",
    "--delete",
    "--dry-run",
    "--exclude",
    "--filter",
    "--folder",
    "--help",
    "--larger-than",
    "--null",
    "--older-than",
    "--quiet",
    "--trash",
    "--undo",
    "--version",
};

TEST_F(CompletionTest, BashOffersTheOptionsAndFoldersForTheirValues)
{
    const struct
    {
        // After the program name, the last one being completed. "--folder=d"
        // comes as three words while '=' breaks words, bash's default.
        std::vector<const char*> words;
        QByteArrayList offered;
    } cases[] = {
        {{"--fo"}, {"--folder"}},
        {{"--dry-run", "--q"}, {"--quiet"}},
        {{"-"}, AllOptions + QByteArrayList{"-0", "-V", "-h", "-n", "-q"}},
        {{"--folder", ""}, {"dir one", "dir2"}},
        {{"--data-folder", "di"}, {"dir one", "dir2"}},
        {{"--folder", "=", "dir"}, {"dir one", "dir2"}},
        {{"--folder", "="}, {"dir one", "dir2"}},
        {{"--folder=d"}, {"--folder=dir one", "--folder=dir2"}},
        {{"--exclude", "di"}, {}}, // a name pattern: nothing to offer
        {{"--filter", ""}, {}},
        {{"--older-than", ""}, {}},
    };
    // The script sources the file passed as $1 (exit 9 if that fails) and prints its registration.
    // It then defines t, which fills COMP_WORDS and COMP_CWORD the way bash does for the last word
    // and prints COMPREPLY joined by '|' on one line. For example, t '--fo' sets
    // COMP_WORDS=(purgomat-clean --fo) and COMP_CWORD=1.
    QString script =
        QStringLiteral("source \"$1\" || exit 9\n"
                       "complete -p purgomat-clean\n"
                       "t() { COMP_WORDS=(purgomat-clean \"$@\"); COMP_CWORD=$((${#COMP_WORDS[@]} "
                       "- 1)); COMPREPLY=(); _purgomat_clean; "
                       "local IFS='|'; printf '%s\\n' \"${COMPREPLY[*]}\"; }\n");
    for (const auto& c : cases) {
        script += u't';
        // Each word is single-quoted so that an empty word such as "" still reaches t as its own
        // argument.
        for (const char* word : c.words)
            script += QStringLiteral(" '") + QString::fromUtf8(word) + u'\'';
        script += u'\n';
    }
    // "bash" becomes $0 and the completion file becomes $1; running in the tree root lets folder
    // completion see "dir one", "dir2" and "file".
    const ShellRun run = RunShell(QStringLiteral("bash"),
                                  {QStringLiteral("-c"), script, QStringLiteral("bash"),
                                   Completions + QStringLiteral("/purgomat-clean.bash")},
                                  tree.RootText());
    ASSERT_EQ(run.status, 0) << run.err.constData();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.constData();
    QByteArrayList lines = run.out.split('\n');
    // One line per case, plus the registration line, plus the empty entry after the final newline:
    // 11 cases give 13.
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(std::size(cases)) + 2) << run.out.constData();
    // Removing the registration line makes lines[i] belong to cases[i].
    EXPECT_EQ(lines.takeFirst(), "complete -F _purgomat_clean purgomat-clean");
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(Sorted(lines[static_cast<qsizetype>(i)].split('|')), Sorted(cases[i].offered))
            << cases[i].words.front() << " (case " << i << ')';
}

TEST_F(CompletionTest, FishOffersTheOptionsAndFoldersForTheirValues)
{
    if (QStandardPaths::findExecutable(QStringLiteral("fish")).isEmpty())
        GTEST_SKIP() << "fish is not installed";
    const struct
    {
        const char* line;
        QByteArrayList offered;
    } cases[] = {
        {"purgomat-clean --fo", {"--folder"}},
        {"purgomat-clean --", AllOptions},
        {"purgomat-clean --folder ", {"dir one/", "dir2/"}},
        {"purgomat-clean --data-folder=d", {"--data-folder=dir one/", "--data-folder=dir2/"}},
        {"purgomat-clean --filter ", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // --no-config keeps the user's fish setup from adding completions; complete -C prints the
        // candidates for the given line with the cursor at its end.
        const ShellRun run = RunShell(QStringLiteral("fish"),
                                      {QStringLiteral("--no-config"), QStringLiteral("-c"),
                                       QStringLiteral("source $argv[1]; and complete -C $argv[2]"),
                                       Completions + QStringLiteral("/purgomat-clean.fish"),
                                       QString::fromUtf8(c.line)},
                                      tree.RootText());
        ASSERT_EQ(run.status, 0) << run.err.constData();
        QByteArrayList offered;
        // A fish candidate may be followed by a tab and a description; when there is no tab,
        // indexOf gives -1 and left returns the whole line.
        for (const QByteArray& line : run.out.split('\n'))
            offered << line.left(line.indexOf('\t'));
        EXPECT_EQ(Sorted(offered), Sorted(c.offered)) << run.out.constData();
    }
}

TEST(Completion, ZshFileIsACompletionFunctionThatParses)
{
    if (QStandardPaths::findExecutable(QStringLiteral("zsh")).isEmpty())
        GTEST_SKIP() << "zsh is not installed";
    const QString file = Completions + QStringLiteral("/_purgomat-clean");
    // zsh -n only parses the file, so a syntax error shows up as a nonzero status without running
    // anything.
    const ShellRun run = RunShell(QStringLiteral("zsh"), {QStringLiteral("-n"), file});
    EXPECT_EQ(run.status, 0) << run.err.constData();
    QFile source(file);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    // compinit binds the function to the command through this first line.
    EXPECT_EQ(source.readLine(), "#compdef purgomat-clean\n");
}

TEST(Completion, InstalledWhereEachShellLooks)
{
    TempTree prefix;
    // Runs the install script in CMake script mode, with the prefix set to a temporary tree.
    const ShellRun run =
        RunShell(QStringLiteral(PURGOMAT_CMAKE),
                 {QStringLiteral("-DCMAKE_INSTALL_PREFIX=") + prefix.RootText(),
                  QStringLiteral("-P"), QStringLiteral(PURGOMAT_CLEAN_INSTALL_SCRIPT)});
    ASSERT_EQ(run.status, 0) << run.err.constData();
    const struct
    {
        const char* installed;
        const char* source;
    } files[] = {
        {"share/bash-completion/completions/purgomat-clean", "purgomat-clean.bash"},
        {"share/zsh/vendor-completions/_purgomat-clean", "_purgomat-clean"},
        {"share/fish/vendor_completions.d/purgomat-clean.fish", "purgomat-clean.fish"},
    };
    for (const auto& f : files) {
        QFile installed(QFile::decodeName(prefix.Path(f.installed)));
        QFile source(Completions + u'/' + QString::fromUtf8(f.source));
        ASSERT_TRUE(installed.open(QIODevice::ReadOnly)) << f.installed;
        ASSERT_TRUE(source.open(QIODevice::ReadOnly)) << f.source;
        // Each installed file must be a byte-for-byte copy of its source.
        EXPECT_EQ(installed.readAll(), source.readAll()) << f.installed;
    }
    EXPECT_TRUE(prefix.Exists("share/man/man1/purgomat-clean.1.gz"));
}

} // namespace
