#include "updater/Installer.h"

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

// A file of the install and how far it has got.
struct Entry
{
    std::string sourcePath;
    std::string targetPath;
    PathParts sourceParts;
    PathParts targetParts;
    std::shared_ptr<Folder> sourceFolder;
    std::shared_ptr<Folder> targetFolder;
    std::string sourceName;
    std::string targetName;
    bool existed = false;
    bool keepSource = false; // the source is also a target of this install
    std::string tempName;
    std::string backupName;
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
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// The names of our temporary and backup files: short, so that a target name
// of any allowed length still leaves room, and unique per process.
std::string UniqueName(const char* kind)
{
    static unsigned counter = 0;
    return ".pgm-update-" + std::to_string(::getpid()) + '-' + std::to_string(++counter) + kind;
}

bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

class Install
{
public:
    Install(const InstallPlace& place, const InstallHooks& hooks) : place_(place), hooks_(hooks) {}

    Outcome Run(const std::vector<std::string>& lines);

private:
    Outcome Plan(const std::vector<std::string>& lines);
    Outcome Prepare(Entry& entry);
    Outcome WriteTemporary(Entry& entry, int source, unsigned oldMode);
    Outcome Replace(Entry& entry, std::size_t index);
    std::string RollBack();
    void Finish();

    const InstallPlace& place_;
    const InstallHooks& hooks_;
    FolderWalker walker_;
    PathParts programParts_;
    PathParts tempParts_;
    std::shared_ptr<Folder> programRoot_;
    std::shared_ptr<Folder> tempRoot_;
    std::vector<Entry> entries_;
    unsigned umask_ = CurrentUmask();
};

Outcome Install::Plan(const std::vector<std::string>& lines)
{
    if (lines.size() % 2 != 0)
        return Outcome::Failure("the install information file holds a source path without "
                                "its target path");
    std::string error;
    PathParts infoParts;
    if (!SplitAbsolute(place_.programFolder, programParts_, error) ||
        !SplitAbsolute(place_.tempFolder, tempParts_, error) ||
        !SplitAbsolute(place_.infoFile, infoParts, error))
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
        if (!IsBelow(entry.targetParts, programParts_) && !IsBelow(entry.targetParts, tempParts_))
            return Outcome::Failure("refused: the target " + entry.targetPath +
                                    " is outside the program folder " + place_.programFolder +
                                    " and the folder " + place_.tempFolder);
        if (entry.targetParts == infoParts)
            return Outcome::Failure("refused: the target " + entry.targetPath +
                                    " is the install information file");
        if (!targets.insert(entry.targetParts).second)
            return Outcome::Failure("refused: two files have the target " + entry.targetPath);
        entries_.push_back(std::move(entry));
    }
    for (Entry& entry : entries_)
        entry.keepSource = targets.count(entry.sourceParts) != 0;
    return {};
}

