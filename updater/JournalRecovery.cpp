#include "updater/JournalRecovery.h"

#include "updater/InstallInfo.h"
#include "updater/Journal.h"
#include "updater/SafePath.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace pgm::updater {

namespace {

bool IsMark(const std::string& line)
{
    return line == "Completed" || line.rfind("Failed: ", 0) == 0;
}

bool IsPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

} // namespace

// The same bounds as the install's own: targets and created folders only
// below the program folder and never in a temp folder, and only names the
// install plans for its temporary and backup files.
Outcome JournalRecovery::Check(const Journal& journal)
{
    std::string error;
    PathParts parts;
    PathParts journalTemp;
    if (!SplitAbsolute(journal.programFolder, parts, error) || parts != roots_.programParts)
        return Outcome::Failure("it belongs to another program folder");
    if (!SplitAbsolute(journal.tempFolder, journalTemp, error) ||
        (legacy_ && journalTemp != roots_.tempParts))
        return Outcome::Failure("it belongs to another temp folder");
    PathParts journalParts;
    SplitAbsolute(journalPath_, journalParts, error);
    const auto outside = [&](const PathParts& path) {
        return !IsBelow(path, roots_.programParts) || IsBelow(path, journalTemp) ||
               (!roots_.tempParts.empty() && IsBelow(path, roots_.tempParts)) ||
               path == journalParts || (!infoParts_.empty() && path == infoParts_);
    };
    for (const std::string& folder : journal.folders)
        if (!SplitAbsolute(folder, parts, error) || outside(parts))
            return Outcome::Failure("the folder " + folder + " is outside the program folder");
    std::set<PathParts> targets;
    std::set<PathParts> own;
    for (const JournalFile& file : journal.files) {
        if (!SplitAbsolute(file.folder, parts, error) || !IsPlainName(file.target))
            return Outcome::Failure("it names the target " + file.target + " in " + file.folder);
        const PathParts folder = parts;
        parts.push_back(file.target);
        if (outside(parts))
            return Outcome::Failure("the target " + JoinParts(parts) +
                                    " is outside the program folder");
        if (!targets.insert(parts).second)
            return Outcome::Failure("two files have the target " + JoinParts(parts));
        if (IsUpdateName(file.target, ".new") || IsUpdateName(file.target, ".old") ||
            !IsUpdateName(file.temp, ".new") ||
            (file.existed && !IsUpdateName(file.backup, ".old")))
            return Outcome::Failure("it names a file of its own that the install never writes");
        for (const std::string* name : {&file.temp, &file.backup}) {
            PathParts path = folder;
            path.push_back(*name);
            if (!name->empty() && !own.insert(path).second)
                return Outcome::Failure("it names the file " + JoinParts(path) + " twice");
        }
        if (!SplitAbsolute(file.source, parts, error) || !IsBelow(parts, journalTemp))
            return Outcome::Failure("the source " + file.source + " is not in the temp folder");
    }
    return {};
}

// Reaches the folder of `parts` (its first `depth` parts) from `root`
// (`rootParts`); a missing folder gives null.
Outcome JournalRecovery::Reach(const std::shared_ptr<Folder>& root, const PathParts& rootParts,
                               const PathParts& parts, std::size_t depth,
                               std::shared_ptr<Folder>& folder)
{
    const PathParts names(parts.begin() + static_cast<std::ptrdiff_t>(rootParts.size()),
                          parts.end());
    const std::size_t count = depth - rootParts.size();
    std::size_t reached = 0;
    const Outcome outcome = walker_.Reach(root, names, count, folder, reached);
    if (!outcome.ok)
        return Outcome::Failure(outcome.error);
    if (reached < count)
        folder.reset();
    else if (std::find(touched_.begin(), touched_.end(), folder) == touched_.end())
        touched_.push_back(folder);
    return {};
}

