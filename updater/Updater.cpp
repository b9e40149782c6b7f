#include "updater/Updater.h"

#include "updater/FolderLock.h"
#include "updater/InstallInfo.h"
#include "updater/Journal.h"
#include "updater/Processes.h"
#include "updater/Recovery.h"
#include "updater/SafePath.h"

#include <ostream>

#ifndef PURGOMAT_VERSION
#define PURGOMAT_VERSION "unknown"
#endif

namespace pgm::updater {

namespace {

bool Flag(const std::string& text, bool& value)
{
    if (text != "0" && text != "1")
        return false;
    value = text == "1";
    return true;
}

bool SamePath(const std::string& a, const std::string& b)
{
    PathParts partsA;
    PathParts partsB;
    std::string error;
    return SplitAbsolute(a, partsA, error) && SplitAbsolute(b, partsB, error) && partsA == partsB;
}

constexpr const char* RecoverUsage =
    "usage: purgomat-updater --recover <program> <temp folder>  (absolute paths)\n";

int Recover(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err)
{
    if (arguments.size() != 3 || arguments[1].empty() || arguments[2].empty() ||
        arguments[1].front() != '/' || arguments[2].front() != '/') {
        err << RecoverUsage;
        return ExitUsage;
    }
    // An updater still at work holds the lock: its install is not cut off.
    const std::string programFolder = FolderOf(arguments[1]);
    ProgramFolderLock programLock;
    bool busy = false;
    const Outcome locked = programLock.Take(programFolder, busy);
    if (!locked.ok) {
        err << "purgomat-updater: " << locked.error << '\n';
        return ExitFailed;
    }
    if (busy) {
        out << "busy\n";
        return ExitInstalled;
    }
    // An older updater at work in the temp folder holds only its lock there;
    // then nothing of the temp folder is touched, nor any leftover.
    TempFolderLock tempLock;
    tempLock.Take(arguments[2], busy);
    const RecoveryReport report = RecoverInterruptedInstalls(
        arguments[2], programFolder, {}, busy ? TempFolderUse::Never : TempFolderUse::IfOwn);

    for (const RecoveredInstall& install : report.installs) {
        if (install.recovered)
            out << (install.finished ? "finished " : "restored ") << OneLine(install.version)
                << '\n';
        if (!install.outcome.ok)
            err << "purgomat-updater: " << FailureText(install) << '\n';
    }
    if (report.leftovers > 0)
        out << "leftovers " << report.leftovers << '\n';
    if (!report.tempFolderNote.empty())
        err << "purgomat-updater: " << report.tempFolderNote << "; nothing in it was used\n";
    if (!report.outcome.ok && report.installs.empty())
        err << "purgomat-updater: " << report.outcome.error << '\n';
    return report.outcome.ok ? ExitInstalled : ExitFailed;
}

Outcome Install(const UpdaterArguments& arguments, const InstallHooks& hooks, bool& journaled)
{
    journaled = false;
    InstallInfoRead read = ReadInstallInfo(arguments.infoFile);
    if (!read.outcome.ok)
        return read.outcome;

    const std::string tempFolder = FolderOf(arguments.infoFile);
    std::vector<std::string> lines = std::move(read.info.rest);
    std::string setup;
    if (arguments.externalSetup) {
        if (lines.size() != 1 || lines[0].empty())
            return Outcome::Failure("the install information file does not name one setup "
                                    "program");
        setup = std::move(lines[0]);
        lines.clear();
    }
    // The journal (with no files for a setup) is written before the wait: it
    // tells the program that its updater runs, so that it may end.
    const InstallPlace place{FolderOf(arguments.programPath), tempFolder, arguments.infoFile};
    const auto wait = [&arguments] {
        return arguments.waitForClose ? WaitForProgramEnd(arguments.programPath)
                                      : Outcome::Success();
    };
    Outcome outcome = InstallFiles(place, lines, journaled, hooks, wait);
    if (outcome.ok && arguments.externalSetup)
        outcome = RunSetup(tempFolder, setup, arguments.setupArgument);
    return outcome;
}

} // namespace

bool ParseArguments(const std::vector<std::string>& arguments, UpdaterArguments& parsed)
{
    if (arguments.size() != 7)
        return false;
    parsed.programPath = arguments[0];
    parsed.infoFile = arguments[1];
    if (!Flag(arguments[2], parsed.externalSetup) || !Flag(arguments[3], parsed.launch) ||
        !Flag(arguments[4], parsed.waitForClose))
        return false;
    // The program puts a "+" before each of the last two, so that an empty
    // one is still an argument.
    parsed.launchArgument = arguments[5].empty() ? std::string() : arguments[5].substr(1);
    parsed.setupArgument = arguments[6].empty() ? std::string() : arguments[6].substr(1);
    return true;
}

int RunUpdater(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
               const InstallHooks& hooks)
{
    if (arguments.empty()) {
        out << "purgomat-updater " PURGOMAT_VERSION "\n"
               "Puts a downloaded update of Purgomat in place. Purgomat starts it when you\n"
               "accept an update; run on its own it does nothing.\n"
               "With --recover <program> <temp folder> it finishes or undoes an install that\n"
               "was cut off, as Purgomat has it do at every start, and prints one line for\n"
               "each: \"finished <version>\" or \"restored <version>\".\n";
        return ExitInstalled;
    }
    UpdaterArguments parsed;
    if (arguments.front() == "--recover")
        return Recover(arguments, out, err);
    if (!ParseArguments(arguments, parsed)) {
        err << "usage: purgomat-updater <program> <install information file> <mode 0|1> "
               "<launch 0|1> <close 0|1> +<launch argument> +<setup argument>\n"
               "       purgomat-updater --recover <program> <temp folder>\n"
               "(absolute paths)\n";
        return ExitUsage;
    }
    if (parsed.programPath.empty() || parsed.infoFile.empty() ||
        parsed.programPath.front() != '/' || parsed.infoFile.front() != '/') {
        err << "purgomat-updater: the program and the install information file need "
               "absolute paths\n";
        return ExitUsage;
    }

    // One updater per program folder, from before its recovery until its own
    // journal is gone; and none while an older updater (which locks only its
    // temp folder) is at work there.
    const std::string programFolder = FolderOf(parsed.programPath);
    const std::string tempFolder = FolderOf(parsed.infoFile);
    ProgramFolderLock programLock;
    TempFolderLock tempLock;
    bool busy = false;
    std::string busyWhere = "in " + programFolder;
    Outcome ready = programLock.Take(programFolder, busy);
    if (ready.ok && !busy) {
        ready = tempLock.Take(tempFolder, busy);
        busyWhere = "from " + tempFolder;
    }
    // An install that was cut off is undone or finished before anything else,
    // so that the next one starts from a whole program folder.
    RecoveryReport recovered;
    if (ready.ok && !busy)
        recovered = RecoverInterruptedInstalls(tempFolder, programFolder);
    const RecoveredInstall* same = nullptr;
    for (const RecoveredInstall& install : recovered.installs)
        if (install.ownInfo && SamePath(install.infoFile, parsed.infoFile))
            same = &install;
    Outcome installed;
    bool journaled = false;
    if (busy) {
        // Its information file may belong to the updater at work: no mark.
        installed = Outcome::Failure("another update is being installed " + busyWhere);
    } else if (!ready.ok) {
        installed = ready;
    } else if (!recovered.outcome.ok) {
        // Nothing is touched over a journal that could not be recovered: the
        // folder it describes is not known to be whole.
        installed = Outcome::Failure("an interrupted install could not be recovered: " +
                                     recovered.outcome.error);
    } else if (same) {
        // This very install was cut off and is recovered and marked; it is
        // not run a second time.
        installed = same->finished ? Outcome::Success()
                                   : Outcome::Failure(std::string(InterruptedMark.substr(8)));
    } else {
        installed = Install(parsed, hooks, journaled);
    }
    const std::string mark = installed.ok ? "Completed" : OneLine("Failed: " + installed.error);
    const Outcome marked =
        same || busy ? Outcome::Success() : AppendInstallInfoLine(parsed.infoFile, mark);
    if (!installed.ok)
        err << "purgomat-updater: " << mark << '\n';
    if (!marked.ok)
        err << "purgomat-updater: " << marked.error << '\n';
    if (hooks.step)
        hooks.step(InstallStep::AfterMark, 0);
    // Whether marked or not, the tree is whole: the journal goes last.
    Outcome removed;
    if (journaled)
        removed = RemoveJournal(JournalPath(programFolder));
    if (!removed.ok)
        err << "purgomat-updater: " << removed.error << '\n';
    // The program started next runs its recovery at once; it must not find
    // the folder still taken.
    tempLock.Release();
    programLock.Release();

    // Also after a failed install, so that the user gets the program back.
    if (parsed.launch) {
        const Outcome launched = LaunchDetached(parsed.programPath, parsed.launchArgument);
        if (!launched.ok)
            err << "purgomat-updater: " << launched.error << '\n';
    }
    return installed.ok && marked.ok && removed.ok ? ExitInstalled : ExitFailed;
}

} // namespace pgm::updater
