#include "updater/Updater.h"

#include "updater/InstallInfo.h"
#include "updater/Processes.h"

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

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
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
    if (!ParseArguments(arguments, parsed)) {
        err << "usage: purgomat-updater <program> <install information file> <mode 0|1> "
               "<launch 0|1> <close 0|1> +<launch argument> +<setup argument>\n";
        return ExitUsage;
    }
    if (parsed.programPath.empty() || parsed.infoFile.empty() ||
        parsed.programPath.front() != '/' || parsed.infoFile.front() != '/') {
        err << "purgomat-updater: the program and the install information file need "
               "absolute paths\n";
        return ExitUsage;
    }

    const Outcome installed = Install(parsed, hooks);
    const std::string mark = installed.ok ? "Completed" : OneLine("Failed: " + installed.error);
    const Outcome marked = AppendInstallInfoLine(parsed.infoFile, mark);
    if (!installed.ok)
        err << "purgomat-updater: " << mark << '\n';
    if (!marked.ok)
        err << "purgomat-updater: " << marked.error << '\n';

    // Also after a failed install, so that the user gets the program back.
    if (parsed.launch) {
        const Outcome launched = LaunchDetached(parsed.programPath, parsed.launchArgument);
        if (!launched.ok)
            err << "purgomat-updater: " << launched.error << '\n';
    }
    return installed.ok && marked.ok ? ExitInstalled : ExitFailed;
}

} // namespace pgm::updater
