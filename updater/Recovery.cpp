#include "updater/Recovery.h"

#include "updater/InstallInfo.h"
#include "updater/Journal.h"
#include "updater/SafePath.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <set>
#include <sys/file.h>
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

// A journaled file with the folders it lives in, reached without links.
struct Place
{
    const JournalFile* file = nullptr;
    std::shared_ptr<Folder> folder; // null when the folder is gone
    std::string sourceName;
    std::shared_ptr<Folder> sourceFolder;
    bool keepSource = false;
};

class Recovery
{
public:
    Recovery(const std::string& tempFolder, const std::string& programFolder,
             const RecoveryHooks& hooks, std::size_t& changes)
        : tempFolder_(tempFolder), programFolder_(programFolder), hooks_(hooks), changes_(changes)
    {}

    RecoveredInstall Run(int tempFd, const std::string& name);

private:
    Outcome Load(int tempFd, const std::string& name, Journal& journal);
    Outcome Check(const Journal& journal, const PathParts& infoParts,
                  const PathParts& journalParts);
    Outcome Reach(const PathParts& parts, std::size_t depth, std::shared_ptr<Folder>& folder);
    Outcome Open(const Journal& journal);
    Outcome Finish();
    Outcome RollBack(JournalState state);
    void RemoveSourcesAndFolders(const Journal& journal, bool rolledBack);
    void SyncAll();
    void Changed()
    {
        if (hooks_.afterChange)
            hooks_.afterChange(changes_++);
    }

    const std::string& tempFolder_;
    const std::string& programFolder_;
    const RecoveryHooks& hooks_;
    std::size_t& changes_;
    PathParts programParts_;
    PathParts tempParts_;
    FolderWalker walker_;
    std::shared_ptr<Folder> programRoot_;
    std::shared_ptr<Folder> tempRoot_;
    std::vector<Place> places_;
    std::vector<std::shared_ptr<Folder>> touched_;
};

