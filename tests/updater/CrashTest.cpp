// An install killed at any of its steps, then recovered by --recover: the
// program folder is exactly the old one or exactly the new one, nothing of the
// install's own is left, the recovery says once which it was, the information
// file carries one mark, and recovering again changes nothing. Also after the
// temp folder was wiped (a reboot empties a tmpfs /tmp), and from a journal
// an older updater left in the temp folder. The same for a recovery killed at
// any of its changes.
#include "tests/updater/UpdaterFixture.h"
#include "updater/Journal.h"
#include "updater/Recovery.h"
#include "updater/Updater.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <ostream>
#include <set>
#include <sstream>
#include <tuple>
#include <unistd.h>

namespace pgm::updater::test {
namespace {

using Lines = std::vector<std::string>;

struct Scenario
{
    const char* name;
    Lines (*setUp)(UpdaterFolders& f);
};

const Scenario scenarios[] = {
    // A replaced file, a new one in new folders (with blanks and a '%' in its
    // names) and the program itself.
    {"ReplaceAddAndNewFolders",
     [](UpdaterFolders& f) {
         f.Write(f.T("a"), "new data");
         f.Write(f.T("b"), "new file");
         f.Write(f.T("c"), "new program");
         return Lines{f.T("a"), f.P("data.bin"), f.T("b"), f.P("new dir/sub/b c%.txt"),
                      f.T("c"), f.Program()};
     }},
    {"UpdaterReplacesItself",
     [](UpdaterFolders& f) {
         f.Write(f.P("purgomat-updater"), "old updater", 0755);
         f.Write(f.T("u"), "new updater");
         f.Write(f.T("sub/x"), "new library");
         return Lines{f.T("u"), f.P("purgomat-updater"), f.T("sub/x"), f.P("lib/x.so")};
     }},
    // Nothing is replaced, so nothing has a backup.
    {"OnlyNewFiles",
     [](UpdaterFolders& f) {
         f.Write(f.T("n1"), "new one");
         f.Write(f.T("n2"), "new two");
         return Lines{f.T("n1"), f.P("n1"), f.T("n2"), f.P("deep/er/n2")};
     }},
};

// What happened between the kill and the recovery.
enum class Afterwards
{
    TempKept,
    TempWiped,
    // The journal is where and as an older updater wrote it.
    Format1InTemp,
};

const char* Name(Afterwards afterwards)
{
    switch (afterwards) {
    case Afterwards::TempKept:
        return "TempKept";
    case Afterwards::TempWiped:
        return "TempWiped";
    case Afterwards::Format1InTemp:
        return "Format1InTemp";
    }
    return "";
}

void PrintTo(const Scenario& scenario, std::ostream* out)
{
    *out << scenario.name;
}

// The tree after an uninterrupted install, and the tree before it less the
// sources, which a recovery removes either way.
struct Trees
{
    std::string oldTree;
    std::string newTree;
};

// `withTemp` false: only the program folder and the folder outside.
Trees ExpectedTrees(const Scenario& scenario, bool withTemp = true)
{
    Trees trees;
    {
        UpdaterFolders f;
        const Lines lines = scenario.setUp(f);
        f.WriteInfo(lines);
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(RunUpdater(f.Arguments("0", "0", "0"), out, err), ExitInstalled) << err.str();
        trees.newTree = f.Snapshot(withTemp);
    }
    UpdaterFolders f;
    const Lines lines = scenario.setUp(f);
    const std::set<std::string> targets = [&lines] {
        std::set<std::string> all;
        for (std::size_t i = 1; i < lines.size(); i += 2)
            all.insert(lines[i]);
        return all;
    }();
    for (std::size_t i = 0; i < lines.size(); i += 2)
        if (!targets.count(lines[i]))
            ::unlink(lines[i].c_str());
    trees.oldTree = f.Snapshot(withTemp);
    EXPECT_NE(trees.oldTree, trees.newTree);
    return trees;
}

struct Recovered
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

Recovered RunRecover(const UpdaterFolders& f)
{
    std::ostringstream out;
    std::ostringstream err;
    Recovered run;
    run.exitCode = RunUpdater({"--recover", f.Program(), f.TempFolder()}, out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
}

// Recovers with --recover and checks the state it leaves; returns true when
// it is the new tree. `told`: whether a journal was still there to report.
bool RecoverAndCheck(const UpdaterFolders& f, const Lines& lines, const Trees& trees,
                     Afterwards afterwards, bool told = true)
{
    const bool wiped = afterwards == Afterwards::TempWiped;
    const Recovered run = RunRecover(f);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string tree = wiped ? f.SnapshotWithoutTemp() : f.Snapshot();
    const bool isNew = tree == trees.newTree;
    EXPECT_TRUE(isNew || tree == trees.oldTree) << tree;
    EXPECT_EQ(tree.find(".pgm-update-"), std::string::npos) << tree;
    EXPECT_FALSE(f.Exists(f.Journal()));
    EXPECT_FALSE(f.Exists(f.LegacyJournal()));
    EXPECT_EQ(run.out, told ? std::string(isNew ? "finished" : "restored") + " 1.2.0\n" : "");
    Lines info;
    if (!wiped) {
        info = f.InfoLines();
        EXPECT_EQ(info.size(), lines.size() + 3) << "not exactly one mark";
        EXPECT_EQ(f.Mark(lines.size()), isNew ? "Completed" : InterruptedMark);
    }

    const Recovered again = RunRecover(f);
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(again.out + again.err, "") << "told twice";
    EXPECT_EQ(wiped ? f.SnapshotWithoutTemp() : f.Snapshot(), tree);
    if (!wiped) {
        EXPECT_EQ(f.InfoLines(), info);
    }
    return isNew;
}

// Makes what happened after the kill happen.
void Happen(const UpdaterFolders& f, Afterwards afterwards)
{
    if (afterwards == Afterwards::TempWiped) {
        std::filesystem::remove_all(f.TempFolder());
    } else if (afterwards == Afterwards::Format1InTemp) {
        f.Write(f.LegacyJournal(), AsFormat1(f.Read(f.Journal())), 0600);
        ::unlink(f.Journal().c_str());
    }
}

class KilledInstall : public ::testing::TestWithParam<std::tuple<Scenario, Afterwards>>
{};

TEST_P(KilledInstall, RecoversToTheOldOrTheNewTreeAtEveryStep)
{
    const auto& [scenario, afterwards] = GetParam();
    // After a wipe only the program folder (and the folder outside) is compared.
    const Trees trees = ExpectedTrees(scenario, afterwards != Afterwards::TempWiped);
    bool sawOld = false;
    bool sawNew = false;
    std::size_t kill = 0;
    for (;; ++kill) {
        SCOPED_TRACE("killed at step " + std::to_string(kill));
        UpdaterFolders f;
        const Lines lines = scenario.setUp(f);
        f.WriteInfo(lines);
        std::size_t steps = 0;
        const bool killed = InstallKilledAt(
            f, [&steps, kill](InstallStep, std::size_t) { return steps++ == kill; });
        if (!killed) {
            // Ran to its end: the ordinary install, untouched by recovery.
            EXPECT_EQ(f.Snapshot(), ExpectedTrees(scenario).newTree);
            EXPECT_EQ(f.Mark(lines.size()), "Completed");
            EXPECT_FALSE(f.Exists(f.Journal()));
            break;
        }
        EXPECT_TRUE(f.Exists(f.Journal())) << "killed after the journal was written";
        Happen(f, afterwards);
        (RecoverAndCheck(f, lines, trees, afterwards) ? sawNew : sawOld) = true;
        if (::testing::Test::HasFailure())
            break;
    }
    // Journal, wait, temporary files, backups, renames, removals and the mark.
    EXPECT_GE(kill, 12u);
    EXPECT_TRUE(sawOld);
    EXPECT_TRUE(sawNew);
}

INSTANTIATE_TEST_SUITE_P(Updater, KilledInstall,
                         ::testing::Combine(::testing::ValuesIn(scenarios),
                                            ::testing::Values(Afterwards::TempKept,
                                                              Afterwards::TempWiped,
                                                              Afterwards::Format1InTemp)),
                         [](const auto& param) {
                             return std::string(std::get<0>(param.param).name) + '_' +
                                    Name(std::get<1>(param.param));
                         });

// A recovery killed after any of its changes is finished by the next one,
// whether it was rolling back or finishing.
TEST(KilledRecovery, TheNextRecoveryEndsInTheSameState)
{
    const Scenario& scenario = scenarios[0];
    const Trees trees = ExpectedTrees(scenario);
    const struct
    {
        const char* name;
        InstallStep step;
        std::size_t index;
        bool finishes;
    } cuts[] = {
        {"after the second rename", InstallStep::AfterRename, 1, false},
        {"after the first backup of the last file", InstallStep::AfterBackup, 2, false},
        {"after the first removal", InstallStep::AfterRemoval, 0, true},
    };
    for (const auto& cut : cuts) {
        std::size_t kill = 0;
        for (;; ++kill) {
            SCOPED_TRACE(std::string(cut.name) + ", recovery killed at change " +
                         std::to_string(kill));
            UpdaterFolders f;
            const Lines lines = scenario.setUp(f);
            f.WriteInfo(lines);
            ASSERT_TRUE(InstallKilledAt(f, [&cut](InstallStep step, std::size_t index) {
                return step == cut.step && index == cut.index;
            }));
            const bool killed = DiesOfSigkill([&f, kill] {
                RecoveryHooks hooks;
                hooks.afterChange = [kill](std::size_t change) {
                    if (change == kill)
                        ::raise(SIGKILL);
                };
                return RecoverInterruptedInstalls(f.TempFolder(), f.ProgramFolder(), hooks)
                               .outcome.ok
                           ? 0
                           : 1;
            });
            // A recovery killed after removing the journal has nothing left
            // to tell.
            const bool told = f.Exists(f.Journal());
            EXPECT_EQ(RecoverAndCheck(f, lines, trees, Afterwards::TempKept, told), cut.finishes);
            if (!killed || ::testing::Test::HasFailure())
                break;
        }
        EXPECT_GE(kill, 3u) << cut.name;
    }
}

// Every cut of a journal while it was written reads as one whose install
// never began, never as a broken one, and fields keep every byte; the
// format older updaters wrote reads as well.
TEST(JournalText, EveryCutReadsAsUnfinishedAndFieldsKeepTheirBytes)
{
    Journal journal;
    journal.programFolder = "/opt/p r%o\ng\r";
    journal.tempFolder = "/tmp/t\x7f";
    journal.infoSize = 1234;
    journal.infoHash = 0xfedcba9876543210ull;
    journal.infoFile = "/tmp/t\x7f/up date.nui";
    journal.version = "2.0 beta\x01%";
    journal.folders = {"/opt/p r%o\ng\r/new dir"};
    journal.files = {{true, "/opt/p", "a b", ".pgm-update-1-1.new", ".pgm-update-1-2.old", "/t/a"},
                     {false, "/opt/p r%o\ng\r/new dir", "%41", ".pgm-update-1-3.new", "", "/t/b"}};
    Journal withoutVersion = journal;
    withoutVersion.version.clear();
    const struct
    {
        const char* name;
        std::string text;
        int format;
        std::string infoFile;
        std::string version;
    } variants[] = {
        {"format 2", EncodeJournal(journal), 2, journal.infoFile, journal.version},
        {"format 2, empty version", EncodeJournal(withoutVersion), 2, journal.infoFile, ""},
        {"format 1", AsFormat1(EncodeJournal(journal)), 1, "", ""},
    };
    for (const auto& variant : variants) {
        SCOPED_TRACE(variant.name);
        const std::string& text = variant.text;
        for (std::size_t cut = 0; cut < text.size(); ++cut) {
            Journal read;
            std::string error;
            ASSERT_TRUE(ParseJournal(text.substr(0, cut), read, error)) << cut << ": " << error;
            EXPECT_FALSE(read.complete) << cut;
        }
        const std::string states[] = {"", "swapping\n", "swapping\ndone\n", "swapping\ndo"};
        const JournalState expected[] = {JournalState::Prepared, JournalState::Swapping,
                                         JournalState::Done, JournalState::Swapping};
        for (std::size_t i = 0; i < std::size(states); ++i) {
            Journal read;
            std::string error;
            ASSERT_TRUE(ParseJournal(text + states[i], read, error)) << error;
            EXPECT_TRUE(read.complete);
            EXPECT_EQ(read.state, expected[i]) << states[i];
            EXPECT_EQ(read.format, variant.format);
            EXPECT_EQ(read.programFolder, journal.programFolder);
            EXPECT_EQ(read.tempFolder, journal.tempFolder);
            EXPECT_EQ(read.infoSize, journal.infoSize);
            EXPECT_EQ(read.infoHash, journal.infoHash);
            EXPECT_EQ(read.infoFile, variant.infoFile);
            EXPECT_EQ(read.version, variant.version);
            EXPECT_EQ(read.folders, journal.folders);
            ASSERT_EQ(read.files.size(), 2u);
            for (std::size_t f = 0; f < 2; ++f) {
                EXPECT_EQ(read.files[f].existed, journal.files[f].existed);
                EXPECT_EQ(read.files[f].folder, journal.files[f].folder);
                EXPECT_EQ(read.files[f].target, journal.files[f].target);
                EXPECT_EQ(read.files[f].temp, journal.files[f].temp);
                EXPECT_EQ(read.files[f].backup, journal.files[f].backup);
                EXPECT_EQ(read.files[f].source, journal.files[f].source);
            }
        }
    }
    // Format 2 without the lines it adds is not valid, nor format 1 with them.
    Journal read;
    std::string error;
    std::string mixed = AsFormat1(EncodeJournal(journal));
    mixed.replace(0, mixed.find('\n'), "purgomat-update-journal 2");
    EXPECT_FALSE(ParseJournal(mixed, read, error));
    mixed = EncodeJournal(journal);
    mixed.replace(0, mixed.find('\n'), "purgomat-update-journal 1");
    EXPECT_FALSE(ParseJournal(mixed, read, error));
}

} // namespace
} // namespace pgm::updater::test