Outcome Install::Prepare(Entry& entry)
{
    // The source: a regular file reached from the temp folder without links.
    const std::size_t sourceDepth = entry.sourceParts.size() - tempParts_.size();
    const PathParts sourceNames(entry.sourceParts.begin() + tempParts_.size(),
                                entry.sourceParts.end());
    Outcome outcome =
        walker_.Open(tempRoot_, sourceNames, sourceDepth - 1, false, entry.sourceFolder);
    if (!outcome.ok)
        return Outcome::Failure("cannot read " + entry.sourcePath + ": " + outcome.error);
    entry.sourceName = sourceNames.back();
    Fd source(::openat(entry.sourceFolder->fd.Get(), entry.sourceName.c_str(),
                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!source.Valid())
        return NoFollowFailure("cannot read ", entry.sourcePath);
    struct stat sourceStat
    {};
    if (::fstat(source.Get(), &sourceStat) != 0 || !S_ISREG(sourceStat.st_mode))
        return Outcome::Failure("cannot read " + entry.sourcePath + ": not a regular file");

    // The target's folder, from the deepest root that holds it.
    const bool inProgram = IsBelow(entry.targetParts, programParts_);
    const bool inTemp = IsBelow(entry.targetParts, tempParts_);
    const bool useTemp = inTemp && (!inProgram || tempParts_.size() > programParts_.size());
    const PathParts& rootParts = useTemp ? tempParts_ : programParts_;
    const PathParts targetNames(entry.targetParts.begin() + rootParts.size(),
                                entry.targetParts.end());
    outcome = walker_.Open(useTemp ? tempRoot_ : programRoot_, targetNames, targetNames.size() - 1,
                           true, entry.targetFolder);
    if (!outcome.ok)
        return Outcome::Failure("cannot replace " + entry.targetPath + ": " + outcome.error);
    entry.targetName = targetNames.back();

    struct stat targetStat
    {};
    unsigned oldMode = 0;
    if (::fstatat(entry.targetFolder->fd.Get(), entry.targetName.c_str(), &targetStat,
                  AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(targetStat.st_mode))
            return Outcome::Failure("refused: the target " + entry.targetPath +
                                    " is a symbolic link");
        if (!S_ISREG(targetStat.st_mode))
            return Outcome::Failure("cannot replace " + entry.targetPath + ": not a regular file");
        entry.existed = true;
        oldMode = targetStat.st_mode;
    } else if (errno != ENOENT) {
        return SystemFailure("cannot replace ", entry.targetPath);
    }
    return WriteTemporary(entry, source.Get(), oldMode);
}

Outcome Install::WriteTemporary(Entry& entry, int source, unsigned oldMode)
{
    const int folder = entry.targetFolder->fd.Get();
    Fd temp;
    while (!temp.Valid()) {
        entry.tempName = UniqueName(".new");
        temp.Reset(::openat(folder, entry.tempName.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!temp.Valid() && errno != EEXIST) {
            const int error = errno;
            entry.tempName.clear();
            return Outcome::Failure("cannot replace " + entry.targetPath + ": " + ErrnoText(error));
        }
    }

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
        if (head.size() < 4)
            head.append(buffer, std::min<std::size_t>(4 - head.size(), n));
        if (!WriteAll(temp.Get(), buffer, static_cast<std::size_t>(n)))
            return SystemFailure("cannot replace ", entry.targetPath);
    }
    if (::fchmod(temp.Get(), NewFileMode(entry.existed, oldMode, head, umask_)) != 0 ||
        ::fsync(temp.Get()) != 0)
        return SystemFailure("cannot replace ", entry.targetPath);
    return {};
}

Outcome Install::Replace(Entry& entry, std::size_t index)
{
    const int folder = entry.targetFolder->fd.Get();
    if (entry.existed) {
        // A hard link keeps the old file in place while the new one is
        // renamed over it; where links are not supported, it is moved aside.
        for (;;) {
            entry.backupName = UniqueName(".old");
            if (::linkat(folder, entry.targetName.c_str(), folder, entry.backupName.c_str(), 0) ==
                0) {
                entry.backup = Entry::Backup::Linked;
                break;
            }
            if (errno == EEXIST)
                continue;
            if (::renameat(folder, entry.targetName.c_str(), folder, entry.backupName.c_str()) ==
                0) {
                entry.backup = Entry::Backup::Renamed;
                break;
            }
            const int error = errno;
            entry.backupName.clear();
            return Outcome::Failure("cannot keep " + entry.targetPath + ": " + ErrnoText(error));
        }
    }
    int error = hooks_.beforeReplace ? hooks_.beforeReplace(index) : 0;
    if (error == 0 &&
        ::renameat(folder, entry.tempName.c_str(), folder, entry.targetName.c_str()) != 0)
        error = errno;
    if (error != 0)
        return Outcome::Failure("cannot replace " + entry.targetPath + ": " + ErrnoText(error));
    entry.placed = true;
    entry.tempName.clear();
    return {};
}

std::string Install::RollBack()
{
    std::string failures;
    const auto note = [&failures](const std::string& path) {
        const int error = errno;
        failures += (failures.empty() ? "" : ", ") + path + " (" + ErrnoText(error) + ')';
    };
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        Entry& entry = *it;
        if (!entry.targetFolder)
            continue;
        const int folder = entry.targetFolder->fd.Get();
        const char* target = entry.targetName.c_str();
        if (entry.backup == Entry::Backup::Renamed ||
            (entry.backup == Entry::Backup::Linked && entry.placed)) {
            if (::renameat(folder, entry.backupName.c_str(), folder, target) != 0)
                note(entry.targetPath);
        } else if (entry.backup == Entry::Backup::Linked) {
            ::unlinkat(folder, entry.backupName.c_str(), 0);
        } else if (entry.placed && ::unlinkat(folder, target, 0) != 0) {
            note(entry.targetPath);
        }
        if (!entry.tempName.empty())
            ::unlinkat(folder, entry.tempName.c_str(), 0);
    }
    if (!walker_.RemoveCreated())
        failures += std::string(failures.empty() ? "" : ", ") + "created folders";
    return failures;
}

void Install::Finish()
{
    std::vector<const Folder*> folders;
    for (const Entry& entry : entries_)
        for (const Folder* folder : {entry.targetFolder.get(), entry.sourceFolder.get()})
            if (std::find(folders.begin(), folders.end(), folder) == folders.end())
                folders.push_back(folder);
    // The renames are made durable before the old files go.
    for (const Folder* folder : folders)
        ::fsync(folder->fd.Get());
    for (const Entry& entry : entries_) {
        if (entry.backup != Entry::Backup::None)
            ::unlinkat(entry.targetFolder->fd.Get(), entry.backupName.c_str(), 0);
        if (!entry.keepSource)
            ::unlinkat(entry.sourceFolder->fd.Get(), entry.sourceName.c_str(), 0);
    }
    for (const Folder* folder : folders)
        ::fsync(folder->fd.Get());
}

Outcome Install::Run(const std::vector<std::string>& lines)
{
    Outcome outcome = Plan(lines);
    if (!outcome.ok || entries_.empty())
        return outcome;
    outcome = walker_.OpenRoot(place_.programFolder, programRoot_);
    if (outcome.ok)
        outcome = walker_.OpenRoot(place_.tempFolder, tempRoot_);
    if (!outcome.ok)
        return outcome;

    // Every new file is written completely before the first one replaces
    // anything, so most failures leave the program folder untouched.
    for (std::size_t i = 0; i < entries_.size() && outcome.ok; ++i)
        outcome = Prepare(entries_[i]);
    for (std::size_t i = 0; i < entries_.size() && outcome.ok; ++i)
        outcome = Replace(entries_[i], i);
    if (!outcome.ok) {
        const std::string failures = RollBack();
        if (!failures.empty())
            outcome.error += "; could not put back: " + failures;
        return outcome;
    }
    Finish();
    return outcome;
}

} // namespace

unsigned NewFileMode(bool existed, unsigned oldMode, const std::string& head, unsigned umask)
{
    if (existed)
        return oldMode & 0777;
    static const std::string elf("\x7f"
                                 "ELF");
    unsigned mode = 0644;
    if (head.rfind(elf, 0) == 0 || head.rfind("#!", 0) == 0)
        mode |= 0111;
    return mode & ~umask;
}

Outcome InstallFiles(const InstallPlace& place, const std::vector<std::string>& pathLines,
                     const InstallHooks& hooks)
{
    return Install(place, hooks).Run(pathLines);
}

} // namespace pgm::updater