Outcome Recovery::Load(int tempFd, const std::string& name, Journal& journal)
{
    const std::string path = tempFolder_ + '/' + name;
    const Fd fd(
        ::openat(tempFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.Valid())
        return NoFollowFailure("cannot read the install journal ", path);
    struct stat st
    {};
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return Outcome::Failure("the install journal " + path + " is not a regular file");
    if (static_cast<unsigned long long>(st.st_size) > MaxJournalBytes)
        return Outcome::Failure("the install journal " + path + " is too large");
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return SystemFailure("cannot read the install journal ", path);
        if (n == 0)
            break;
        if (bytes.size() + static_cast<std::size_t>(n) > MaxJournalBytes)
            return Outcome::Failure("the install journal " + path + " is too large");
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    std::string error;
    if (!ParseJournal(bytes, journal, error))
        return Outcome::Failure("the install journal " + path + " is not valid: " + error);
    return {};
}

// The same bounds as the install's own: nothing outside the two folders, and
// only names the install plans for its temporary and backup files.
Outcome Recovery::Check(const Journal& journal, const PathParts& infoParts,
                        const PathParts& journalParts)
{
    std::string error;
    PathParts parts;
    const auto refuse = [](const std::string& why) {
        return Outcome::Failure("refused the install journal: " + why);
    };
    if (!SplitAbsolute(journal.programFolder, parts, error) || parts != programParts_ ||
        !SplitAbsolute(journal.tempFolder, parts, error) || parts != tempParts_)
        return refuse("it belongs to another program or temp folder");
    const auto inside = [this](const PathParts& path) {
        return IsBelow(path, programParts_) || IsBelow(path, tempParts_);
    };
    for (const std::string& folder : journal.folders)
        if (!SplitAbsolute(folder, parts, error) || !inside(parts))
            return refuse("the folder " + folder + " is outside the program and temp folders");
    std::set<PathParts> targets;
    for (const JournalFile& file : journal.files) {
        if (!SplitAbsolute(file.folder, parts, error) || !IsPlainName(file.target))
            return refuse("it names the target " + file.target + " in " + file.folder);
        parts.push_back(file.target);
        if (!inside(parts) || parts == infoParts || parts == journalParts)
            return refuse("the target " + file.folder + '/' + file.target +
                          " is outside the program and temp folders");
        if (!targets.insert(parts).second)
            return refuse("two files have the target " + JoinParts(parts));
        if (!IsUpdateName(file.temp, ".new") ||
            (file.existed && !IsUpdateName(file.backup, ".old")))
            return refuse("it names a file of its own that the install never writes");
        if (!SplitAbsolute(file.source, parts, error) || !IsBelow(parts, tempParts_))
            return refuse("the source " + file.source + " is not in the temp folder");
    }
    return {};
}

// Reaches the folder of `parts` (its first `depth` parts), from the deepest
// root that holds it; a missing folder gives null.
Outcome Recovery::Reach(const PathParts& parts, std::size_t depth, std::shared_ptr<Folder>& folder)
{
    const bool useTemp = IsBelow(parts, tempParts_) && (!IsBelow(parts, programParts_) ||
                                                        tempParts_.size() > programParts_.size());
    const PathParts& rootParts = useTemp ? tempParts_ : programParts_;
    const PathParts names(parts.begin() + static_cast<std::ptrdiff_t>(rootParts.size()),
                          parts.end());
    const std::size_t count = depth - rootParts.size();
    std::size_t reached = 0;
    const Outcome outcome =
        walker_.Reach(useTemp ? tempRoot_ : programRoot_, names, count, folder, reached);
    if (!outcome.ok)
        return Outcome::Failure("refused the install journal: " + outcome.error);
    if (reached < count)
        folder.reset();
    else if (std::find(touched_.begin(), touched_.end(), folder) == touched_.end())
        touched_.push_back(folder);
    return {};
}

// Reaches every folder the journal names before anything is changed, so a
// link planted on the way refuses the whole journal.
Outcome Recovery::Open(const Journal& journal)
{
    Outcome outcome = walker_.OpenRoot(programFolder_, programRoot_);
    if (outcome.ok)
        outcome = walker_.OpenRoot(tempFolder_, tempRoot_);
    if (!outcome.ok)
        return outcome;
    std::set<PathParts> targets;
    std::string error;
    for (const JournalFile& file : journal.files) {
        PathParts parts;
        SplitAbsolute(file.folder, parts, error);
        parts.push_back(file.target);
        targets.insert(parts);
    }
    for (const JournalFile& file : journal.files) {
        Place place;
        place.file = &file;
        PathParts parts;
        SplitAbsolute(file.folder, parts, error);
        parts.push_back(file.target);
        outcome = Reach(parts, parts.size() - 1, place.folder);
        if (!outcome.ok)
            return outcome;
        SplitAbsolute(file.source, parts, error);
        place.keepSource = targets.count(parts) != 0;
        place.sourceName = parts.back();
        outcome = Reach(parts, parts.size() - 1, place.sourceFolder);
        if (!outcome.ok)
            return outcome;
        places_.push_back(std::move(place));
    }
    return {};
}

// Every rename was durable: only the backups (and any temporary file) go.
Outcome Recovery::Finish()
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
Outcome Recovery::RollBack(JournalState state)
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

void Recovery::RemoveSourcesAndFolders(const Journal& journal, bool rolledBack)
{
    // The downloaded copies are of no use either way; one that cannot be
    // removed harms nothing.
    for (const Place& place : places_)
        if (!place.keepSource && place.sourceFolder &&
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
        if (!Reach(parts, parts.size() - 1, parent).ok || !parent)
            continue;
        if (::unlinkat(parent->fd.Get(), parts.back().c_str(), AT_REMOVEDIR) == 0)
            Changed();
    }
}

void Recovery::SyncAll()
{
    for (const std::shared_ptr<Folder>& folder : touched_)
        ::fsync(folder->fd.Get());
    ::fsync(programRoot_->fd.Get());
    ::fsync(tempRoot_->fd.Get());
}

RecoveredInstall Recovery::Run(int tempFd, const std::string& name)
{
    RecoveredInstall result;
    result.journal = tempFolder_ + '/' + name;
    result.infoFile = result.journal.substr(0, result.journal.size() - JournalSuffix.size());
    std::string error;
    PathParts infoParts;
    PathParts journalParts;
    if (!SplitAbsolute(programFolder_, programParts_, error) ||
        !SplitAbsolute(tempFolder_, tempParts_, error) ||
        !SplitAbsolute(result.infoFile, infoParts, error) ||
        !SplitAbsolute(result.journal, journalParts, error)) {
        result.outcome = Outcome::Failure(error);
        return result;
    }
    Journal journal;
    Outcome& outcome = result.outcome;
    outcome = Load(tempFd, name, journal);
    // A journal cut off before its end was never followed by any change.
    if (outcome.ok && journal.complete)
        outcome = Check(journal, infoParts, journalParts);
    if (outcome.ok && journal.complete)
        outcome = Open(journal);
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

    // The mark goes only into the file this install started from, and only
    // once; a newer information file belongs to the next install.
    std::string info;
    if (ReadInstallInfoBytes(result.infoFile, info).ok && info.size() >= journal.infoSize &&
        HashBytes(std::string_view(info).substr(0, journal.infoSize)) == journal.infoHash) {
        result.ownInfo = true;
        const std::vector<std::string> added =
            SplitLines(std::string_view(info).substr(journal.infoSize));
        if (std::none_of(added.begin(), added.end(), IsMark)) {
            const Outcome marked = AppendInstallInfoLine(
                result.infoFile, result.finished ? "Completed" : std::string(InterruptedMark));
            if (!marked.ok)
                outcome = marked;
            else
                Changed();
        }
    }
    // The tree is whole now, marked or not: the journal has done its work.
    const Outcome removed = RemoveJournal(result.journal);
    if (outcome.ok)
        outcome = removed;
    if (removed.ok)
        Changed();
    return result;
}

} // namespace

