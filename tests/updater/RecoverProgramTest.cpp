// The real updater program and the installs that were cut off: the
// --recover form the program runs at its start, what it says, its exit
// statuses and its refusals, and an install that finds a journal left behind.
#include "tests/updater/UpdaterFixture.h"
#include "updater/Journal.h"
#include "updater/Recovery.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <ostream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pgm::updater::test {
namespace {

using Lines = std::vector<std::string>;

TEST(RecoverForm, SaysOnceWhatItDidAndExitStatuses)
{
    {
        SCOPED_TRACE("nothing was cut off");
        UpdaterFolders f;
        f.WriteInfo({});
        const std::string before = f.Snapshot();
        for (const std::string& temp : {f.TempFolder(), f.Root() + "/missing"}) {
            const Finished run = RunUpdaterProgram(Recover(f, temp));
            ASSERT_TRUE(run.finished);
            EXPECT_EQ(run.exitCode, 0) << temp;
            EXPECT_EQ(run.out + run.err, "");
        }
        EXPECT_EQ(f.Snapshot(), before);
        EXPECT_EQ(f.Mark(0), "");
    }
    {
        SCOPED_TRACE("an install was cut off");
        UpdaterFolders f;
        const Lines lines = InterruptedInstall(f);
        const Finished run = RunUpdaterProgram(Recover(f, f.TempFolder()));
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, "restored 1.2.0\n");
        EXPECT_EQ(run.err, "");
        ExpectOldTreeWithoutSources(f);
        EXPECT_EQ(f.Mark(lines.size()), InterruptedMark);
        const Finished again = RunUpdaterProgram(Recover(f, f.TempFolder()));
        EXPECT_EQ(again.exitCode, 0);
        EXPECT_EQ(again.out + again.err, "");
    }
    {
        SCOPED_TRACE("a version with control characters");
        UpdaterFolders f;
        f.Write(f.T("a"), "new data");
        const Lines lines{f.T("a"), f.P("data.bin")};
        f.Write(f.Info(), "1.3\x1b[2J\t\r\n2024-06-01\r\n" + lines[0] + "\r\n" + lines[1] + "\r\n");
        ASSERT_TRUE(InstallKilledAt(
            f, [](InstallStep step, std::size_t) { return step == InstallStep::Done; }));
        const Finished run = RunUpdaterProgram(Recover(f, f.TempFolder()));
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, "finished 1.3?[2J?\n");
        EXPECT_EQ(f.Read(f.P("data.bin")), "new data");
    }
    {
        SCOPED_TRACE("wrong arguments");
        UpdaterFolders f;
        InterruptedInstall(f);
        const std::string before = f.Snapshot();
        const Lines cases[] = {
            {"--recover"},
            {"--recover", f.Program()},
            {"--recover", f.Program(), f.TempFolder(), f.TempFolder()},
            {"--recover", "prog/purgomat", f.TempFolder()},
            {"--recover", f.Program(), "tmp"},
            {"--recover", "", f.TempFolder()},
        };
        for (const Lines& arguments : cases) {
            const Finished run = RunUpdaterProgram(arguments);
            ASSERT_TRUE(run.finished);
            EXPECT_EQ(run.exitCode, 2) << arguments.size();
            EXPECT_NE(run.err.find("--recover <program> <temp folder>"), std::string::npos)
                << run.err;
            EXPECT_EQ(run.out, "");
        }
        EXPECT_EQ(f.Snapshot(), before) << "wrong arguments recovered something";
    }
}

