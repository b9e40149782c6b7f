// An install killed at any of its steps, then recovered: the tree is exactly
// the old one or exactly the new one, nothing of the install's own is left,
// the information file carries one mark, and recovering again changes
// nothing. The same for a recovery killed at any of its changes.
#include "tests/updater/UpdaterFixture.h"
#include "updater/Journal.h"
#include "updater/Recovery.h"
#include "updater/Updater.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <set>
#include <sstream>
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
    // Targets in the temp folder, one of them its own source.
    {"TargetsInTheTempFolder",
     [](UpdaterFolders& f) {
         f.Write(f.T("same"), "same");
         f.Write(f.T("note"), "note");
         f.Write(f.T("kept/old"), "old kept");
         return Lines{f.T("same"), f.T("same"), f.T("note"), f.T("kept/old")};
     }},
};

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

Trees ExpectedTrees(const Scenario& scenario)
{
    Trees trees;
    {
        UpdaterFolders f;
        const Lines lines = scenario.setUp(f);
        f.WriteInfo(lines);
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(RunUpdater(f.Arguments("0", "0", "0"), out, err), ExitInstalled) << err.str();
        trees.newTree = f.Snapshot();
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
    trees.oldTree = f.Snapshot();
    EXPECT_NE(trees.oldTree, trees.newTree);
    return trees;
}

// Recovers and checks the state it leaves; returns true when it is the new
// tree.
bool RecoverAndCheck(const UpdaterFolders& f, const Lines& lines, const Trees& trees)
{
    const RecoveryReport report = RecoverInterruptedInstalls(f.TempFolder(), f.ProgramFolder());
    EXPECT_TRUE(report.outcome.ok) << report.outcome.error;
    const std::string tree = f.Snapshot();
    const bool isNew = tree == trees.newTree;
    EXPECT_TRUE(isNew || tree == trees.oldTree) << tree;
    EXPECT_EQ(tree.find(".pgm-update-"), std::string::npos) << tree;
    EXPECT_FALSE(f.Exists(f.Journal()));
    const Lines info = f.InfoLines();
    EXPECT_EQ(info.size(), lines.size() + 3) << "not exactly one mark";
    const std::string mark = f.Mark(lines.size());
    if (isNew)
        EXPECT_EQ(mark, "Completed");
    else
        EXPECT_EQ(mark, InterruptedMark);

    const RecoveryReport again = RecoverInterruptedInstalls(f.TempFolder(), f.ProgramFolder());
    EXPECT_TRUE(again.outcome.ok) << again.outcome.error;
    EXPECT_TRUE(again.installs.empty());
    EXPECT_EQ(f.Snapshot(), tree);
    EXPECT_EQ(f.InfoLines(), info);
    return isNew;
}

class KilledInstall : public ::testing::TestWithParam<Scenario>
{};

TEST_P(KilledInstall, RecoversToTheOldOrTheNewTreeAtEveryStep)
{
    const Trees trees = ExpectedTrees(GetParam());
    bool sawOld = false;
    bool sawNew = false;
    std::size_t kill = 0;
    for (;; ++kill) {
        SCOPED_TRACE("killed at step " + std::to_string(kill));
        UpdaterFolders f;
        const Lines lines = GetParam().setUp(f);
        f.WriteInfo(lines);
        std::size_t steps = 0;
        const bool killed = InstallKilledAt(
            f, [&steps, kill](InstallStep, std::size_t) { return steps++ == kill; });
        if (!killed) {
            // Ran to its end: the ordinary install, untouched by recovery.
            EXPECT_EQ(f.Snapshot(), trees.newTree);
            EXPECT_EQ(f.Mark(lines.size()), "Completed");
            EXPECT_FALSE(f.Exists(f.Journal()));
            break;
        }
        EXPECT_TRUE(f.Exists(f.Journal())) << "killed after the journal was written";
        (RecoverAndCheck(f, lines, trees) ? sawNew : sawOld) = true;
        if (::testing::Test::HasFailure())
            break;
    }
    // Journal, temporary files, backups, renames, removals and the mark.
    EXPECT_GE(kill, 12u);
    EXPECT_TRUE(sawOld);
    EXPECT_TRUE(sawNew);
}

INSTANTIATE_TEST_SUITE_P(Updater, KilledInstall, ::testing::ValuesIn(scenarios),
                         [](const auto& param) { return std::string(param.param.name); });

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
            EXPECT_EQ(RecoverAndCheck(f, lines, trees), cut.finishes);
            if (!killed || ::testing::Test::HasFailure())
                break;
        }
        EXPECT_GE(kill, 3u) << cut.name;
    }
}

// Every cut of a journal while it was written reads as one whose install
// never began, never as a broken one, and fields keep every byte.
TEST(JournalText, EveryCutReadsAsUnfinishedAndFieldsKeepTheirBytes)
{
    Journal journal;
    journal.programFolder = "/opt/p r%o\ng\r";
    journal.tempFolder = "/tmp/t\x7f";
    journal.infoSize = 1234;
    journal.infoHash = 0xfedcba9876543210ull;
    journal.folders = {"/opt/p r%o\ng\r/new dir"};
    journal.files = {{true, "/opt/p", "a b", ".pgm-update-1-1.new", ".pgm-update-1-2.old", "/t/a"},
                     {false, "/opt/p r%o\ng\r/new dir", "%41", ".pgm-update-1-3.new", "", "/t/b"}};
    const std::string text = EncodeJournal(journal);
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
        EXPECT_EQ(read.programFolder, journal.programFolder);
        EXPECT_EQ(read.tempFolder, journal.tempFolder);
        EXPECT_EQ(read.infoSize, journal.infoSize);
        EXPECT_EQ(read.infoHash, journal.infoHash);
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

} // namespace
} // namespace pgm::updater::test
