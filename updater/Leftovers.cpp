/*
 * Deletes leftover update files, meaning names IsUpdateName accepts with ".new" or ".old", from a
 * folder tree reached by descriptor. RemoveLeftovers records the start folder's device and gives
 * it, with the keep set and callback, to a Sweep. Sweep::Folder lists one folder and unlinks
 * matching regular files that are not in keep. It closes the listing and then recurses into the
 * subfolders it collected. The looked_ counter is shared across the whole recursion, so
 * MaxLeftoverEntries bounds the tree as a whole.
 */
#include "updater/Leftovers.h"

#include "updater/Journal.h"
#include "updater/Outcome.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pgm::updater {

namespace {

class Sweep
{
public:
    Sweep(dev_t device, const std::set<std::string>& keep, const std::function<void()>& removed)
        : device_(device), keep_(keep), removed_(removed)
    {}

    void Folder(int fd, const std::string& path, std::size_t depth);
    std::size_t Removed() const { return count_; }

private:
    const dev_t device_;
    // keep_ and removed_ are references, so a Sweep must not outlive the caller's set and
    // function; here it lives only inside RemoveLeftovers.
    const std::set<std::string>& keep_;
    const std::function<void()>& removed_;
    std::size_t looked_ = 0;
    std::size_t count_ = 0;
};

void Sweep::Folder(int fd, const std::string& path, std::size_t depth)
{
    // fdopendir takes over the descriptor it is given and closedir closes it, so a duplicate is
    // used and `fd` stays open for fstatat, unlinkat and openat.
    DIR* dir = ::fdopendir(::dup(fd));
    if (!dir)
        return;
    std::vector<std::string> subfolders;
    bool changed = false;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (++looked_ > MaxLeftoverEntries)
            break;
        const bool ours = IsUpdateName(name, ".new") || IsUpdateName(name, ".old");
        // Some file systems report DT_UNKNOWN, so such an entry is kept as a possible folder until
        // fstatat settles its type.
        const bool maybeFolder = entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN;
        if (!ours && !(maybeFolder && depth < MaxLeftoverDepth))
            continue;
        struct stat st
        {};
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // Keep entries are full paths, for example "/opt/app/lib/x.new" for path "/opt/app/lib"
        // and name "x.new".
        if (ours && S_ISREG(st.st_mode) && !keep_.count(path + '/' + name)) {
            if (::unlinkat(fd, name.c_str(), 0) == 0) {
                ++count_;
                changed = true;
                if (removed_)
                    removed_();
            }
        } else if (S_ISDIR(st.st_mode) && st.st_dev == device_ && depth < MaxLeftoverDepth) {
            // A different st_dev means another file system mounted here, which is not entered.
            subfolders.push_back(name);
        }
    }
    ::closedir(dir);
    if (changed)
        ::fsync(fd);
    for (const std::string& name : subfolders) {
        if (looked_ > MaxLeftoverEntries)
            return;
        // O_NOFOLLOW: a folder swapped for a link since it was listed is not
        // entered.
        const Fd sub(::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st
        {};
        // The device is checked again on the opened folder, because the entry may have been
        // replaced after it was listed.
        if (sub.Valid() && ::fstat(sub.Get(), &st) == 0 && st.st_dev == device_)
            Folder(sub.Get(), path + '/' + name, depth + 1);
    }
}

} // namespace

std::size_t RemoveLeftovers(int folderFd, const std::string& folderPath,
                            const std::set<std::string>& keep, const std::function<void()>& removed)
{
    struct stat st
    {};
    if (::fstat(folderFd, &st) != 0)
        return 0;
    Sweep sweep(st.st_dev, keep, removed);
    // "/" becomes empty, so a child of the root joins as "/x.new" and not "//x.new".
    sweep.Folder(folderFd, folderPath == "/" ? std::string() : folderPath, 0);
    return sweep.Removed();
}

} // namespace pgm::updater