// An updater at work holds its program folder: its journal is not one of an
// install that was cut off, and a second updater does not start there.
TEST(RecoverForm, LeavesAnUpdaterAtWorkAlone)
{
    UpdaterFolders f;
    const Lines lines = InterruptedInstall(f);
    const std::string before = f.Snapshot();
    const std::string info = f.Read(f.Info());
    const int held = ::open(f.ProgramFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    const Finished recover = RunUpdaterProgram(Recover(f, f.TempFolder()));
    ASSERT_TRUE(recover.finished);
    EXPECT_EQ(recover.exitCode, 0) << recover.err;
    EXPECT_EQ(recover.out, "busy\n");
    EXPECT_EQ(recover.err, "");
    const Finished install = RunUpdaterProgram(f.Arguments("0", "0", "0"));
    ASSERT_TRUE(install.finished);
    EXPECT_EQ(install.exitCode, 1);
    EXPECT_NE(install.err.find("another update is being installed in " + f.ProgramFolder()),
              std::string::npos)
        << install.err;
    EXPECT_EQ(f.Snapshot(), before);
    EXPECT_EQ(f.Read(f.Info()), info);

    ::close(held);
    const Finished after = RunUpdaterProgram(Recover(f, f.TempFolder()));
    EXPECT_EQ(after.exitCode, 0);
    EXPECT_EQ(after.out, "restored 1.2.0\n");
    ExpectOldTreeWithoutSources(f);
    EXPECT_EQ(f.Mark(lines.size()), InterruptedMark);
}

// An older updater at work holds only its temp folder, where its journal is:
// neither that journal nor the files it names in the program folder (which
// look like leftovers without it) are touched, and no install starts.
TEST(RecoverForm, LeavesAnOlderUpdaterAtWorkAlone)
{
    UpdaterFolders f;
    const Lines lines = InterruptedInstall(f);
    f.Write(f.LegacyJournal(), AsFormat1(f.Read(f.Journal())), 0600);
    ::unlink(f.Journal().c_str());
    const std::string before = f.Snapshot();
    ASSERT_NE(before.find(".pgm-update-"), std::string::npos) << "the install's own files";
    const std::string info = f.Read(f.Info());
    const int held = ::open(f.TempFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    const Finished recover = RunUpdaterProgram(Recover(f, f.TempFolder()));
    ASSERT_TRUE(recover.finished);
    EXPECT_EQ(recover.exitCode, 0) << recover.err;
    EXPECT_EQ(recover.out + recover.err, "");
    const Finished install = RunUpdaterProgram(f.Arguments("0", "0", "0"));
    EXPECT_EQ(install.exitCode, 1);
    EXPECT_NE(install.err.find("another update is being installed from " + f.TempFolder()),
              std::string::npos)
        << install.err;
    EXPECT_EQ(f.Snapshot(), before);
    EXPECT_EQ(f.Read(f.Info()), info);

    ::close(held);
    const Finished after = RunUpdaterProgram(Recover(f, f.TempFolder()));
    EXPECT_EQ(after.exitCode, 0) << after.err;
    EXPECT_EQ(after.out, "restored 1.2.0\n");
    ExpectOldTreeWithoutSources(f);
    EXPECT_FALSE(f.Exists(f.LegacyJournal()));
    EXPECT_EQ(f.Mark(lines.size()), InterruptedMark);
}

// A journal that would change the tree if it were obeyed: it puts a planted
// "backup" over data.bin.
Journal PlantedJournal(const UpdaterFolders& f)
{
    f.Write(f.P(".pgm-update-9-2.old"), "planted", 0600);
    f.Write(f.T("a"), "source");
    const std::string info = f.Read(f.Info());
    Journal journal;
    journal.programFolder = f.ProgramFolder();
    journal.tempFolder = f.TempFolder();
    journal.infoSize = info.size();
    journal.infoHash = HashBytes(info);
    journal.infoFile = f.Info();
    journal.version = "1.2.0";
    journal.files = {{true, f.ProgramFolder(), "data.bin", ".pgm-update-9-1.new",
                      ".pgm-update-9-2.old", f.T("a")}};
    return journal;
}

std::string Swapping(const Journal& journal)
{
    return EncodeJournal(journal) + "swapping\n";
}

struct RefusalCase
{
    const char* name;
    // What is written at the journal's name; "" when it made the journal itself.
    std::string (*journal)(const UpdaterFolders& f);
    const char* reason;
    bool legacy = false;    // in the temp folder, as older updaters wrote it
    bool needsRoot = false; // to give a file to another account
};

// Gives the file to "nobody".
void GiveAway(const std::string& path)
{
    EXPECT_EQ(::lchown(path.c_str(), 65534, 65534), 0) << path;
}

const RefusalCase refusalCases[] = {
    {"NotAJournal", [](const UpdaterFolders&) { return std::string("PK\3\4 zip\n"); },
     "is not valid"},
    {"UnknownLineAfterItsEnd",
     [](const UpdaterFolders& f) { return Swapping(PlantedJournal(f)) + "again\n"; },
     "is not valid"},
    {"DoneWithoutSwapping",
     [](const UpdaterFolders& f) { return EncodeJournal(PlantedJournal(f)) + "done\n"; },
     "is not valid"},
    {"Oversized",
     [](const UpdaterFolders& f) {
         PlantedJournal(f);
         const int fd = ::open(f.Journal().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
         EXPECT_EQ(::ftruncate(fd, MaxJournalBytes + 1), 0);
         ::close(fd);
         return std::string();
     },
     "too large"},
    {"AnotherProgramFolder",
     [](const UpdaterFolders& f) {
         Journal journal = PlantedJournal(f);
         journal.programFolder = f.Root() + "/outside";
         return Swapping(journal);
     },
     "another program folder"},
    {"TargetOutsideTheFolders",
     [](const UpdaterFolders& f) {
         Journal journal = PlantedJournal(f);
         f.Write(f.O(".pgm-update-9-2.old"), "planted", 0600);
         journal.files[0].folder = f.Root() + "/outside";
         journal.files[0].target = "secret";
         return Swapping(journal);
     },
     "outside the program folder"},
    {"TargetInTheTempFolder",
     [](const UpdaterFolders& f) {
         Journal journal = PlantedJournal(f);
         f.Write(f.T(".pgm-update-9-2.old"), "planted", 0600);
         f.Write(f.T("note"), "note", 0600);
         journal.files[0].folder = f.TempFolder();
         journal.files[0].target = "note";
         return Swapping(journal);
     },
     "outside the program folder"},
    {"TargetIsTheJournal",
     [](const UpdaterFolders& f) {
         Journal journal = PlantedJournal(f);
         journal.files[0].target = ".pgm-update.journal";
         return Swapping(journal);
     },
     "outside the program folder"},
    {"OneBackupForTwoFiles",
     [](const UpdaterFolders& f) {
         Journal journal = PlantedJournal(f);
         journal.files.push_back(journal.files[0]);
         journal.files[1].target = "purgomat";
         journal.files[1].temp = ".pgm-update-9-3.new";
         return Swapping(journal);
     },
     "twice"},
    {"DotDotInTheTargetFolder",
     [](const UpdaterFolders& f) {
         Journal journal = PlantedJournal(f);
         f.Write(f.O(".pgm-update-9-2.old"), "planted", 0600);
         journal.files[0].folder = f.P("../outside");
         journal.files[0].target = "secret";
         return Swapping(journal);
     },
     "refused the install journal"},
    {"TargetFolderThroughALink",
     [](const UpdaterFolders& f) {
         Journal journal = PlantedJournal(f);
         f.Write(f.O(".pgm-update-9-2.old"), "planted", 0600);
         f.Link(f.P("linked"), f.Root() + "/outside");
         journal.files[0].folder = f.P("linked");
         journal.files[0].target = "secret";
         return Swapping(journal);
     },
     "symbolic link"},
    {"TemporaryNameNotOurs",
     [](const UpdaterFolders& f) {
         Journal journal = PlantedJournal(f);
         journal.files[0] = {false, f.ProgramFolder(), "x", "data.bin", "", f.T("a")};
         return Swapping(journal);
     },
     "never writes"},
    {"CreatedFolderOutside",
     [](const UpdaterFolders& f) {
         Journal journal = PlantedJournal(f);
         ::mkdir(f.O("empty").c_str(), 0755);
         journal.folders = {f.O("empty")};
         return Swapping(journal);
     },
     "outside the program folder"},
    {"SourceOutsideTheTempFolder",
     [](const UpdaterFolders& f) {
         Journal journal = PlantedJournal(f);
         journal.files[0].source = f.O("secret");
         return Swapping(journal);
     },
     "not in the temp folder"},
    {"JournalIsALink",
     [](const UpdaterFolders& f) {
         f.Write(f.O("journal"), Swapping(PlantedJournal(f)));
         f.Link(f.Journal(), f.O("journal"));
         return std::string();
     },
     "symbolic link"},
    {"JournalIsAFifo",
     [](const UpdaterFolders& f) {
         PlantedJournal(f);
         EXPECT_EQ(::mkfifo(f.Journal().c_str(), 0600), 0);
         return std::string();
     },
     "not a regular file"},
    {"JournalOfAnotherAccount",
     [](const UpdaterFolders& f) {
         f.Write(f.Journal(), Swapping(PlantedJournal(f)), 0600);
         GiveAway(f.Journal());
         return std::string();
     },
     "belongs to another user", false, true},
    {"OlderJournalOfAnotherAccount",
     [](const UpdaterFolders& f) {
         f.Write(f.LegacyJournal(), AsFormat1(Swapping(PlantedJournal(f))), 0600);
         GiveAway(f.LegacyJournal());
         return std::string();
     },
     "belongs to another user", true, true},
    {"OlderJournalWithATargetInTheTempFolder",
     [](const UpdaterFolders& f) {
         Journal journal = PlantedJournal(f);
         f.Write(f.T(".pgm-update-9-2.old"), "planted", 0600);
         f.Write(f.T("note"), "note", 0600);
         journal.files[0].folder = f.TempFolder();
         journal.files[0].target = "note";
         return AsFormat1(Swapping(journal));
     },
     "outside the program folder", true},
};

void PrintTo(const RefusalCase& refusal, std::ostream* out)
{
    *out << refusal.name;
}

class RecoverRefusal : public ::testing::TestWithParam<RefusalCase>
{};

// Neither --recover nor an install obeys the journal; the planted "backup"
// that no obeyed journal names is not swept away either.
TEST_P(RecoverRefusal, LeavesTheTreeAndTheJournalAndSaysWhy)
{
    const RefusalCase& refusal = GetParam();
    if (refusal.needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another account";
    UpdaterFolders f;
    f.WriteInfo({f.T("a"), f.P("data.bin")});
    const std::string journal = refusal.legacy ? f.LegacyJournal() : f.Journal();
    const std::string text = refusal.journal(f);
    if (!text.empty())
        f.Write(journal, text, 0600);
    const std::string before = f.Snapshot();
    const std::string info = f.Read(f.Info());

    const Finished run = RunUpdaterProgram(Recover(f, f.TempFolder()));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(refusal.reason), std::string::npos) << run.err;
    EXPECT_EQ(run.err.rfind("purgomat-updater: refused the install journal " + journal + ": ", 0),
              0u)
        << run.err;
    EXPECT_TRUE(f.Snapshot() == before) << "the tree changed";
    EXPECT_EQ(f.Read(f.Info()), info);
    EXPECT_TRUE(f.Exists(journal));

    const Finished install = RunUpdaterProgram(f.Arguments("0", "0", "0"));
    ASSERT_TRUE(install.finished);
    EXPECT_EQ(install.exitCode, 1);
    EXPECT_TRUE(f.Snapshot() == before) << "the install ran";
    const std::string mark = f.Mark(2);
    EXPECT_EQ(mark.rfind("Failed: an interrupted install could not be recovered: ", 0), 0u) << mark;
    EXPECT_NE(mark.find(refusal.reason), std::string::npos) << mark;
}

INSTANTIATE_TEST_SUITE_P(Updater, RecoverRefusal, ::testing::ValuesIn(refusalCases),
                         [](const auto& param) { return std::string(param.param.name); });

// A recovery that began and failed keeps its journal, and with it the backup
// it still needs: that is no leftover to sweep away.
TEST(RecoverForm, AFailedRecoveryKeepsItsJournalAndBackups)
{
    UpdaterFolders f;
    f.WriteInfo({f.T("a"), f.P("data.bin")});
    f.Write(f.Journal(), Swapping(PlantedJournal(f)), 0600);
    // A folder with content in the target's place: the backup cannot go back.
    ::unlink(f.P("data.bin").c_str());
    f.Write(f.P("data.bin/inside"), "in the way");
    const std::string before = f.Snapshot();

    const Finished run = RunUpdaterProgram(Recover(f, f.TempFolder()));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("purgomat-updater: could not recover the install journal " +
                                f.Journal() + ": cannot put back ",
                            0),
              0u)
        << run.err;
    EXPECT_EQ(f.Snapshot(), before);
    EXPECT_EQ(f.Read(f.P(".pgm-update-9-2.old")), "planted");
}

// Cut off while the journal itself was written: nothing else was changed,
// so the journal goes and the install counts as interrupted.
TEST(RecoverForm, JournalCutOffBeforeItsEndOnlyGoes)
{
    UpdaterFolders f;
    f.WriteInfo({f.T("a"), f.P("data.bin")});
    const std::string text = EncodeJournal(PlantedJournal(f));
    f.Write(f.Journal(), text.substr(0, text.find("\nend") + 1), 0600);

    const Finished run = RunUpdaterProgram(Recover(f, f.TempFolder()));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "restored 1.2.0\n");
    EXPECT_FALSE(f.Exists(f.Journal()));
    EXPECT_EQ(f.Read(f.P(".pgm-update-9-2.old")), "planted") << "a name it did not write";
    EXPECT_EQ(f.Read(f.P("data.bin")), "old data");
    EXPECT_EQ(f.Mark(2), InterruptedMark);
}

TEST(UpdaterProgram, InstallRecoversALeftoverJournalFirst)
{
    UpdaterFolders f;
    InterruptedInstall(f);
    // The program wrote the information file of the next install since.
    f.Write(f.T("z"), "z");
    const std::string next = "1.3.0\r\n2024-06-01\r\n" + f.T("z") + "\r\n" + f.P("z.txt") + "\r\n";
    f.Write(f.Info(), next);

    const Finished run = RunUpdaterProgram(f.Arguments("0", "0", "0"));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    ExpectOldTreeWithoutSources(f);
    EXPECT_EQ(f.Read(f.P("z.txt")), "z");
    EXPECT_EQ(f.Read(f.Info()), next + "Completed\r\n");
}

// Started again on the information file of the install that was cut off,
// the updater recovers it and does not run it a second time.
TEST(UpdaterProgram, TheInstallThatWasCutOffIsNotRunAgain)
{
    UpdaterFolders f;
    const Lines lines = InterruptedInstall(f);
    const Finished run = RunUpdaterProgram(f.Arguments("0", "0", "0"));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(InterruptedMark), std::string::npos) << run.err;
    ExpectOldTreeWithoutSources(f);
    EXPECT_EQ(f.InfoLines().size(), lines.size() + 3) << "not exactly one mark";
    EXPECT_EQ(f.Mark(lines.size()), InterruptedMark);
}

// A journal that cannot be recovered stops the next install: the folder it
// describes is not known to be whole.
TEST(UpdaterProgram, NoInstallOverAJournalThatCannotBeRecovered)
{
    UpdaterFolders f;
    f.Write(f.T("z"), "z");
    f.WriteInfo({f.T("z"), f.P("z.txt")});
    f.Write(f.Journal(), "not a journal\n", 0600);
    const std::string before = f.Snapshot();
    const Finished run = RunUpdaterProgram(f.Arguments("0", "0", "0"));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(f.Snapshot(), before);
    EXPECT_EQ(f.Mark(2).rfind("Failed: an interrupted install could not be recovered: ", 0), 0u)
        << f.Mark(2);
}

} // namespace
} // namespace pgm::updater::test