// Reaches every folder the journal names before anything is changed, so a
// link planted on the way refuses the whole journal.
Outcome JournalRecovery::Open(const Journal& journal)
{
    programRoot_ = walker_.Adopt(Fd(::dup(roots_.programFd)), JoinParts(roots_.programParts));
    if (roots_.tempFd >= 0)
        tempRoot_ = walker_.Adopt(Fd(::dup(roots_.tempFd)), JoinParts(roots_.tempParts));
    std::string error;
    for (const JournalFile& file : journal.files) {
        Place place;
        place.file = &file;
        PathParts parts;
        SplitAbsolute(file.folder, parts, error);
        parts.push_back(file.target);
        Outcome outcome =
            Reach(programRoot_, roots_.programParts, parts, parts.size() - 1, place.folder);
        if (!outcome.ok)
            return outcome;
        SplitAbsolute(file.source, parts, error);
        place.sourceName = parts.back();
        // A source outside the temp folder given is not ours to remove.
        if (tempRoot_ && IsBelow(parts, roots_.tempParts)) {
            outcome =
                Reach(tempRoot_, roots_.tempParts, parts, parts.size() - 1, place.sourceFolder);
            if (!outcome.ok)
                return outcome;
        }
        places_.push_back(std::move(place));
    }
    return {};
}

// Every rename was durable: only the backups (and any temporary file) go.
Outcome JournalRecovery::Finish()
{
    for (const Place& place : places_) {
        if (!place.folder)
            continue;
        for (const std::string* name : {&place.file->backup, &place.file->temp}) {
            if (name->empty())
                continue;
            if (::unlinkat(place.folder->fd.Get(), name->c_str(), 0) == 0)
                Changed();
            else if (errno != ENOENT)
                return SystemFailure("cannot remove ", place.folder->path + '/' + *name);
        }
    }
    return {};
}

// Puts every old file back. Each case is decided from what is there now, so
// a rollback cut off half way is finished by the next one.
Outcome JournalRecovery::RollBack(JournalState state)
{
    for (auto it = places_.rbegin(); it != places_.rend(); ++it) {
        if (!it->folder)
            continue;
        const int folder = it->folder->fd.Get();
        const JournalFile& file = *it->file;
        const std::string path = it->folder->path + '/' + file.target;
        const char* target = file.target.c_str();
        struct stat tempStat
        {};
        const bool tempThere =
            ::fstatat(folder, file.temp.c_str(), &tempStat, AT_SYMLINK_NOFOLLOW) == 0;
        struct stat backupStat
        {};
        struct stat targetStat
        {};
        const bool targetThere = ::fstatat(folder, target, &targetStat, AT_SYMLINK_NOFOLLOW) == 0;
        if (state == JournalState::Prepared) {
            // Nothing was renamed: only the temporary file is ours.
        } else if (file.existed) {
            if (::fstatat(folder, file.backup.c_str(), &backupStat, AT_SYMLINK_NOFOLLOW) == 0) {
                // A backup link to the file still in place is only a second
                // name: renaming it over its own inode would do nothing.
                const bool same = targetThere && targetStat.st_dev == backupStat.st_dev &&
                                  targetStat.st_ino == backupStat.st_ino;
                if (same ? ::unlinkat(folder, file.backup.c_str(), 0) != 0
                         : ::renameat(folder, file.backup.c_str(), folder, target) != 0)
                    return SystemFailure("cannot put back ", path);
                Changed();
            }
        } else if (!tempThere && targetThere && S_ISREG(targetStat.st_mode)) {
            // The new file was renamed into place: its temporary name is gone.
            if (::unlinkat(folder, target, 0) != 0)
                return SystemFailure("cannot remove ", path);
            Changed();
        }
        if (tempThere) {
            if (::unlinkat(folder, file.temp.c_str(), 0) != 0 && errno != ENOENT)
                return SystemFailure("cannot remove ", it->folder->path + '/' + file.temp);
            Changed();
        }
    }
    return {};
}