Outcome TempFolderLock::Take(const std::string& tempFolder, bool& busy)
{
    busy = false;
    fd_.Reset(::open(tempFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd_.Valid())
        return errno == ENOENT ? Outcome::Success()
                               : SystemFailure("cannot open the folder ", tempFolder);
    while (::flock(fd_.Get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        busy = errno == EWOULDBLOCK;
        fd_.Reset();
        return busy ? Outcome::Success() : SystemFailure("cannot lock the folder ", tempFolder);
    }
    return {};
}

RecoveryReport RecoverInterruptedInstalls(const std::string& tempFolder,
                                          const std::string& programFolder,
                                          const RecoveryHooks& hooks)
{
    RecoveryReport report;
    const Fd temp(::open(tempFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!temp.Valid()) {
        // No temp folder, no install that could have been cut off.
        if (errno != ENOENT)
            report.outcome = SystemFailure("cannot open the folder ", tempFolder);
        return report;
    }
    std::vector<std::string> names;
    DIR* dir = ::fdopendir(::dup(temp.Get()));
    if (!dir) {
        report.outcome = SystemFailure("cannot read the folder ", tempFolder);
        return report;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() > JournalSuffix.size() &&
            name.compare(name.size() - JournalSuffix.size(), JournalSuffix.size(), JournalSuffix) ==
                0)
            names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());

    std::size_t changes = 0;
    for (const std::string& name : names) {
        RecoveredInstall install =
            Recovery(tempFolder, programFolder, hooks, changes).Run(temp.Get(), name);
        if (!install.outcome.ok)
            report.outcome.error +=
                (report.outcome.ok ? "" : "; ") + install.journal + ": " + install.outcome.error;
        report.outcome.ok = report.outcome.ok && install.outcome.ok;
        report.installs.push_back(std::move(install));
    }
    return report;
}

} // namespace pgm::updater
