#include "updater/Updater.h"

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

int Recover(const std::vector<std::string>& arguments, std::ostream& err)
{
    if (arguments.size() != 3 || arguments[1].empty() || arguments[2].empty() ||
        arguments[1].front() != '/' || arguments[2].front() != '/') {
        err << "usage: purgomat-updater --recover <program> <temp folder>  (absolute paths)\n";
        return ExitUsage;
    }
    // An updater still at work holds the lock: its install is not cut off.
    TempFolderLock lock;
    bool busy = false;
    const Outcome locked = lock.Take(arguments[2], busy);
    if (busy)
        return ExitInstalled;
    RecoveryReport report;
    report.outcome = locked;
    if (locked.ok)
        report = RecoverInterruptedInstalls(arguments[2], FolderOf(arguments[1]));
    if (report.outcome.ok)
        return ExitInstalled;
    err << "purgomat-updater: " << report.outcome.error << '\n';
    return ExitFailed;
}

Outcome Install(const UpdaterArguments& arguments, const InstallHooks& hooks)
{
    if (arguments.waitForClose) {
        Outcome waited = WaitForProgramEnd(arguments.programPath);
        if (!waited.ok)
            return waited;
    }
    InstallInfoRead read = ReadInstallInfo(arguments.infoFile);
    if (!read.outcome.ok)
        return read.outcome;

    const std::string tempFolder = FolderOf(arguments.infoFile);
    const std::vector<std::string>& lines = read.info.rest;
    if (arguments.externalSetup) {
        if (lines.size() != 1 || lines[0].empty())
            return Outcome::Failure("the install information file does not name one setup "
                                    "program");
        return RunSetup(tempFolder, lines[0], arguments.setupArgument);
    }
    InstallPlace place{FolderOf(arguments.programPath), tempFolder, arguments.infoFile};
    return InstallFiles(place, lines, hooks);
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
               "accept an update; run on its own it does nothing.\n";
        return ExitInstalled;
    }
    UpdaterArguments parsed;
    if (arguments.front() == "--recover")
        return Recover(arguments, err);
    if (!ParseArguments(arguments, parsed)) {
        err << "usage: purgomat-updater <program> <install information file> <mode 0|1> "
               "<launch 0|1> <close 0|1> +<launch argument> +<setup argument>\n"
               "       purgomat-updater --recover <program> <temp folder>\n";
        return ExitUsage;
    }
    if (parsed.programPath.empty() || parsed.infoFile.empty() ||
        parsed.programPath.front() != '/' || parsed.infoFile.front() != '/') {
        err << "purgomat-updater: the program and the install information file need "
               "absolute paths\n";
        return ExitUsage;
    }

    // An install that was cut off is undone or finished before anything else,
    // so that the next one starts from a whole program folder.
    TempFolderLock lock;
    bool busy = false;
    RecoveryReport recovered;
    recovered.outcome = lock.Take(FolderOf(parsed.infoFile), busy);
    if (recovered.outcome.ok && !busy)
        recovered =
            RecoverInterruptedInstalls(FolderOf(parsed.infoFile), FolderOf(parsed.programPath));
    const RecoveredInstall* same = nullptr;
    for (const RecoveredInstall& install : recovered.installs)
        if (install.ownInfo && SamePath(install.infoFile, parsed.infoFile))
            same = &install;
    Outcome installed;
    bool journaled = false;
    if (busy) {
        // Its information file belongs to the updater at work: no mark.
        installed =
            Outcome::Failure("another update is being installed from " + FolderOf(parsed.infoFile));
    } else if (!recovered.outcome.ok) {
        installed = Outcome::Failure("an interrupted install could not be recovered: " +
                                     recovered.outcome.error);
    } else if (same) {
        // This very install was cut off and is recovered and marked; it is
        // not run a second time.
        installed = same->finished ? Outcome::Success()
                                   : Outcome::Failure(std::string(InterruptedMark.substr(8)));
    } else {
        installed = Install(parsed, hooks);
        journaled = !parsed.externalSetup;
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
        removed = RemoveJournal(JournalPath(parsed.infoFile));
    if (!removed.ok)
        err << "purgomat-updater: " << removed.error << '\n';

    // Also after a failed install, so that the user gets the program back.
    if (parsed.launch) {
        const Outcome launched = LaunchDetached(parsed.programPath, parsed.launchArgument);
        if (!launched.ok)
            err << "purgomat-updater: " << launched.error << '\n';
    }
    return installed.ok && marked.ok && removed.ok ? ExitInstalled : ExitFailed;
}

} // namespace pgm::updater
