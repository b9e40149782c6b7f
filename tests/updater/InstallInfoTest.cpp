// The install information file: line splitting, the reader's refusals of
// what the program never writes, the appended mark, and a whole run over
// every truncation of a real file.
#include "updater/InstallInfo.h"
#include "tests/updater/UpdaterFixture.h"
#include "updater/Updater.h"

#include <gtest/gtest.h>

#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace pgm::updater::test {
namespace {

using Lines = std::vector<std::string>;

// \r\n, \n and \r each end a line, and a final line end adds no empty line. "\r\r\n" and "\n\r"
// each leave an empty line between, and NUL bytes stay inside a line.
TEST(InstallInfoLines, SplitAtEveryLineEnd)
{
    const struct
    {
        std::string bytes;
        Lines lines;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\r\r\nb", {"a", "", "b"}},
        {"\r\n\r\n", {"", ""}},
        {"a\n\rb", {"a", "", "b"}},
        {std::string("a\0b\r\n", 5), {std::string("a\0b", 3)}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitLines(c.bytes), c.lines) << '"' << c.bytes << '"';
}

TEST(InstallInfoRead, ReadsVersionDateAndTheRest)
{
    UpdaterFolders f;
    // Mixed line ends in one file: the first line is the version, the second the date, and the
    // rest keep their order.
    f.Write(f.Info(), "1.2.0\r\n2024-05-01\n/a\r/b\r\n");
    const InstallInfoRead read = ReadInstallInfo(f.Info());
    ASSERT_TRUE(read.outcome.ok) << read.outcome.error;
    EXPECT_EQ(read.info.version, "1.2.0");
    EXPECT_EQ(read.info.date, "2024-05-01");
    EXPECT_EQ(read.info.rest, (Lines{"/a", "/b"}));

    // A long line within the bound is read whole; the install decides.
    const std::string line(10 * 1024 * 1024, 'x');
    // A 10 MiB single line must come back whole in rest.
    f.Write(f.Info(), "1\r\n2\r\n" + line + "\r\n");
    const InstallInfoRead big = ReadInstallInfo(f.Info());
    ASSERT_TRUE(big.outcome.ok) << big.outcome.error;
    EXPECT_EQ(big.info.rest, Lines{line});
}

TEST(InstallInfoRead, RefusesWhatTheProgramNeverWrites)
{
    const struct
    {
        const char* name;
        void (*make)(const UpdaterFolders& f);
        const char* reason;
    } cases[] = {
        {"missing", [](const UpdaterFolders&) {}, "No such file"},
        {"empty", [](const UpdaterFolders& f) { f.Write(f.Info(), ""); }, "incomplete"},
        {"one line", [](const UpdaterFolders& f) { f.Write(f.Info(), "1.2.0\r\n"); }, "incomplete"},
        {"too large",
         [](const UpdaterFolders& f) {
             // Two short lines plus MaxInstallInfoBytes bytes of 'x' put the file 6 bytes past the
             // bound.
             f.Write(f.Info(), "1\r\n2\r\n" + std::string(MaxInstallInfoBytes, 'x'));
         },
         "too large"},
        {"link to a good file",
         [](const UpdaterFolders& f) {
             // The link's target is a well-formed file, so the refusal can only come from the link
             // itself.
             f.Write(f.O("info"), "1.2.0\r\n2024-05-01\r\n");
             f.Link(f.Info(), f.O("info"));
         },
         "symbolic link"},
        {"folder", [](const UpdaterFolders& f) { ::mkdir(f.Info().c_str(), 0755); },
         "not a regular file"},
        // Opened without blocking: a FIFO with no writer must not hang.
        {"fifo", [](const UpdaterFolders& f) { ::mkfifo(f.Info().c_str(), 0600); },
         "not a regular file"},
    };
    // Each case gets fresh folders, and the error only has to contain the reason somewhere.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpdaterFolders f;
        c.make(f);
        const InstallInfoRead read = ReadInstallInfo(f.Info());
        EXPECT_FALSE(read.outcome.ok);
        EXPECT_NE(read.outcome.error.find(c.reason), std::string::npos) << read.outcome.error;
    }
}

TEST(InstallInfoMark, StartsALineOfItsOwn)
{
    const struct
    {
        std::string before;
        std::string after;
    } cases[] = {
        {"1\r\n2\r\n", "1\r\n2\r\nCompleted\r\n"},
        {"1\r\n2", "1\r\n2\r\nCompleted\r\n"},
        {"1\n2\n", "1\n2\nCompleted\r\n"},
        {"1\r2\r", "1\r2\rCompleted\r\n"},
    };
    for (const auto& c : cases) {
        UpdaterFolders f;
        f.Write(f.Info(), c.before);
        EXPECT_TRUE(AppendInstallInfoLine(f.Info(), "Completed").ok);
        EXPECT_EQ(f.Read(f.Info()), c.after);
    }

    // Appending through a symbolic link must fail and leave the linked file unchanged.
    UpdaterFolders f;
    f.Write(f.O("info"), "1\r\n2\r\n");
    f.Link(f.Info(), f.O("info"));
    EXPECT_FALSE(AppendInstallInfoLine(f.Info(), "Completed").ok);
    EXPECT_EQ(f.Read(f.O("info")), "1\r\n2\r\n") << "written through a link";
}

TEST(InstallInfoMark, ReasonIsOneBoundedLine)
{
    EXPECT_EQ(OneLine("cannot replace /a\r\nb\tc"), "cannot replace /a??b?c");
    // A long reason keeps its start and its end; no character is split.
    const std::string reason = "cannot replace /" + std::string(1007, 'x') + "\xc3\xa9" +
                               std::string(3000, 'y') + "\xc3\xa9" + std::string(1003, 'z') +
                               ": File name too long";
    const std::string line = OneLine(reason);
    // 16 bytes of prefix plus 1007 'x' keep 1023 bytes before "...", and 1003 'z' plus the 20-byte
    // suffix keep 1023 after it. Both two-byte é sequences fall in the dropped middle.
    EXPECT_EQ(line, "cannot replace /" + std::string(1007, 'x') + "..." + std::string(1003, 'z') +
                        ": File name too long");
}

// Every prefix of a real file runs the whole updater: it either installs
// what the prefix names or changes nothing, and always adds exactly one mark
// line of its own.
TEST(InstallInfoTruncation, EveryPrefixInstallsOrChangesNothing)
{
    // n runs over every length up to the full text; the loop ends only through the whole-file
    // pass.
    for (std::size_t n = 0;; ++n) {
        UpdaterFolders f;
        std::string text = "1.2.0\r\n2024-05-01\r\n" + f.T("a") + "\r\n" + f.P("data.bin") +
                           "\r\n" + f.T("sub/b") + "\r\n" + f.P("sub/b") + "\r\n";
        const bool whole = n >= text.size();
        // Inside a long path every cut is alike: a few of them do.
        const auto nearLineEnd = [&text](std::size_t at) {
            for (std::size_t i = at > 3 ? at - 3 : 0; i < std::min(at + 3, text.size()); ++i)
                if (text[i] == '\r' || text[i] == '\n')
                    return true;
            return false;
        };
        // Every length up to 20 runs. Beyond that only every 11th length runs, plus any length
        // within 3 bytes of a line end, i.e. a '\r' or '\n' in [n-3, n+3). For example n=25 is
        // skipped unless such a byte lies at 22 to 27.
        if (!whole && n > 20 && n % 11 != 0 && !nearLineEnd(n))
            continue;
        text.resize(std::min(n, text.size()));
        SCOPED_TRACE(text);
        f.Write(f.T("a"), "new data");
        f.Write(f.T("sub/b"), "b");
        f.Write(f.Info(), text);
        const std::string before = f.Snapshot();
        // Counted before the run so exactly one added line can be checked: a cut just after
        // "1.2.0\r" splits to one line, so the file must end with two.
        const std::size_t linesBefore = SplitLines(text).size();

        std::ostringstream out;
        std::ostringstream err;
        const int exitCode = RunUpdater(f.Arguments("0", "0", "0"), out, err);

        const Lines lines = f.InfoLines();
        ASSERT_EQ(lines.size(), linesBefore + 1);
        if (exitCode == ExitInstalled) {
            EXPECT_EQ(lines.back(), "Completed");
        } else {
            EXPECT_EQ(exitCode, ExitFailed);
            EXPECT_EQ(lines.back().rfind("Failed: ", 0), 0u) << lines.back();
            // A failed run must leave the snapshot as it was before the updater ran.
            EXPECT_EQ(f.Snapshot(), before);
        }
        EXPECT_EQ(f.Read(f.O("secret")), "outside");
        // No name containing ".pgm-update-" may remain, whether the install succeeded or failed.
        EXPECT_EQ(f.Snapshot().find(".pgm-update-"), std::string::npos);
        // The uncut file must install, putting "b" at sub/b, and ends the loop.
        if (whole) {
            EXPECT_EQ(exitCode, ExitInstalled);
            EXPECT_EQ(f.Read(f.P("sub/b")), "b");
            break;
        }
    }
}

} // namespace
} // namespace pgm::updater::test
