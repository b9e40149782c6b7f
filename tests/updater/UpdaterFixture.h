#pragma once

#include "updater/Installer.h"

#include <QTemporaryDir>

class QProcess;

#include <cstddef>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace pgm::updater::test {

// A program folder, the update's temp folder with its install information
// file, and a folder outside both, in one scratch folder:
//   <root>/prog/purgomat             the program
//   <root>/prog/.pgm-update.journal  the journal of an install
//   <root>/tmp/update.nui            the install information file
//   <root>/outside/                  where nothing may be written
class UpdaterFolders
{
public:
    UpdaterFolders();

    std::string Root() const { return root_; }
    std::string Program() const { return root_ + "/prog/purgomat"; }
    std::string Info() const { return root_ + "/tmp/update.nui"; }
    std::string Journal() const { return root_ + "/prog/.pgm-update.journal"; }
    // Where older updaters kept it.
    std::string LegacyJournal() const { return Info() + ".journal"; }
    std::string ProgramFolder() const { return root_ + "/prog"; }
    std::string TempFolder() const { return root_ + "/tmp"; }
    std::string P(const std::string& relative) const { return root_ + "/prog/" + relative; }
    std::string T(const std::string& relative) const { return root_ + "/tmp/" + relative; }
    std::string O(const std::string& relative) const { return root_ + "/outside/" + relative; }

    // Writes version, date and `lines`, each ended by CR LF.
    void WriteInfo(const std::vector<std::string>& lines) const;
    std::vector<std::string> InfoLines() const;
    // The line the updater appended (the last one), or "" when there is none
    // beyond the `written` lines.
    std::string Mark(std::size_t written) const;

    // The argument vector the program passes.
    std::vector<std::string> Arguments(const char* mode, const char* launch, const char* close,
                                       const std::string& launchArgument = "+",
                                       const std::string& setupArgument = "+") const;

    // Every entry under the root except the install information file (and
    // without the temp folder when `withTemp` is false): name, type,
    // permission bits and content or link target.
    std::string Snapshot(bool withTemp = true) const;
    std::string SnapshotWithoutTemp() const { return Snapshot(false); }
    // The paths of the entries below the program folder.
    std::vector<std::string> ProgramEntries() const;

    static void Write(const std::string& path, const std::string& content, mode_t mode = 0644);
    static std::string Read(const std::string& path);
    static void Link(const std::string& path, const std::string& target);
    static bool Exists(const std::string& path); // a link counts as itself
    static mode_t Mode(const std::string& path);
    static mode_t Umask();

private:
    QTemporaryDir dir_;
    std::string root_;
};

// How the real updater program ended.
struct Finished
{
    bool finished = false;
    int exitCode = -1;
    std::string out;
    std::string err;
};

void StartUpdater(QProcess& process, const std::vector<std::string>& arguments);
Finished WaitFor(QProcess& process);
Finished RunUpdaterProgram(const std::vector<std::string>& arguments);

// The text of a journal as older updaters wrote it: `text` (format 2) without
// the lines format 1 did not have.
std::string AsFormat1(const std::string& text);

// Runs `work` in a child process and returns true when the child died of
// SIGKILL; a child that ends must end with 0. `work` must not use the test
// framework: the child leaves through _exit with its result.
bool DiesOfSigkill(const std::function<int()>& work);

// Runs the whole updater (mode 0, no wait, no restart) on the information
// file of `f` in a child process that kills itself at the first step of the
// install for which `killAt` is true. True when it was killed.
bool InstallKilledAt(const UpdaterFolders& f,
                     const std::function<bool(InstallStep step, std::size_t index)>& killAt);

// An install that replaces data.bin and adds newdir/b, killed after the first
// rename; returns its path lines.
std::vector<std::string> InterruptedInstall(UpdaterFolders& f);

// The tree before that install, its sources and its journal gone.
void ExpectOldTreeWithoutSources(const UpdaterFolders& f);

// The arguments of the --recover form.
std::vector<std::string> Recover(const UpdaterFolders& f, const std::string& tempFolder);

} // namespace pgm::updater::test