void JournalRecovery::RemoveSourcesAndFolders(const Journal& journal, bool rolledBack)
{
    // The downloaded copies are of no use either way; one that cannot be
    // removed harms nothing.
    for (const Place& place : places_)
        if (place.sourceFolder &&
            ::unlinkat(place.sourceFolder->fd.Get(), place.sourceName.c_str(), 0) == 0)
            Changed();
    if (!rolledBack)
        return;
    // Only empty folders go: one that holds something is not ours alone.
    std::string error;
    for (auto it = journal.folders.rbegin(); it != journal.folders.rend(); ++it) {
        PathParts parts;
        SplitAbsolute(*it, parts, error);
        std::shared_ptr<Folder> parent;
        if (!Reach(programRoot_, roots_.programParts, parts, parts.size() - 1, parent).ok ||
            !parent)
            continue;
        if (::unlinkat(parent->fd.Get(), parts.back().c_str(), AT_REMOVEDIR) == 0)
            Changed();
    }
}

void JournalRecovery::SyncAll()
{
    for (const std::shared_ptr<Folder>& folder : touched_)
        ::fsync(folder->fd.Get());
    ::fsync(roots_.programFd);
    if (roots_.tempFd >= 0)
        ::fsync(roots_.tempFd);
}

// The mark goes only into the file this install started from, in the temp
// folder given, and only once; a newer information file belongs to the next
// install.
Outcome JournalRecovery::MarkInfo(const Journal& journal, RecoveredInstall& result)
{
    if (roots_.tempFd < 0 || infoParts_.size() != roots_.tempParts.size() + 1 ||
        !IsBelow(infoParts_, roots_.tempParts))
        return {};
    const std::string path = JoinParts(infoParts_);
    std::string info;
    if (!ReadInstallInfoBytes(path, info).ok || info.size() < journal.infoSize ||
        HashBytes(std::string_view(info).substr(0, journal.infoSize)) != journal.infoHash)
        return {};
    result.ownInfo = true;
    if (journal.format == 1) {
        const std::vector<std::string> lines = SplitLines(info);
        if (!lines.empty())
            result.version = lines.front();
    }
    const std::vector<std::string> added =
        SplitLines(std::string_view(info).substr(journal.infoSize));
    if (std::any_of(added.begin(), added.end(), IsMark))
        return {};
    const Outcome marked =
        AppendInstallInfoLine(path, result.finished ? "Completed" : std::string(InterruptedMark));
    if (marked.ok)
        Changed();
    return marked;
}

RecoveredInstall JournalRecovery::Run(const Journal& journal)
{
    RecoveredInstall result;
    result.journal = journalPath_;
    // Older updaters named the journal after its information file.
    result.infoFile = legacy_ ? journalPath_.substr(0, journalPath_.size() - JournalSuffix.size())
                              : journal.infoFile;
    result.version = journal.version;
    std::string error;
    if (!result.infoFile.empty() && !SplitAbsolute(result.infoFile, infoParts_, error)) {
        result.outcome = Outcome::Failure(error);
        result.refused = true;
        return result;
    }
    Outcome& outcome = result.outcome;
    if (journal.complete) {
        outcome = Check(journal);
        if (outcome.ok)
            outcome = Open(journal);
    } else if (!journal.programFolder.empty()) {
        // A journal cut off before its end was never followed by any change,
        // but it still has to be this folder's.
        PathParts parts;
        if (!SplitAbsolute(journal.programFolder, parts, error) || parts != roots_.programParts)
            outcome = Outcome::Failure("it belongs to another program folder");
    }
    // Nothing was changed so far.
    result.refused = !outcome.ok;
    if (!outcome.ok)
        return result;

    result.finished = journal.complete && journal.state == JournalState::Done;
    if (journal.complete) {
        outcome = result.finished ? Finish() : RollBack(journal.state);
        if (!outcome.ok)
            return result;
        RemoveSourcesAndFolders(journal, !result.finished);
        SyncAll();
    }
    outcome = MarkInfo(journal, result);

    // The tree is whole now, marked or not: the journal has done its work.
    if (::unlinkat(journalFolderFd_, journalName_.c_str(), 0) != 0 && errno != ENOENT) {
        const Outcome removed = SystemFailure("cannot remove the install journal ", journalPath_);
        if (outcome.ok)
            outcome = removed;
        return result;
    }
    ::fsync(journalFolderFd_);
    result.recovered = true;
    Changed();
    return result;
}

} // namespace pgm::updater
