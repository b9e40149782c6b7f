/*
 * Recovers interrupted installs. RecoverInterruptedInstalls opens the program folder, and the temp
 * folder only when use allows it and the effective user owns it. It runs the recover lambda on the
 * program folder's journal, then on each legacy "*.journal" file in the temp folder in sorted
 * order. For every journal that loads, its temporary and backup names are added to `named`, and
 * JournalRecovery does the work using the shared `changes` counter. If every journal succeeded and
 * use is IfOwn, RemoveLeftovers sweeps the program tree and skips `named`.
 */
#include "updater/Recovery.h"

#include "updater/Journal.h"
#include "updater/JournalRecovery.h"
#include "updater/Leftovers.h"
#include "updater/SafePath.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace pgm::updater {

namespace {

// The temp folder is used only when it is the user's own folder: another
// account's, or a link to one, may hold anything under the names of our
// sources and information files.
Fd OpenOwnFolder(const std::string& path, std::string& note)
{
    // O_NOFOLLOW makes a link fail to open instead of being followed; lstat then tells a link
    // apart from other errors.
    Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.Valid()) {
        const int error = errno;
        struct stat st
        {};
        // A missing temp folder gives an invalid Fd and no note.
        if (error == ENOENT)
            return fd;
        if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            note = "the temp folder " + path + " is a symbolic link";
        else
            note = "cannot open the temp folder " + path + ": " + ErrnoText(error);
        return fd;
    }
    struct stat st
    {};
    // Ownership is checked on the opened descriptor, so it belongs to the folder actually in use
    // and not to whatever is at the path later.
    if (::fstat(fd.Get(), &st) != 0 || st.st_uid != ::geteuid()) {
        note = "the temp folder " + path + " belongs to another user";
        fd.Reset();
    }
    return fd;
}

// Journals that older updaters left in the temp folder: "<info>.journal".
std::vector<std::string> LegacyJournals(int tempFd)
{
    std::vector<std::string> names;
    // closedir closes the descriptor fdopendir took, so a duplicate keeps tempFd open.
    DIR* dir = ::fdopendir(::dup(tempFd));
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // The name must be longer than the suffix, so ".journal" alone is skipped;
        // "setup.info.journal" matches.
        if (name.size() > JournalSuffix.size() &&
            name.compare(name.size() - JournalSuffix.size(), JournalSuffix.size(), JournalSuffix) ==
                0)
            names.push_back(name);
    }
    ::closedir(dir);
    // readdir order is unspecified; sorting makes the recovery order stable between runs.
    std::sort(names.begin(), names.end());
    return names;
}

// The temporary and backup files a journal names: a sweep must not take them.
void AddOwnNames(const Journal& journal, std::set<std::string>& names)
{
    std::string error;
    for (const JournalFile& file : journal.files) {
        PathParts folder;
        // A folder that does not split is skipped. Otherwise names are built like Sweep's paths:
        // "/opt/app/lib" with "x.new" gives "/opt/app/lib/x.new", and the root gives "/x.new".
        if (!SplitAbsolute(file.folder, folder, error))
            continue;
        for (const std::string* name : {&file.temp, &file.backup})
            if (!name->empty())
                names.insert(JoinParts(folder) + (folder.empty() ? "" : "/") + *name);
    }
}

} // namespace

std::string FailureText(const RecoveredInstall& install)
{
    return (install.refused ? "refused the install journal "
                            : "could not recover the install journal ") +
           install.journal + ": " + install.outcome.error;
}

RecoveryReport RecoverInterruptedInstalls(const std::string& tempFolder,
                                          const std::string& programFolder,
                                          const RecoveryHooks& hooks, TempFolderUse use)
{
    RecoveryReport report;
    RecoveryRoots roots;
    std::string error;
    if (!SplitAbsolute(programFolder, roots.programParts, error)) {
        report.outcome = Outcome::Failure(error);
        return report;
    }
    // The path is normalized, so "/opt//app/" becomes "/opt/app".
    const std::string programPath = JoinParts(roots.programParts);
    const Fd program(::open(programPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!program.Valid()) {
        report.outcome = SystemFailure("cannot open the folder ", programPath);
        return report;
    }
    roots.programFd = program.Get();
    Fd temp;
    // The temp folder is opened only when it is given, is absolute and use is IfOwn; otherwise
    // temp stays invalid and roots.tempFd is -1.
    if (!tempFolder.empty() && SplitAbsolute(tempFolder, roots.tempParts, error) &&
        use == TempFolderUse::IfOwn)
        temp = OpenOwnFolder(JoinParts(roots.tempParts), report.tempFolderNote);
    roots.tempFd = temp.Get();

    std::size_t changes = 0;
    std::set<std::string> named;
    const auto recover = [&](int folderFd, const std::string& name, const std::string& path,
                             bool legacy) {
        Journal journal;
        bool missing = false;
        RecoveredInstall install;
        install.outcome = LoadJournal(folderFd, name, journal, missing);
        // A journal that is not there records no install.
        if (missing)
            return;
        if (install.outcome.ok) {
            AddOwnNames(journal, named);
            install =
                JournalRecovery(roots, folderFd, name, path, legacy, hooks, changes).Run(journal);
        } else {
            // A journal that failed to load is recorded as refused, and nothing is changed.
            install.journal = path;
            install.refused = true;
        }
        // Failure texts are joined with "; ", for example "A; B" after two failures.
        if (!install.outcome.ok)
            report.outcome.error += (report.outcome.ok ? "" : "; ") + FailureText(install);
        report.outcome.ok = report.outcome.ok && install.outcome.ok;
        report.installs.push_back(std::move(install));
    };
    // The program folder's journal runs first, so it comes first in report.installs.
    recover(program.Get(), std::string(JournalName), JournalPath(programPath), false);
    if (temp.Valid())
        for (const std::string& name : LegacyJournals(temp.Get()))
            recover(temp.Get(), name, JoinParts(roots.tempParts) + '/' + name, true);

    // Only a whole tree is swept: a journal left in place may still need the
    // files it names. While an older updater holds the temp folder, the
    // files may be its own live ones.
    if (report.outcome.ok && use == TempFolderUse::IfOwn)
        report.leftovers = RemoveLeftovers(program.Get(), programPath, named, [&] {
            // afterChange gets the current count and the counter then goes up, continuing the
            // numbering JournalRecovery used.
            if (hooks.afterChange)
                hooks.afterChange(changes++);
        });
    return report;
}

} // namespace pgm::updater
