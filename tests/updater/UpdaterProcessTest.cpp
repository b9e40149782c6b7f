// The real updater program: its command line, waiting for the program to
// end, the external setup, and the restart with its argument kept whole.
#include "tests/updater/UpdaterFixture.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <sys/stat.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

namespace pgm::updater::test {
namespace {

using Lines = std::vector<std::string>;

// A script that writes the number of its arguments and each of them, one a
// line, into `output`, and ends with `exitCode`.
std::string ArgumentRecorder(const std::string& output, int exitCode = 0)
{
    // printf repeats its format once per argument, so the file holds the count and then each
    // argument on its own line. For example, arguments "a b  c" give "1\na b  c\n".
    return "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + output + "'\nexit " +
           std::to_string(exitCode) + "\n";
}

// Waits for a detached process to have written its whole output.
std::string AwaitOutput(const std::string& path)
{
    // Polls up to 200 times, 50 ms apart, for about 10 s in total. Output counts as finished only
    // once it ends with the recorder's final newline, so a half-written file is never returned.
    for (int i = 0; i < 200; ++i) {
        const std::string content = UpdaterFolders::Read(path);
        if (!content.empty() && content.back() == '\n')
            return content;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // This placeholder can never equal an expected recording, so a timeout shows up as a failed
    // comparison.
    return "(nothing written)";
}

TEST(UpdaterProgram, WithoutArgumentsTellsWhatItIs)
{
    // With no arguments at all the updater identifies itself on standard output and exits with 0.
    const Finished run = RunUpdaterProgram({});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("purgomat-updater"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
}

TEST(UpdaterProgram, WrongArgumentsGetTheUsageAndChangeNothing)
{
    UpdaterFolders f;
    f.WriteInfo({});
    const std::string info = f.Read(f.Info());
    const Lines good = f.Arguments("0", "0", "0");
    // The cases are: the program path only, one argument too few, one too many, mode 2, a launch
    // flag that is not 0 or 1, an empty close flag, and relative paths. Each must exit with 2 and
    // leave the information file unchanged.
    const Lines cases[] = {
        {f.Program()},
        Lines(good.begin(), good.end() - 1),
        [&] {
            Lines more = good;
            more.push_back("+");
            return more;
        }(),
        {f.Program(), f.Info(), "2", "0", "0", "+", "+"},
        {f.Program(), f.Info(), "0", "yes", "0", "+", "+"},
        {f.Program(), f.Info(), "0", "0", "", "+", "+"},
        {"prog/purgomat", "tmp/update.nui", "0", "0", "0", "+", "+"},
    };
    for (const Lines& arguments : cases) {
        const Finished run = RunUpdaterProgram(arguments);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 2) << arguments.size();
        EXPECT_NE(run.err.find("purgomat-updater"), std::string::npos) << run.err;
        EXPECT_EQ(f.Read(f.Info()), info);
    }
}

// Waits for `path` to be there; false when the updater ended first (or did
// not get there at all).
bool AwaitFile(const std::string& path, QProcess& updater)
{
    // Up to 1000 rounds of 20 ms each. The loop stops early once the updater has ended, and the
    // final check decides the result.
    for (int i = 0; i < 1000 && !UpdaterFolders::Exists(path); ++i)
        if (updater.waitForFinished(20))
            break;
    return UpdaterFolders::Exists(path);
}

// The journal is there and durable before the updater waits: the program ends
// only once it has seen it. Nothing is written before the program has ended.
TEST(UpdaterProgram, JournalsAndThenWaitsUntilTheRunningProgramHasEnded)
{
    const struct
    {
        const char* mode;
        const char* result; // what the install puts where
    } cases[] = {{"0", "new"}, {"1", "setup ran"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("mode ") + c.mode);
        UpdaterFolders f;
        // A copy of sleep, started with 60, is a real running program in the program path, which
        // the updater has to wait for because the close flag is 1.
        std::filesystem::copy_file("/bin/sleep", f.Program(),
                                   std::filesystem::copy_options::overwrite_existing);
        ::chmod(f.Program().c_str(), 0755);
        f.Write(f.T("new"), "new");
        f.Write(f.T("setup.sh"), "#!/bin/sh\necho 'setup ran' > '" + f.P("new") + "'\n", 0755);
        // Mode 0 takes source and destination pairs; mode 1 takes one setup program line.
        const Lines lines = *c.mode == '0' ? Lines{f.T("new"), f.P("new")} : Lines{f.T("setup.sh")};
        f.WriteInfo(lines);
        // While the updater waits, the only change allowed in the program folder is the new
        // journal.
        std::vector<std::string> entries = f.ProgramEntries();
        entries.push_back(f.Journal());
        std::sort(entries.begin(), entries.end());
        const std::string data = f.Read(f.P("data.bin"));

        QProcess program;
        program.start(QString::fromStdString(f.Program()), {QStringLiteral("60")});
        ASSERT_TRUE(program.waitForStarted());
        QProcess updater;
        StartUpdater(updater, f.Arguments(c.mode, "0", "1"));

        ASSERT_TRUE(AwaitFile(f.Journal(), updater)) << "ended without a journal";
        // Still waiting: the journal came first.
        EXPECT_EQ(updater.state(), QProcess::Running);
        struct stat st
        {};
        ASSERT_EQ(::lstat(f.Journal().c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        // The journal must be a plain file, readable and writable only by its owner, and owned by
        // the user running the test.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_uid, ::geteuid());
        // In a session of its own, so that the end of the program's terminal
        // does not end the install half way.
        EXPECT_EQ(::getsid(static_cast<pid_t>(updater.processId())), updater.processId());
        // Mark "" means no result line has been appended yet.
        EXPECT_EQ(f.Mark(lines.size()), "");
        const std::string journal = f.Read(f.Journal());
        EXPECT_EQ(journal.rfind("purgomat-update-journal 2\n", 0), 0u) << journal;
        EXPECT_NE(journal.find("\nversion 1.2.0\n"), std::string::npos) << journal;
        EXPECT_EQ(journal.find("swapping"), std::string::npos) << journal;
        EXPECT_EQ(f.ProgramEntries(), entries) << "changed before the program ended";
        EXPECT_EQ(f.Read(f.P("data.bin")), data);

        // Killing the sleeping program releases the updater's wait, so the install can go ahead.
        program.kill();
        program.waitForFinished();
        const Finished run = WaitFor(updater);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(f.Mark(lines.size()), "Completed");
        // The setup script's echo adds a newline; the copied file from mode 0 has none.
        EXPECT_EQ(f.Read(f.P("new")), std::string(c.result) + (*c.mode == '1' ? "\n" : ""));
        EXPECT_FALSE(f.Exists(f.Journal()));
    }
}

// Only a running program is waited for; what waiting cannot change fails the
// install at once.
TEST(UpdaterProgram, WaitEndsAtOnceOnWhatCannotChange)
{
    const struct
    {
        const char* name;
        void (*make)(const UpdaterFolders& f);
        bool asOtherUser;
        const char* reason;
    } cases[] = {
        {"missing", [](const UpdaterFolders& f) { ::unlink(f.Program().c_str()); }, false,
         "No such file or directory"},
        {"folder",
         [](const UpdaterFolders& f) {
             ::unlink(f.Program().c_str());
             ::mkdir(f.Program().c_str(), 0755);
         },
         false, "Is a directory"},
        {"fifo",
         [](const UpdaterFolders& f) {
             ::unlink(f.Program().c_str());
             ::mkfifo(f.Program().c_str(), 0666);
         },
         false, "No such device or address"},
        // Root may write any file, so the updater runs as another user there,
        // in a program folder of its own.
        {"not writable",
         [](const UpdaterFolders& f) {
             ::chmod(f.Program().c_str(), 0555);
             if (::geteuid() == 0) {
                 // The program folder is handed to the same ids that the child process switches to
                 // below.
                 EXPECT_EQ(::chown(f.ProgramFolder().c_str(), 65534, 65534), 0);
             }
         },
         ::geteuid() == 0, "Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpdaterFolders f;
        c.make(f);
        f.WriteInfo({});
        QProcess updater;
        if (c.asOtherUser) {
            // The folders are opened to other users, and the information file is made writable so
            // the other user can append its result line.
            for (const std::string& path : {f.Root(), f.P(""), f.T("")})
                ::chmod(path.c_str(), 0755);
            ::chmod(f.Info().c_str(), 0666);
            updater.setChildProcessModifier([] {
                // Exit code 99, rather than the expected 1, tells a failed switch of user apart
                // from the updater's own failure.
                if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                    ::_exit(99);
            });
        }
        StartUpdater(updater, f.Arguments("0", "0", "1"));
        const Finished run = WaitFor(updater);
        ASSERT_TRUE(run.finished) << "waited for ever";
        EXPECT_EQ(run.exitCode, 1) << run.err;
        // WriteInfo got no path lines, so anything past the two header lines is the appended
        // result.
        const std::string mark = f.Mark(0);
        EXPECT_EQ(mark.rfind("Failed: cannot replace " + f.Program(), 0), 0u) << mark;
        EXPECT_NE(mark.find(c.reason), std::string::npos) << mark;
        EXPECT_FALSE(f.Exists(f.Journal())) << "the journal of the wait that failed stays";
    }
}

TEST(UpdaterProgram, RunsTheExternalSetupWithItsArgumentWhole)
{
    const struct
    {
        const char* name;
        std::string (*make)(const UpdaterFolders& f); // the setup path for line 3
        std::string setupArgument;
        int exitCode;
        const char* mark;     // start of the appended line
        const char* recorded; // what the setup got, or "" when it must not run
    } cases[] = {
        {"exit 0 with blanks in its argument",
         [](const UpdaterFolders& f) {
             // The leading "+" is removed and the rest reaches the setup program as one argument,
             // blanks included.
             f.Write(f.T("setup.sh"), ArgumentRecorder(f.T("setup-args")));
             return f.T("setup.sh");
         },
         "+-q  --dir=/opt/a b", 0, "Completed", "1\n-q  --dir=/opt/a b\n"},
        {"exit 0 without argument",
         [](const UpdaterFolders& f) {
             f.Write(f.T("setup.sh"), ArgumentRecorder(f.T("setup-args")), 0755);
             return f.T("setup.sh");
         },
         "+", 0, "Completed", "0\n"},
        {"exit 1",
         [](const UpdaterFolders& f) {
             f.Write(f.T("setup.sh"), ArgumentRecorder(f.T("setup-args"), 1));
             return f.T("setup.sh");
         },
         "+", 1, "Failed: the setup program", "0\n"},
        {"cannot start",
         [](const UpdaterFolders& f) {
             f.Write(f.T("setup.bin"), "not a program", 0755);
             return f.T("setup.bin");
         },
         "+", 1, "Failed: cannot start the setup program", ""},
        {"missing", [](const UpdaterFolders& f) { return f.T("setup.sh"); }, "+", 1,
         "Failed: cannot start the setup program", ""},
        {"planted link",
         [](const UpdaterFolders& f) {
             // The setup path in the temp folder is a link to a script outside it, and the updater
             // must not start it.
             f.Write(f.O("setup.sh"), ArgumentRecorder(f.T("setup-args")), 0755);
             f.Link(f.T("setup.sh"), f.O("setup.sh"));
             return f.T("setup.sh");
         },
         "+", 1, "Failed: cannot start the setup program", ""},
        {"outside the temp folder",
         [](const UpdaterFolders& f) {
             // A setup path outside the temp folder is refused before anything is started.
             f.Write(f.O("setup.sh"), ArgumentRecorder(f.T("setup-args")), 0755);
             return f.O("setup.sh");
         },
         "+", 1, "Failed: refused", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpdaterFolders f;
        f.WriteInfo({c.make(f)});
        const Finished run = RunUpdaterProgram(f.Arguments("1", "0", "0", "+", c.setupArgument));
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        const std::string mark = f.Mark(1);
        EXPECT_EQ(mark.rfind(c.mark, 0), 0u) << mark;
        // Read returns "" for a missing file, so an empty recording means the setup never ran.
        EXPECT_EQ(f.Read(f.T("setup-args")), c.recorded);
        EXPECT_FALSE(f.Exists(f.Journal()));
    }

    UpdaterFolders f;
    f.Write(f.T("setup.sh"), ArgumentRecorder(f.T("setup-args")));
    // Two setup lines are not one setup program, so the install fails and the script never runs.
    f.WriteInfo({f.T("setup.sh"), f.T("setup.sh")});
    const Finished run = RunUpdaterProgram(f.Arguments("1", "0", "0"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(f.Mark(2).find("does not name one setup program"), std::string::npos);
    EXPECT_FALSE(f.Exists(f.T("setup-args")));
}

TEST(UpdaterProgram, RestartsTheProgramWithItsArgumentWhole)
{
    const struct
    {
        std::string launchArgument;
        std::string recorded;
    } cases[] = {
        {"+a b  c", "1\na b  c\n"},
        {"+", "0\n"},
        {"+-x \"quoted\" 'single' $HOME ;", "1\n-x \"quoted\" 'single' $HOME ;\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.launchArgument);
        UpdaterFolders f;
        // The program is replaced by a recorder, and launch flag 1 restarts it after the install.
        // The restart is detached, so its output is polled for.
        f.Write(f.Program(), ArgumentRecorder(f.T("launch-args")), 0755);
        f.WriteInfo({});
        const Finished run = RunUpdaterProgram(f.Arguments("0", "1", "1", c.launchArgument));
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(AwaitOutput(f.T("launch-args")), c.recorded);
    }
}

// The updater ignores SIGPIPE for itself only.
TEST(UpdaterProgram, RestartedProgramDoesNotInheritIgnoredSignals)
{
    UpdaterFolders f;
    // The restarted script records the ignored-signal mask of its own process.
    f.Write(f.Program(), "#!/bin/sh\ngrep '^SigIgn:' /proc/$$/status > '" + f.T("signals") + "'\n",
            0755);
    f.WriteInfo({});
    const Finished run = RunUpdaterProgram(f.Arguments("0", "1", "0"));
    ASSERT_TRUE(run.finished);
    const std::string line = AwaitOutput(f.T("signals"));
    ASSERT_EQ(line.rfind("SigIgn:", 0), 0u) << line;
    // substr(7) skips "SigIgn:" and stoull reads the hex mask, skipping leading blanks. Signal n
    // corresponds to bit n - 1.
    const unsigned long long ignored = std::stoull(line.substr(7), nullptr, 16);
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << line;
}

TEST(UpdaterProgram, RestartsTheProgramAfterAFailedInstallToo)
{
    UpdaterFolders f;
    f.Write(f.Program(), ArgumentRecorder(f.T("launch-args")), 0755);
    // The source file does not exist, so the install fails, yet the program must still be
    // restarted with its argument.
    f.WriteInfo({f.T("missing"), f.P("missing")});
    const Finished run = RunUpdaterProgram(f.Arguments("0", "1", "0", "+again"));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(f.Mark(2).rfind("Failed: cannot read ", 0), 0u);
    EXPECT_EQ(AwaitOutput(f.T("launch-args")), "1\nagain\n");
}

} // namespace
} // namespace pgm::updater::test
