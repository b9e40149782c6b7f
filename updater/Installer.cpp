/*
 * Carries out one install through an Install object that is run once. Plan checks the path pairs,
 * Inspect opens each source and as much of each target's folder as exists, and WriteJournal
 * records every planned name, folder and source. After beforeChanges, every new file is written
 * under a temporary name, the journal is marked Swapping, each target is backed up and renamed
 * over, and the folders are synced before the journal is marked Done. A failure from the first
 * temporary file onward runs RollBack. Success ends in Finish, which removes backups and sources,
 * while Step reports each stage to an optional hook.
 */
#include "updater/Installer.h"

#include "updater/InstallInfo.h"
#include "updater/Journal.h"
#include "updater/SafePath.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace pgm::updater {

namespace {

// A file of the install and how far it has got.
struct Entry
{
    std::string sourcePath;
    std::string targetPath;
    PathParts sourceParts;
    PathParts targetParts;
    // This descriptor is kept from Inspect so that Prepare reopens the source in the same folder
    // instead of walking the path again.
    std::shared_ptr<Folder> sourceFolder;
    // These are the target's parts after the program folder's parts; they are what the walker
    // reaches or creates.
    PathParts targetNames;                // below the program folder
    std::shared_ptr<Folder> targetFolder; // null while it does not exist yet
    std::string sourceName;
    std::string targetName;
    bool existed = false;
    // The target's mode from Inspect, kept so that NewFileMode can give a replaced file its old
    // permission bits.
    unsigned oldMode = 0;
    std::string tempName; // planned before the journal is written
    std::string backupName;
    // True from the O_EXCL create until the rename consumes the file, so RollBack removes only a
    // temporary file this install made.
    bool tempCreated = false;
    // Linked means the old file has a second name and the target is untouched. Renamed means the
    // old file was moved away, so the target name is free until the new file arrives.
    enum class Backup
    {
        None,
        Linked,
        Renamed
    } backup = Backup::None;
    bool placed = false;
};

unsigned CurrentUmask()
{
    // umask can only be read by setting it, so it is set to 0 and restored at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// The names of our temporary and backup files: short, so that a target name
// of any allowed length still leaves room, and unique per process. One taken
// by someone else in an existing folder is skipped.
std::string UniqueName(const Folder* folder, const char* kind)
{
    // The static counter is shared by every call in the process, so names never repeat within it;
    // the pid keeps processes apart.
    static unsigned counter = 0;
    for (;;) {
        std::string name =
            ".pgm-update-" + std::to_string(::getpid()) + '-' + std::to_string(++counter) + kind;
        struct stat st
        {};
        // With no folder (one still to be created), the first name is taken. Otherwise any
        // existing entry of that name, even a dangling link, is skipped.
        if (!folder || ::fstatat(folder->fd.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return name;
    }
}

class Install
{
public:
    Install(const InstallPlace& place, const InstallHooks& hooks,
            const std::function<Outcome()>& beforeChanges)
        : place_(place), hooks_(hooks), beforeChanges_(beforeChanges)
    {}

    Outcome Run(const std::vector<std::string>& lines, bool& journaled);

private:
    Outcome Plan(const std::vector<std::string>& lines);
    Outcome Inspect(Entry& entry);
    Outcome WriteJournal();
    Outcome Prepare(Entry& entry);
    Outcome WriteTemporary(Entry& entry, int source);
    Outcome Replace(Entry& entry, std::size_t index);
    Outcome MakeDurable();
    std::string RollBack();
    void Finish();
    std::vector<const Folder*> Folders() const;
    void Step(InstallStep step, std::size_t index = 0) const
    {
        if (hooks_.step)
            hooks_.step(step, index);
    }

    // These references outlive the object because InstallFiles constructs and runs it within one
    // expression.
    const InstallPlace& place_;
    const InstallHooks& hooks_;
    const std::function<Outcome()>& beforeChanges_;
    FolderWalker walker_;
    PathParts programParts_;
    PathParts tempParts_;
    std::shared_ptr<Folder> programRoot_;
    std::shared_ptr<Folder> tempRoot_;
    std::vector<Entry> entries_;
    // Full paths, with each missing parent listed before its children and no duplicates; the
    // journal records them.
    std::vector<std::string> newFolders_; // the folders the install will create
    JournalWriter journal_;
    unsigned umask_ = CurrentUmask();
};

Outcome Install::Plan(const std::vector<std::string>& lines)
{
    // Lines come in source/target pairs, so 3 lines are refused.
    if (lines.size() % 2 != 0)
        return Outcome::Failure("the install information file holds a source path without "
                                "its target path");
    std::string error;
    PathParts journalParts;
    // The journal's path is split as well, so that a target naming the journal can be refused.
    if (!SplitAbsolute(place_.programFolder, programParts_, error) ||
        !SplitAbsolute(place_.tempFolder, tempParts_, error) ||
        !SplitAbsolute(JournalPath(place_.programFolder), journalParts, error))
        return Outcome::Failure(error);

    std::set<PathParts> targets;
    for (std::size_t i = 0; i < lines.size(); i += 2) {
        Entry entry;
        entry.sourcePath = lines[i];
        entry.targetPath = lines[i + 1];
        if (entry.sourcePath.empty() || entry.targetPath.empty())
            return Outcome::Failure("the install information file holds an empty path");
        if (!SplitAbsolute(entry.sourcePath, entry.sourceParts, error) ||
            !SplitAbsolute(entry.targetPath, entry.targetParts, error))
            return Outcome::Failure("refused: " + error);
        if (!IsBelow(entry.sourceParts, tempParts_))
            return Outcome::Failure("refused: the source " + entry.sourcePath +
                                    " is not in the folder " + place_.tempFolder);
        // The temp folder keeps only downloads: a target there would outlive
        // the journal, which a reboot may take with it.
        if (!IsBelow(entry.targetParts, programParts_))
            return Outcome::Failure("refused: the target " + entry.targetPath +
                                    " is outside the program folder " + place_.programFolder);
        // This case arises only when the temp folder lies inside the program folder.
        if (IsBelow(entry.targetParts, tempParts_))
            return Outcome::Failure("refused: the target " + entry.targetPath +
                                    " is in the temp folder " + place_.tempFolder);
        const std::string& name = entry.targetParts.back();
        if (entry.targetParts == journalParts || IsUpdateName(name, ".new") ||
            IsUpdateName(name, ".old"))
            return Outcome::Failure("refused: the target " + entry.targetPath +
                                    " takes a name the updater keeps for its own files");
        // Targets are compared as split parts rather than raw strings.
        if (!targets.insert(entry.targetParts).second)
            return Outcome::Failure("refused: two files have the target " + entry.targetPath);
        entries_.push_back(std::move(entry));
    }
    return {};
}

// Checks the source and the target's place without changing anything, and
// plans the names and folders the install will create.
Outcome Install::Inspect(Entry& entry)
{
    // The source: a regular file reached from the temp folder without links.
    const std::size_t sourceDepth = entry.sourceParts.size() - tempParts_.size();
    // Example: with temp folder /t/u and source /t/u/a/f, sourceNames is {a,f}, and one folder
    // level ("a") is opened before the file name.
    const PathParts sourceNames(entry.sourceParts.begin() + tempParts_.size(),
                                entry.sourceParts.end());
    Outcome outcome =
        walker_.Open(tempRoot_, sourceNames, sourceDepth - 1, false, entry.sourceFolder);
    if (!outcome.ok)
        return Outcome::Failure("cannot read " + entry.sourcePath + ": " + outcome.error);
    entry.sourceName = sourceNames.back();
    // The source is opened here only to check it; the descriptor closes on return, and Prepare
    // opens the file again.
    Fd source(::openat(entry.sourceFolder->fd.Get(), entry.sourceName.c_str(),
                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!source.Valid())
        return NoFollowFailure("cannot read ", entry.sourcePath);
    struct stat sourceStat
    {};
    if (::fstat(source.Get(), &sourceStat) != 0 || !S_ISREG(sourceStat.st_mode))
        return Outcome::Failure("cannot read " + entry.sourcePath + ": not a regular file");

    // The target's folder, as far as it exists; the rest is created after
    // the journal names it.
    entry.targetNames.assign(entry.targetParts.begin() + programParts_.size(),
                             entry.targetParts.end());
    entry.targetName = entry.targetNames.back();
    // The number of folder levels below the program folder: for program /p and target /p/lib/x.so
    // this is 1.
    const std::size_t depth = entry.targetNames.size() - 1;
    std::shared_ptr<Folder> folder;
    std::size_t reached = 0;
    outcome = walker_.Reach(programRoot_, entry.targetNames, depth, folder, reached);
    if (!outcome.ok)
        return Outcome::Failure("cannot replace " + entry.targetPath + ": " + outcome.error);
    // Example: targetNames {a,b,f}, depth 2, reached 0 adds /p/a and then /p/a/b to the folders
    // the install will create.
    if (reached < depth) {
        for (std::size_t i = reached + 1; i <= depth; ++i) {
            PathParts parts(entry.targetParts.begin(), entry.targetParts.begin() +
                                                           programParts_.size() +
                                                           static_cast<std::ptrdiff_t>(i));
            std::string path = JoinParts(parts);
            if (std::find(newFolders_.begin(), newFolders_.end(), path) == newFolders_.end())
                newFolders_.push_back(std::move(path));
        }
        // A target in a folder that does not exist yet cannot exist, so it needs no backup name.
        entry.tempName = UniqueName(nullptr, ".new");
        return {};
    }
    entry.targetFolder = folder;

    struct stat targetStat
    {};
    // AT_SYMLINK_NOFOLLOW makes a link at the target visible so it can be refused rather than
    // followed.
    if (::fstatat(folder->fd.Get(), entry.targetName.c_str(), &targetStat, AT_SYMLINK_NOFOLLOW) ==
        0) {
        if (S_ISLNK(targetStat.st_mode))
            return Outcome::Failure("refused: the target " + entry.targetPath +
                                    " is a symbolic link");
        if (!S_ISREG(targetStat.st_mode))
            return Outcome::Failure("cannot replace " + entry.targetPath + ": not a regular file");
        entry.existed = true;
        entry.oldMode = targetStat.st_mode;
    } else if (errno != ENOENT) {
        return SystemFailure("cannot replace ", entry.targetPath);
    }
    entry.tempName = UniqueName(folder.get(), ".new");
    if (entry.existed)
        entry.backupName = UniqueName(folder.get(), ".old");
    return {};
}

Outcome Install::WriteJournal()
{
    // The journal recognises its information file by size and hash, so that
    // a recovery marks this install's file and never a newer one.
    std::string info;
    Outcome outcome = ReadInstallInfoBytes(place_.infoFile, info);
    if (!outcome.ok)
        return outcome;
    Journal journal;
    journal.programFolder = JoinParts(programParts_);
    journal.tempFolder = JoinParts(tempParts_);
    journal.infoSize = info.size();
    journal.infoHash = HashBytes(info);
    journal.infoFile = place_.infoFile;
    const std::vector<std::string> lines = SplitLines(info);
    if (!lines.empty())
        journal.version = lines.front();
    journal.folders = newFolders_;
    for (const Entry& entry : entries_) {
        // The folder path comes from the target's parts, so it also works for folders that are not
        // created yet.
        const PathParts folder(entry.targetParts.begin(), entry.targetParts.end() - 1);
        journal.files.push_back({entry.existed, JoinParts(folder), entry.targetName, entry.tempName,
                                 entry.backupName, entry.sourcePath});
    }
    return journal_.Create(JournalPath(journal.programFolder), journal);
}

Outcome Install::Prepare(Entry& entry)
{
    // The target folder is still null for entries whose folder was missing at Inspect. It is
    // opened now with the flag set to true, after the journal names it.
    if (!entry.targetFolder) {
        const Outcome outcome =
            walker_.Open(programRoot_, entry.targetNames, entry.targetNames.size() - 1, true,
                         entry.targetFolder);
        if (!outcome.ok)
            return Outcome::Failure("cannot replace " + entry.targetPath + ": " + outcome.error);
    }
    // The source is opened and checked again because the folder may have changed since Inspect.
    Fd source(::openat(entry.sourceFolder->fd.Get(), entry.sourceName.c_str(),
                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat sourceStat
    {};
    if (!source.Valid())
        return NoFollowFailure("cannot read ", entry.sourcePath);
    if (::fstat(source.Get(), &sourceStat) != 0 || !S_ISREG(sourceStat.st_mode))
        return Outcome::Failure("cannot read " + entry.sourcePath + ": not a regular file");
    return WriteTemporary(entry, source.Get());
}

Outcome Install::WriteTemporary(Entry& entry, int source)
{
    // The planned name only: one that appeared since is not ours to use.
    Fd temp(::openat(entry.targetFolder->fd.Get(), entry.tempName.c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!temp.Valid())
        return SystemFailure("cannot replace ", entry.targetPath);
    entry.tempCreated = true;

    std::string head;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(source, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return SystemFailure("cannot read ", entry.sourcePath);
        if (n == 0)
            break;
        // Collects the first 4 bytes for NewFileMode, even when they arrive over several short
        // reads.
        if (head.size() < 4)
            head.append(buffer, std::min<std::size_t>(4 - head.size(), n));
        if (!WriteAll(temp.Get(), std::string_view(buffer, static_cast<std::size_t>(n))))
            return SystemFailure("cannot replace ", entry.targetPath);
    }
    // Contents and mode are synced before any rename, and so before the journal says renames may
    // follow.
    if (::fchmod(temp.Get(), NewFileMode(entry.existed, entry.oldMode, head, umask_)) != 0 ||
        ::fsync(temp.Get()) != 0)
        return SystemFailure("cannot replace ", entry.targetPath);
    return {};
}

Outcome Install::Replace(Entry& entry, std::size_t index)
{
    const int folder = entry.targetFolder->fd.Get();
    const char* target = entry.targetName.c_str();
    if (entry.existed) {
        // A hard link keeps the old file in place while the new one is
        // renamed over it; where links are not supported, it is moved aside.
        Step(InstallStep::BeforeBackup, index);
        const char* backup = entry.backupName.c_str();
        // EEXIST means the backup name appeared after planning. renameat would overwrite that
        // entry, so the install stops instead of falling back to it.
        if (::linkat(folder, target, folder, backup, 0) == 0)
            entry.backup = Entry::Backup::Linked;
        else if (errno != EEXIST && ::renameat(folder, target, folder, backup) == 0)
            entry.backup = Entry::Backup::Renamed;
        else
            return SystemFailure("cannot keep ", entry.targetPath);
        Step(InstallStep::AfterBackup, index);
    }
    Step(InstallStep::BeforeRename, index);
    // The hook returns an error number; 0 lets the real rename run.
    int error = hooks_.beforeReplace ? hooks_.beforeReplace(index) : 0;
    if (error == 0 && ::renameat(folder, entry.tempName.c_str(), folder, target) != 0)
        error = errno;
    if (error != 0)
        return Outcome::Failure("cannot replace " + entry.targetPath + ": " + ErrnoText(error));
    entry.placed = true;
    // After the rename the temporary name no longer exists, so RollBack must not unlink it.
    entry.tempCreated = false;
    Step(InstallStep::AfterRename, index);
    return {};
}

std::vector<const Folder*> Install::Folders() const
{
    std::vector<const Folder*> folders;
    for (const Entry& entry : entries_)
        for (const Folder* folder : {entry.targetFolder.get(), entry.sourceFolder.get()})
            if (folder && std::find(folders.begin(), folders.end(), folder) == folders.end())
                folders.push_back(folder);
    return folders;
}

// The renames are made durable before the journal says so; only then may the
// old files go.
Outcome Install::MakeDurable()
{
    // Each folder is synced so that its links and renames survive a crash before the journal says
    // Done.
    for (const Folder* folder : Folders())
        if (::fsync(folder->fd.Get()) != 0)
            return SystemFailure("cannot make the install durable in ", folder->path);
    return journal_.Mark(JournalState::Done);
}

std::string Install::RollBack()
{
    std::string failures;
    const auto note = [&failures](const std::string& path) {
        // errno is read first, before the string operations can change it.
        const int error = errno;
        failures += (failures.empty() ? "" : ", ") + path + " (" + ErrnoText(error) + ')';
    };
    // Entries are undone in reverse order, so later entries are put back before earlier ones.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        Entry& entry = *it;
        // Prepare never opened a folder for this entry, so nothing was placed there.
        if (!entry.targetFolder)
            continue;
        const int folder = entry.targetFolder->fd.Get();
        const char* target = entry.targetName.c_str();
        // In both cases the backup holds the old file, and the rename puts it back over whatever
        // the target is now. A link that was never followed by a rename leaves the target old, so
        // only the extra name is dropped.
        if (entry.backup == Entry::Backup::Renamed ||
            (entry.backup == Entry::Backup::Linked && entry.placed)) {
            if (::renameat(folder, entry.backupName.c_str(), folder, target) != 0)
                note(entry.targetPath);
        } else if (entry.backup == Entry::Backup::Linked) {
            ::unlinkat(folder, entry.backupName.c_str(), 0);
        } else if (entry.placed && ::unlinkat(folder, target, 0) != 0) {
            // A new file is removed only when it was placed, since that is when its name exists.
            note(entry.targetPath);
        }
        if (entry.tempCreated)
            ::unlinkat(folder, entry.tempName.c_str(), 0);
    }
    // Folders created for new targets are removed only after their files are gone.
    if (!walker_.RemoveCreated())
        failures += std::string(failures.empty() ? "" : ", ") + "created folders";
    // The old state is durable before the caller removes the journal.
    for (const Folder* folder : Folders())
        ::fsync(folder->fd.Get());
    if (programRoot_)
        ::fsync(programRoot_->fd.Get());
    if (tempRoot_)
        ::fsync(tempRoot_->fd.Get());
    return failures;
}

void Install::Finish()
{
    std::size_t removed = 0;
    for (const Entry& entry : entries_) {
        // Only replaced files have a backup. With two entries where the first replaced a file, the
        // removal indexes are 0 and 1 for the first entry and 2 for the second.
        if (entry.backup != Entry::Backup::None) {
            ::unlinkat(entry.targetFolder->fd.Get(), entry.backupName.c_str(), 0);
            Step(InstallStep::AfterRemoval, removed++);
        }
        ::unlinkat(entry.sourceFolder->fd.Get(), entry.sourceName.c_str(), 0);
        Step(InstallStep::AfterRemoval, removed++);
    }
    for (const Folder* folder : Folders())
        ::fsync(folder->fd.Get());
}

Outcome Install::Run(const std::vector<std::string>& lines, bool& journaled)
{
    journaled = false;
    Outcome outcome = Plan(lines);
    // Each step runs only while every earlier step succeeded.
    if (outcome.ok)
        outcome = walker_.OpenRoot(JoinParts(programParts_), programRoot_);
    if (outcome.ok)
        outcome = walker_.OpenRoot(JoinParts(tempParts_), tempRoot_);
    for (std::size_t i = 0; i < entries_.size() && outcome.ok; ++i)
        outcome = Inspect(entries_[i]);
    if (outcome.ok)
        outcome = WriteJournal();
    if (!outcome.ok) {
        // A journal created but not written whole holds nothing an install
        // did: it goes with the failure.
        journaled = journal_.Created();
        return outcome;
    }
    journaled = true;
    Step(InstallStep::AfterJournal);
    // Nothing is written before the program has ended: it may still be
    // reading its files, and a failed wait leaves nothing to undo.
    if (beforeChanges_)
        outcome = beforeChanges_();
    if (!outcome.ok)
        return outcome;
    Step(InstallStep::Waited);
    // For an empty list, the journal is still written and the program has ended, but nothing is
    // done and Finish is skipped.
    if (entries_.empty())
        return outcome;

    // Every new file is written completely before the first one replaces
    // anything, so most failures leave the program folder untouched.
    for (std::size_t i = 0; i < entries_.size() && outcome.ok; ++i) {
        Step(InstallStep::BeforeTemporary, i);
        outcome = Prepare(entries_[i]);
        if (outcome.ok)
            Step(InstallStep::AfterTemporary, i);
    }
    if (outcome.ok) {
        // This marker separates the stage where only temporary files exist from the stage where
        // targets change.
        outcome = journal_.Mark(JournalState::Swapping);
        if (outcome.ok)
            Step(InstallStep::Swapping);
    }
    for (std::size_t i = 0; i < entries_.size() && outcome.ok; ++i)
        outcome = Replace(entries_[i], i);
    if (outcome.ok) {
        Step(InstallStep::BeforeFinish);
        outcome = MakeDurable();
    }
    if (!outcome.ok) {
        const std::string failures = RollBack();
        if (!failures.empty())
            outcome.error += "; could not put back: " + failures;
        return outcome;
    }
    Step(InstallStep::Done);
    Finish();
    return outcome;
}

} // namespace

unsigned NewFileMode(bool existed, unsigned oldMode, const std::string& head, unsigned umask)
{
    // The mask drops setuid, setgid and sticky bits from the old mode.
    if (existed)
        return oldMode & 0777;
    static const std::string elf("\x7f"
                                 "ELF");
    unsigned mode = 0644;
    // A new "#!/bin/sh" script with umask 022 gets 0755, and a text file gets 0644. A head shorter
    // than 4 bytes, such as "\x7fEL", does not match the ELF prefix.
    if (head.rfind(elf, 0) == 0 || head.rfind("#!", 0) == 0)
        mode |= 0111;
    return mode & ~umask;
}

Outcome InstallFiles(const InstallPlace& place, const std::vector<std::string>& pathLines,
                     bool& journaled, const InstallHooks& hooks,
                     const std::function<Outcome()>& beforeChanges)
{
    return Install(place, hooks, beforeChanges).Run(pathLines, journaled);
}

} // namespace pgm::updater
