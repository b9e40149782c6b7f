// Installs into a scratch program folder through the updater's own entry, in
// process: what is put in place, with which permissions, and that a refused
// or failed install leaves every folder exactly as it was.
#include "tests/updater/UpdaterFixture.h"
#include "updater/Updater.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>

namespace pgm::updater::test {
namespace {

using Lines = std::vector<std::string>;

struct RunResult
{
    int exitCode = -1;
    std::string err;
};

RunResult RunInstall(const UpdaterFolders& f, const InstallHooks& hooks = {})
{
    std::ostringstream out;
    std::ostringstream err;
    RunResult run;
    run.exitCode = RunUpdater(f.Arguments("0", "0", "0"), out, err, hooks);
    run.err = err.str();
    return run;
}

// What is left of the install's own temporary and backup files.
bool HasLeftovers(const UpdaterFolders& f)
{
    return f.Snapshot().find(".pgm-update-") != std::string::npos;
}

struct InstallCase
{
    const char* name;
    Lines (*setUp)(UpdaterFolders& f);
    void (*check)(const UpdaterFolders& f);
};

const InstallCase installCases[] = {
    {"NewFile",
     [](UpdaterFolders& f) {
         f.Write(f.T("readme.txt"), "hello", 0600);
         return Lines{f.T("readme.txt"), f.P("readme.txt")};
     },
     [](const UpdaterFolders& f) {
         EXPECT_EQ(f.Read(f.P("readme.txt")), "hello");
         EXPECT_EQ(f.Mode(f.P("readme.txt")), 0644 & ~f.Umask());
         EXPECT_FALSE(f.Exists(f.T("readme.txt"))) << "the source stays";
     }},
    {"ReplacedFilesKeepTheirMode",
     [](UpdaterFolders& f) {
         f.Write(f.T("data.bin"), "new data");
         f.Write(f.T("purgomat"), "new program", 0644);
         return Lines{f.T("data.bin"), f.P("data.bin"), f.T("purgomat"), f.Program()};
     },
     [](const UpdaterFolders& f) {
         EXPECT_EQ(f.Read(f.P("data.bin")), "new data");
         EXPECT_EQ(f.Mode(f.P("data.bin")), 0640u);
         EXPECT_EQ(f.Read(f.Program()), "new program");
         EXPECT_EQ(f.Mode(f.Program()), 0755u);
     }},
    {"NewProgramsGetExecuteBits",
     [](UpdaterFolders& f) {
         f.Write(f.T("tool"), std::string("\x7f"
                                          "ELF\x02\x01\x01",
                                          7));
         f.Write(f.T("run.sh"), "#!/bin/sh\nexit 0\n");
         f.Write(f.T("elf.txt"), "ELF, but text");
         f.Write(f.T("empty"), "");
         return Lines{f.T("tool"),    f.P("tool"),    f.T("run.sh"), f.P("run.sh"),
                      f.T("elf.txt"), f.P("elf.txt"), f.T("empty"),  f.P("empty")};
     },
     [](const UpdaterFolders& f) {
         EXPECT_EQ(f.Mode(f.P("tool")), 0755 & ~f.Umask());
         EXPECT_EQ(f.Mode(f.P("run.sh")), 0755 & ~f.Umask());
         EXPECT_EQ(f.Mode(f.P("elf.txt")), 0644 & ~f.Umask());
         EXPECT_EQ(f.Mode(f.P("empty")), 0644 & ~f.Umask());
         EXPECT_EQ(f.Read(f.P("empty")), "");
     }},
    {"SubFoldersAreCreated",
     [](UpdaterFolders& f) {
         f.Write(f.T("sub/x.dll"), "x");
         f.Write(f.T("deep.txt"), "deep");
         return Lines{f.T("sub/x.dll"), f.P("sub/x.dll"), f.T("deep.txt"), f.P("a/b/deep.txt")};
     },
     [](const UpdaterFolders& f) {
         EXPECT_EQ(f.Read(f.P("sub/x.dll")), "x");
         EXPECT_EQ(f.Read(f.P("a/b/deep.txt")), "deep");
         EXPECT_FALSE(f.Exists(f.T("sub/x.dll")));
     }},
    {"DoubledSlashesAndDotParts",
     [](UpdaterFolders& f) {
         f.Write(f.T("x"), "x");
         return Lines{f.Root() + "/tmp//./x", f.Root() + "/prog/./y"};
     },
     [](const UpdaterFolders& f) {
         EXPECT_EQ(f.Read(f.P("y")), "x");
     }},
};

class InstallTable : public ::testing::TestWithParam<InstallCase>
{};

TEST_P(InstallTable, PutsEveryFileInPlaceAndMarksCompleted)
{
    UpdaterFolders f;
    const Lines lines = GetParam().setUp(f);
    f.WriteInfo(lines);
    const RunResult run = RunInstall(f);
    EXPECT_EQ(run.exitCode, ExitInstalled) << run.err;
    EXPECT_EQ(f.Mark(lines.size()), "Completed");
    GetParam().check(f);
    EXPECT_FALSE(HasLeftovers(f)) << f.Snapshot();
    EXPECT_EQ(f.Read(f.O("secret")), "outside");
}

INSTANTIATE_TEST_SUITE_P(Updater, InstallTable, ::testing::ValuesIn(installCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Also an install without files writes its journal first: it is what tells
// the program that its updater runs.
TEST(Install, NoFilesOnlyJournalsAndMarksCompleted)
{
    UpdaterFolders f;
    f.WriteInfo({});
    const std::string before = f.Snapshot();
    std::string journal;
    InstallHooks hooks;
    hooks.step = [&f, &journal](InstallStep step, std::size_t) {
        if (step == InstallStep::AfterJournal)
            journal = f.Read(f.Journal());
    };
    const RunResult run = RunInstall(f, hooks);
    EXPECT_EQ(run.exitCode, ExitInstalled) << run.err;
    EXPECT_EQ(f.InfoLines(), (Lines{"1.2.0", "2024-05-01", "Completed"}));
    EXPECT_EQ(f.Snapshot(), before);
    EXPECT_EQ(journal.rfind("purgomat-update-journal 2\n", 0), 0u) << journal;
    EXPECT_NE(journal.find("\nversion 1.2.0\nend\n"), std::string::npos) << journal;
}

struct RefusalCase
{
    const char* name;
    Lines (*setUp)(UpdaterFolders& f);
    const char* reason; // part of the "Failed: " line
};

const RefusalCase refusalCases[] = {
    {"TargetOutsideTheProgramFolder",
     [](UpdaterFolders& f) {
         f.Write(f.T("x"), "x");
         return Lines{f.T("x"), f.O("x")};
     },
     "outside the program folder"},
    // The temp folder keeps only downloads: a reboot may wipe it.
    {"TargetInTheTempFolder",
     [](UpdaterFolders& f) {
         f.Write(f.T("note"), "note");
         return Lines{f.T("note"), f.T("kept/note")};
     },
     "outside the program folder"},
    {"SourceThatIsItsOwnTarget",
     [](UpdaterFolders& f) {
         f.Write(f.T("same"), "same");
         return Lines{f.T("same"), f.T("same")};
     },
     "outside the program folder"},
    {"TargetIsTheJournal",
     [](UpdaterFolders& f) {
         f.Write(f.T("x"), "x");
         return Lines{f.T("x"), f.Journal()};
     },
     "keeps for its own files"},
    {"TargetTakesATemporaryName",
     [](UpdaterFolders& f) {
         f.Write(f.T("x"), "x");
         return Lines{f.T("x"), f.P("sub/.pgm-update-1-2.new")};
     },
     "keeps for its own files"},
    {"TargetWithDotDot",
     [](UpdaterFolders& f) {
         f.Write(f.T("x"), "x");
         return Lines{f.T("x"), f.P("../outside/x")};
     },
     "\"..\""},
    {"RelativeTarget",
     [](UpdaterFolders& f) {
         f.Write(f.T("x"), "x");
         return Lines{f.T("x"), "prog/x"};
     },
     "not absolute"},
    {"TargetThroughPlantedLink",
     [](UpdaterFolders& f) {
         f.Write(f.T("x"), "x");
         f.Link(f.P("linked"), f.O(""));
         return Lines{f.T("x"), f.P("linked/x")};
     },
     "symbolic link"},
    {"TargetThatIsALink",
     [](UpdaterFolders& f) {
         f.Write(f.T("x"), "x");
         f.Link(f.P("link.txt"), f.O("secret"));
         return Lines{f.T("x"), f.P("link.txt")};
     },
     "symbolic link"},
    {"TargetThatIsAFolder",
     [](UpdaterFolders& f) {
         f.Write(f.T("x"), "x");
         f.Write(f.P("folder/inside"), "inside");
         return Lines{f.T("x"), f.P("folder")};
     },
     "not a regular file"},
    {"SourcePlantedAsLink",
     [](UpdaterFolders& f) {
         f.Link(f.T("planted"), f.O("secret"));
         return Lines{f.T("planted"), f.P("stolen")};
     },
     "symbolic link"},
    {"SourceThroughLinkedFolder",
     [](UpdaterFolders& f) {
         f.Link(f.T("dir"), f.O(""));
         return Lines{f.T("dir/secret"), f.P("stolen")};
     },
     "symbolic link"},
    {"SourceOutsideTheTempFolder",
     [](UpdaterFolders& f) {
         return Lines{f.O("secret"), f.P("stolen")};
     },
     "is not in the folder"},
    {"SourceThatIsAFolder",
     [](UpdaterFolders& f) {
         f.Write(f.T("folder/inside"), "inside");
         return Lines{f.T("folder"), f.P("folder")};
     },
     "not a regular file"},
    {"TwoFilesWithOneTarget",
     [](UpdaterFolders& f) {
         f.Write(f.T("a"), "a");
         f.Write(f.T("b"), "b");
         return Lines{f.T("a"), f.P("x"), f.T("b"), f.P("./x")};
     },
     "two files have the target"},
    {"OddNumberOfPathLines",
     [](UpdaterFolders& f) {
         f.Write(f.T("a"), "a");
         return Lines{f.T("a"), f.P("a"), f.T("a")};
     },
     "without its target"},
    {"EmptyPathLines",
     [](UpdaterFolders& f) {
         f.Write(f.T("a"), "a");
         return Lines{f.T("a"), f.P("a"), "", ""};
     },
     "empty path"},
    {"TheInstallInformationFileAsTarget",
     [](UpdaterFolders& f) {
         f.Write(f.T("a"), "a");
         return Lines{f.T("a"), f.Info()};
     },
     "outside the program folder"},
    {"TenMegabyteTargetLine",
     [](UpdaterFolders& f) {
         f.Write(f.T("a"), "a");
         return Lines{f.T("a"), f.P(std::string(10 * 1024 * 1024, 'x'))};
     },
     "File name too long"},
    // A failing file after others were prepared: the new folder of the second
    // and the temporary files of the first two go again.
    {"MissingSourceInTheMiddle",
     [](UpdaterFolders& f) {
         f.Write(f.T("a"), "a");
         f.Write(f.T("b"), "b");
         f.Write(f.T("c"), "c");
         return Lines{f.T("a"),       f.P("data.bin"), f.T("b"), f.P("newdir/b"),
                      f.T("missing"), f.P("missing"),  f.T("c"), f.P("c")};
     },
     "No such file or directory"},
    {"TargetBelowAFileInTheMiddle",
     [](UpdaterFolders& f) {
         f.Write(f.T("a"), "a");
         f.Write(f.T("b"), "b");
         f.Write(f.T("c"), "c");
         return Lines{f.T("a"), f.P("data.bin"),  f.T("b"), f.P("newdir/deeper/b"),
                      f.T("c"), f.P("data.bin/c")};
     },
     "Not a directory"},
};

class RefusalTable : public ::testing::TestWithParam<RefusalCase>
{};

// Every file is checked before the journal: a refused install never tells
// the program that it runs.
TEST_P(RefusalTable, ChangesNothingAndSaysWhy)
{
    UpdaterFolders f;
    const Lines lines = GetParam().setUp(f);
    f.WriteInfo(lines);
    const std::string before = f.Snapshot();
    bool journaled = false;
    InstallHooks hooks;
    hooks.step = [&journaled](InstallStep step, std::size_t) {
        journaled = journaled || step == InstallStep::AfterJournal;
    };
    const RunResult run = RunInstall(f, hooks);
    EXPECT_EQ(run.exitCode, ExitFailed);
    EXPECT_FALSE(journaled);
    EXPECT_EQ(f.Snapshot(), before);
    const std::string mark = f.Mark(lines.size());
    EXPECT_EQ(mark.rfind("Failed: ", 0), 0u) << mark;
    EXPECT_NE(mark.find(GetParam().reason), std::string::npos) << mark;
    EXPECT_LE(mark.size(), 4096u) << "a reason too long for a message";
}

INSTANTIATE_TEST_SUITE_P(Updater, RefusalTable, ::testing::ValuesIn(refusalCases),
                         [](const auto& param) { return std::string(param.param.name); });

// A temp folder inside the program folder is still the temp folder.
TEST(Install, RefusesATargetInATempFolderInsideTheProgramFolder)
{
    UpdaterFolders f;
    f.Write(f.P("tmp/x"), "x");
    const std::string info = f.P("tmp/update.nui");
    f.Write(info, "1.2.0\r\n2024-05-01\r\n" + f.P("tmp/x") + "\r\n" + f.P("tmp/y") + "\r\n");
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(RunUpdater({f.Program(), info, "0", "0", "0", "+", "+"}, out, err), ExitFailed);
    EXPECT_NE(err.str().find("is in the temp folder"), std::string::npos) << err.str();
    EXPECT_FALSE(f.Exists(f.P("tmp/y")));
    EXPECT_TRUE(f.Exists(f.P("tmp/x")));
}

// A step that puts a file in place fails after earlier files were already
// replaced: every old file comes back, the new ones and the new folder go.
class RollBackAtStep : public ::testing::TestWithParam<std::size_t>
{};

TEST_P(RollBackAtStep, RestoresTheProgramFolder)
{
    UpdaterFolders f;
    f.Write(f.T("a"), "new data");
    f.Write(f.T("b"), "new file");
    f.Write(f.T("c"), "new program");
    const Lines lines{f.T("a"), f.P("data.bin"), f.T("b"), f.P("newdir/b"), f.T("c"), f.Program()};
    f.WriteInfo(lines);
    const std::string before = f.Snapshot();
    InstallHooks hooks;
    const std::size_t failing = GetParam();
    hooks.beforeReplace = [failing](std::size_t index) {
        return index == failing ? EIO : 0;
    };
    const RunResult run = RunInstall(f, hooks);
    EXPECT_EQ(run.exitCode, ExitFailed);
    EXPECT_EQ(f.Snapshot(), before);
    const std::string mark = f.Mark(lines.size());
    EXPECT_EQ(mark.rfind("Failed: cannot replace ", 0), 0u) << mark;
    EXPECT_NE(mark.find("Input/output error"), std::string::npos) << mark;
}

INSTANTIATE_TEST_SUITE_P(Updater, RollBackAtStep, ::testing::Values(0u, 1u, 2u));

// Many files in a few folders need a descriptor per folder, not per file.
TEST(Install, ManyFilesShareTheirFoldersDescriptors)
{
    UpdaterFolders f;
    Lines lines;
    for (int i = 0; i < 90; ++i) {
        const std::string name = std::to_string(i);
        f.Write(f.T(name), name);
        lines.push_back(f.T(name));
        lines.push_back(f.P((i % 3 == 0 ? "a/" : i % 3 == 1 ? "b/c/" : "") + name));
    }
    f.WriteInfo(lines);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    const RunResult run = RunInstall(f);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(run.exitCode, ExitInstalled) << run.err;
    EXPECT_EQ(f.Read(f.P("a/87")), "87");
    EXPECT_EQ(f.Read(f.P("b/c/88")), "88");
    EXPECT_EQ(f.Read(f.P("89")), "89");
}

} // namespace
} // namespace pgm::updater::test
