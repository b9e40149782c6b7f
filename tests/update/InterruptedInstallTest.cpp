// An install cut off by a kill, then a start of the program (after a reboot
// that emptied the temp folder, too): the updater beside it finishes or
// undoes the install before anything else, the program folder is the old one
// or the new one, and the user is told once which.
#include "UpdateCheckFixture.h"

#include "update/InstallInfo.h"
#include "update/NetUpdater.h"
#include "update/Transfer.h"
#include "updater/Installer.h"
#include "updater/Updater.h"

#include <QDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pgm::update {
namespace {

using test::ScriptedUpdateHost;
using test::UpdateFiles;
using updater::InstallStep;

// The program folder with the real updater, an install of three files (two
// replaced, one new in a new folder) ready in the temp folder.
struct InterruptedInstall
{
    InterruptedInstall() : program(files.Path(QStringLiteral("prog/")))
    {
        QDir().mkpath(program);
        temp = GetTempFolder();
        for (const QString& name : QDir(temp).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(temp + name);
        EXPECT_TRUE(QFile::copy(QStringLiteral(PURGOMAT_UPDATER_PROGRAM), program + UpdaterName));
        UpdateFiles::Write(program + QStringLiteral("purgomat"), "old program");
        UpdateFiles::WriteProgramVersion(program, QStringLiteral("1.0"));
        UpdateFiles::Write(temp + QStringLiteral("purgomat"), "new program");
        UpdateFiles::Write(temp + QStringLiteral("ver.ini"), "Version=2.0\r\n");
        UpdateFiles::Write(temp + QStringLiteral("notes.txt"), "new notes");
        info = InstallInfoPath(temp);
        UpdateFiles::Write(
            info,
            FormatInstallInfo(
                QStringLiteral("2.0"), QStringLiteral("2026-12-13"),
                {temp + QStringLiteral("purgomat"), program + QStringLiteral("purgomat"),
                 temp + QStringLiteral("ver.ini"), program + QStringLiteral("ver.ini"),
                 temp + QStringLiteral("notes.txt"), program + QStringLiteral("doc/notes.txt")}));
    }

    // Runs the updater's install in a child that is killed at the first
    // step of that kind and file; false when the install ran to its end.
    bool InstallKilledAt(InstallStep kill, std::size_t file) const
    {
        const std::vector<std::string> arguments = {
            QFile::encodeName(program + QStringLiteral("purgomat")).toStdString(),
            QFile::encodeName(info).toStdString(),
            "0",
            "0",
            "0",
            "+",
            "+"};
        const pid_t child = ::fork();
        if (child == 0) {
            updater::InstallHooks hooks;
            hooks.step = [kill, file](InstallStep step, std::size_t index) {
                if (step == kill && index == file)
                    ::raise(SIGKILL);
            };
            std::ostringstream out;
            std::ostringstream err;
            ::_exit(updater::RunUpdater(arguments, out, err, hooks));
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

    // The program's start: its first tick. True when it told the window
    // to show the installed version again.
    bool Start(ScriptedUpdateHost& host)
    {
        TNetUpdater started(host, files.PublicKey(), program);
        started.ProgramFile = program + QStringLiteral("purgomat");
        started.UseRegistry = false;
        started.Schedule = schNone;
        bool shown = false;
        started.InstalledVersionChanged = [&shown] {
            shown = true;
        };
        started.OnCheckTimer();
        return shown;
    }

    QString Journal() const { return program + InstallJournalName; }

    QString Content(const QString& relative) const
    {
        return QString::fromUtf8(UpdateFiles::Read(program + relative));
    }

    UpdateFiles files;
    QString program;
    QString temp;
    QString info;
};

TEST(InterruptedInstall, TheNextStartLeavesTheOldOrTheNewProgramAndSaysWhich)
{
    enum class Temp
    {
        Kept,
        Wiped,        // a reboot emptied a tmpfs /tmp
        TakenByOther, // and another account then made a folder of its name
    };
    struct Case
    {
        const char* Name;
        InstallStep Kill;
        std::size_t File;
        bool Finished;
    } cases[] = {
        {"the journal written, nothing else", InstallStep::AfterJournal, 0, false},
        {"the program replaced, the rest not", InstallStep::AfterRename, 0, false},
        {"every rename durable, the old files still there", InstallStep::Done, 0, true},
    };
    for (const Temp temp : {Temp::Kept, Temp::Wiped, Temp::TakenByOther}) {
        if (temp == Temp::TakenByOther && ::geteuid() != 0)
            continue; // only root can give a folder to another account
        for (const auto& c : cases) {
            SCOPED_TRACE(c.Name);
            SCOPED_TRACE(static_cast<int>(temp));
            ScriptedUpdateHost host;
            InterruptedInstall install;
            const QString& program = install.program;
            const auto Content = [&](const QString& relative) {
                return install.Content(relative);
            };
            ASSERT_TRUE(install.InstallKilledAt(c.Kill, c.File));
            // The journal lies beside what it changes, where a reboot keeps it.
            ASSERT_TRUE(QFile::exists(install.Journal()));
            if (temp != Temp::Kept) {
                ASSERT_TRUE(QDir(install.temp).removeRecursively());
            }
            if (temp == Temp::TakenByOther) {
                ASSERT_TRUE(QDir().mkpath(install.temp));
                ASSERT_EQ(::chown(QFile::encodeName(install.temp).constData(), 65534, 65534), 0);
            }

            EXPECT_TRUE(install.Start(host)) << "the caption is not read again";

            EXPECT_FALSE(QFile::exists(install.Journal()));
            EXPECT_EQ(Content(QStringLiteral("purgomat")),
                      c.Finished ? QStringLiteral("new program") : QStringLiteral("old program"));
            EXPECT_EQ(Content(QStringLiteral("ver.ini")), c.Finished
                                                              ? QStringLiteral("Version=2.0\r\n")
                                                              : QStringLiteral("Version=1.0\r\n"));
            EXPECT_EQ(QFile::exists(program + QStringLiteral("doc/notes.txt")), c.Finished);
            EXPECT_TRUE(
                QDir(program)
                    .entryList({QStringLiteral(".pgm-update*")}, QDir::AllEntries | QDir::Hidden)
                    .isEmpty());
            ASSERT_EQ(host.Problems().size(), 1) << host.Boxes.size();
            EXPECT_EQ(host.Boxes[0].Problem, c.Finished ? UpdateProblem::RecoveredFinished
                                                        : UpdateProblem::RecoveredRestored);
            EXPECT_EQ(host.Boxes[0].Args, QVariantList{QStringLiteral("2.0")});
            // Told once: the next start says nothing.
            host.Boxes.clear();
            EXPECT_FALSE(install.Start(host));
            EXPECT_TRUE(host.Boxes.isEmpty());
            if (temp == Temp::TakenByOther)
                QDir(install.temp).removeRecursively();
        }
    }
}

// A journal the user did not write is never obeyed: the program folder
// stays as it is and the start says so.
TEST(InterruptedInstall, AJournalOfAnotherAccountIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another account";
    ScriptedUpdateHost host;
    InterruptedInstall install;
    ASSERT_TRUE(install.InstallKilledAt(InstallStep::AfterRename, 0));
    ASSERT_EQ(::chown(QFile::encodeName(install.Journal()).constData(), 65534, 65534), 0);

    install.Start(host);

    EXPECT_TRUE(QFile::exists(install.Journal()));
    EXPECT_EQ(install.Content(QStringLiteral("purgomat")), QStringLiteral("new program"))
        << "the refused journal's install was neither undone nor finished";
    ASSERT_EQ(host.Boxes.size(), 1);
    EXPECT_EQ(host.Boxes[0].Problem, UpdateProblem::JournalRefused);
}

} // namespace
} // namespace pgm::update
