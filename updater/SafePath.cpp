/*
 * Lexical path checks and a walker that opens folders one name at a time by descriptor.
 * SplitAbsolute turns a path into names, which JoinParts rebuilds and IsBelow compares.
 * FolderWalker opens a root; Step then opens each child relative to its parent with O_NOFOLLOW and
 * can create it. Share gives out one Folder per device and inode while one is still held. Each
 * created folder is logged with its parent so RemoveCreated can remove them in reverse order.
 */
#include "updater/SafePath.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pgm::updater {

namespace {

// O_NOFOLLOW is left out because OpenRoot opens the root as given; Step adds it for every name
// below.
constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

std::string WalkError(const std::string& path, int error)
{
    // O_NOFOLLOW with O_DIRECTORY reports a link as ELOOP or ENOTDIR.
    if (error == ELOOP)
        return path + " is a symbolic link";
    return "cannot open the folder " + path + ": " + ErrnoText(error);
}

} // namespace

bool SplitAbsolute(const std::string& path, PathParts& parts, std::string& error)
{
    parts.clear();
    if (path.empty() || path.front() != '/') {
        error = "the path \"" + path + "\" is not absolute";
        return false;
    }
    // A NUL would cut the path short once it is passed as a C string.
    if (path.find('\0') != std::string::npos) {
        error = "the path \"" + path + "\" holds a NUL byte";
        return false;
    }
    // For example "/a//./b/" gives "a", then an empty part and "." that are dropped, then "b",
    // then a trailing empty part, so {a,b}. The <= lets the name after the last slash be read.
    std::size_t start = 1;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string name = path.substr(start, end - start);
        if (name == "..") {
            error = "the path " + path + " holds a \"..\" part";
            return false;
        }
        if (!name.empty() && name != ".")
            parts.push_back(std::move(name));
        start = end + 1;
    }
    return true;
}

std::string JoinParts(const PathParts& parts)
{
    // No names means the root.
    if (parts.empty())
        return "/";
    std::string path;
    for (const std::string& name : parts)
        path += '/' + name;
    return path;
}

bool IsBelow(const PathParts& parts, const PathParts& root)
{
    // Equal paths do not count as below: `parts` must be longer.
    if (parts.size() <= root.size())
        return false;
    for (std::size_t i = 0; i < root.size(); ++i)
        if (parts[i] != root[i])
            return false;
    return true;
}

std::shared_ptr<Folder> FolderWalker::Share(Fd fd, std::string path)
{
    struct stat st
    {};
    if (::fstat(fd.Get(), &st) == 0) {
        const std::pair<unsigned long, unsigned long> id{st.st_dev, st.st_ino};
        // Expired entries stay in open_, but lock() returns null for them and they are passed
        // over.
        for (auto& [key, weak] : open_)
            if (key == id)
                if (auto folder = weak.lock())
                    return folder;
        auto folder = std::make_shared<Folder>(Folder{std::move(fd), std::move(path)});
        open_.emplace_back(id, folder);
        return folder;
    }
    // When fstat fails, the Folder is not shared.
    return std::make_shared<Folder>(Folder{std::move(fd), std::move(path)});
}

Outcome FolderWalker::OpenRoot(const std::string& rootPath, std::shared_ptr<Folder>& root)
{
    Fd fd(::open(rootPath.c_str(), FolderFlags));
    if (!fd.Valid())
        return Outcome::Failure(WalkError(rootPath, errno));
    root = Share(std::move(fd), rootPath);
    return {};
}

Outcome FolderWalker::Step(const std::shared_ptr<Folder>& current, const std::string& name,
                           bool create, std::shared_ptr<Folder>& next, bool& missing)
{
    const std::string path = current->path + '/' + name;
    missing = false;
    Fd fd(::openat(current->fd.Get(), name.c_str(), FolderFlags | O_NOFOLLOW));
    // A folder is created only when it is missing; mode 0777 is then reduced by the umask.
    if (!fd.Valid() && errno == ENOENT && create) {
        if (::mkdirat(current->fd.Get(), name.c_str(), 0777) != 0)
            return SystemFailure("cannot create the folder ", path);
        // The folder is recorded before it is reopened, so RemoveCreated still removes it if the
        // reopen fails.
        created_.push_back({current, name});
        fd.Reset(::openat(current->fd.Get(), name.c_str(), FolderFlags | O_NOFOLLOW));
    }
    if (!fd.Valid()) {
        const int error = errno;
        missing = error == ENOENT;
        struct stat st
        {};
        // O_NOFOLLOW with O_DIRECTORY can report a link as ENOTDIR; fstatat tells a link apart
        // from a plain file, so the message names the link.
        if (error == ENOTDIR &&
            ::fstatat(current->fd.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(st.st_mode))
            return Outcome::Failure(WalkError(path, ELOOP));
        return Outcome::Failure(WalkError(path, error));
    }
    next = Share(std::move(fd), path);
    return {};
}

Outcome FolderWalker::Open(const std::shared_ptr<Folder>& root, const PathParts& names,
                           std::size_t count, bool create, std::shared_ptr<Folder>& folder)
{
    std::shared_ptr<Folder> current = root;
    bool missing = false;
    for (std::size_t i = 0; i < count; ++i) {
        // current is both the input and the output. Step reads the parent before it assigns the
        // child.
        Outcome outcome = Step(current, names[i], create, current, missing);
        if (!outcome.ok)
            return outcome;
    }
    folder = current;
    return {};
}

Outcome FolderWalker::Reach(const std::shared_ptr<Folder>& root, const PathParts& names,
                            std::size_t count, std::shared_ptr<Folder>& folder,
                            std::size_t& reached)
{
    folder = root;
    bool missing = false;
    for (reached = 0; reached < count; ++reached) {
        Outcome outcome = Step(folder, names[reached], false, folder, missing);
        // Missing is checked before ok, so ENOENT ends the walk without error. For example, with
        // {a,b,c} and b missing, reached is 1 and folder is a.
        if (missing)
            return {};
        if (!outcome.ok)
            return outcome;
    }
    return {};
}

bool FolderWalker::RemoveCreated()
{
    bool all = true;
    // Newest first, so children go before their parents. ENOENT counts as removed; a folder that
    // is not empty fails and makes the result false.
    for (auto it = created_.rbegin(); it != created_.rend(); ++it)
        if (::unlinkat(it->parent->fd.Get(), it->name.c_str(), AT_REMOVEDIR) != 0 &&
            errno != ENOENT)
            all = false;
    // The list is cleared either way, so a second call removes nothing.
    created_.clear();
    return all;
}

} // namespace pgm::updater
