// What --recover touches where: the temporary and backup files an install
// left without a journal in the program folder, and the temp folder, whose
// sources and information files are used only when it is the user's own.
#include "tests/updater/UpdaterFixture.h"
#include "updater/Recovery.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace pgm::updater::test {
namespace {

using Lines = std::vector<std::string>;

TEST(RecoverForm, RemovesLeftoversThatNoJournalNames)
{
    UpdaterFolders f;
    f.WriteInfo({});
    // Not ours by name, not a regular file, behind a link, or too deep.
    f.Write(f.P(".pgm-update-x.new"), "a file of the user");
    f.Write(f.P(".pgm-update-1-2.new.txt"), "a file of the user");
    f.Write(f.P("pgm-update-1-2.old"), "a file of the user");
    f.Link(f.P(".pgm-update-5-6.old"), f.O("secret"));
    ASSERT_EQ(::mkdir(f.P(".pgm-update-7-7.new").c_str(), 0755), 0);
    f.Write(f.O(".pgm-update-7-8.new"), "behind a link");
    f.Link(f.P("linked"), f.Root() + "/outside");
    f.Write(f.P("1/2/3/4/5/6/7/8/9/.pgm-update-1-1.new"), "too deep");
    std::filesystem::create_directories(f.P("sub/deeper"));
    const std::string kept = f.Snapshot();
    const Lines leftovers{
        f.P(".pgm-update-1-2.new"), f.P("sub/deeper/.pgm-update-33-4.old"),
        f.P("1/2/3/4/5/6/7/8/.pgm-update-1-1.new"), // as deep as a search goes
    };
    for (const std::string& path : leftovers)
        f.Write(path, "cut off", 0600);
    const Finished run = RunUpdaterProgram(Recover(f, f.TempFolder()));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "leftovers 3\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(f.Snapshot(), kept);

    const Finished again = RunUpdaterProgram(Recover(f, f.TempFolder()));
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.out + again.err, "");

    // An install sweeps them too before it starts.
    f.Write(leftovers[0], "cut off", 0600);
    const Finished install = RunUpdaterProgram(f.Arguments("0", "0", "0"));
    EXPECT_EQ(install.exitCode, 0) << install.err;
    EXPECT_EQ(f.Snapshot(), kept);
}

// The install's journal is in the program folder, so it is recovered
// whatever became of the temp folder; but only the user's own temp folder,
// the one given, has its sources removed and its information file marked.
TEST(RecoverForm, UsesOnlyTheUsersOwnTempFolder)
{
    const struct
    {
        const char* name;
        // Changes the temp folder; returns the one given to --recover.
        std::string (*make)(const UpdaterFolders& f);
        bool used;
        const char* note; // on standard error
        bool needsRoot;
    } cases[] = {
        {"own", [](const UpdaterFolders& f) { return f.TempFolder(); }, true, "", false},
        {"wiped",
         [](const UpdaterFolders& f) {
             std::filesystem::remove_all(f.TempFolder());
             return f.TempFolder();
         },
         false, "", false},
        {"another folder given",
         [](const UpdaterFolders& f) {
             ::mkdir((f.Root() + "/other").c_str(), 0700);
             return f.Root() + "/other";
         },
         false, "", false},
        {"a link to the user's folder",
         [](const UpdaterFolders& f) {
             std::filesystem::rename(f.TempFolder(), f.Root() + "/real");
             f.Link(f.TempFolder(), f.Root() + "/real");
             return f.TempFolder();
         },
         false, "is a symbolic link", false},
        {"another account's",
         [](const UpdaterFolders& f) {
             EXPECT_EQ(::chown(f.TempFolder().c_str(), 65534, 65534), 0);
             return f.TempFolder();
         },
         false, "belongs to another user", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        UpdaterFolders f;
        const Lines lines = InterruptedInstall(f);
        const std::string temp = c.make(f);
        const Finished run = RunUpdaterProgram(Recover(f, temp));
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, "restored 1.2.0\n");
        if (*c.note) {
            EXPECT_NE(run.err.find(c.note), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.err, "");
        }
        EXPECT_EQ(f.Read(f.P("data.bin")), "old data");
        EXPECT_FALSE(f.Exists(f.P("newdir")));
        EXPECT_FALSE(f.Exists(f.Journal()));
        EXPECT_EQ(f.SnapshotWithoutTemp().find(".pgm-update-"), std::string::npos);
        if (f.Exists(f.Info())) {
            EXPECT_EQ(f.Exists(f.T("a")), !c.used) << "source";
            EXPECT_EQ(f.Mark(lines.size()), c.used ? std::string(InterruptedMark) : "");
        }
        const Finished again = RunUpdaterProgram(Recover(f, temp));
        EXPECT_EQ(again.out, "") << "told twice";
    }
}

} // namespace
} // namespace pgm::updater::test
