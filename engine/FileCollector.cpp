#include "engine/FileCollector.h"

#include "engine/Filters.h"
#include "platform/DirListing.h"
#include "platform/Wildcard.h"

#include <algorithm>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pgm::engine {
namespace {

struct Frame
{
    std::vector<QByteArray> subfolders; // names
    std::size_t next = 0;
};

bool IsExcepted(const platform::FolderId& id, const std::vector<platform::FolderId>& excepted)
{
    return std::find(excepted.begin(), excepted.end(), id) != excepted.end();
}

// A subfolder's identity from its name in the open parent, without entering
// it, following no link and mounting nothing.
bool SubfolderExcepted(int parentFd, const QByteArray& name,
                       const std::vector<platform::FolderId>& excepted)
{
    struct stat st;
    if (fstatat(parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) != 0)
        return false; // it cannot be entered either
    return S_ISDIR(st.st_mode) && IsExcepted({st.st_dev, st.st_ino}, excepted);
}

} // namespace

bool InExceptedFolder(int folderFd, const std::vector<platform::FolderId>& excepted)
{
    if (excepted.empty() || folderFd < 0)
        return false;
    struct stat st;
    if (fstat(folderFd, &st) != 0)
        return false;
    platform::FolderId id{st.st_dev, st.st_ino};
    int fd = -1;
    // Bounded: a file system whose ".." never reaches its root must not
    // hold the run.
    for (int level = 0; level < 4096; ++level) {
        if (IsExcepted(id, excepted)) {
            if (fd >= 0)
                close(fd);
            return true;
        }
        const int parent = openat(fd >= 0 ? fd : folderFd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0)
            close(fd);
        fd = parent;
        if (fd < 0 || fstat(fd, &st) != 0)
            break;
        const platform::FolderId up{st.st_dev, st.st_ino};
        if (up == id)
            break; // the root is its own parent
        id = up;
    }
    if (fd >= 0)
        close(fd);
    return false;
}

bool GetAllFiles(const QByteArray& folder, CollectedFiles& files, const QStringList& filters,
                 FolderCursor& cursor, const std::function<bool()>& keepGoing,
                 const CollectOptions& options)
{
    const Conditions* conditions = options.conditions;
    const bool measure = options.measure || (conditions && conditions->NeedsFacts());
    const bool namesExcepted = conditions && !conditions->ExceptionPatterns().empty();
    // By device and inode rather than by path: the same folder may be spelt
    // in many ways (a link on the way, "//", a bind mount), its identity
    // cannot; and the walk knows each folder's identity without a path.
    const std::vector<platform::FolderId> exceptedFolders =
        conditions ? conditions->ResolveFolders() : std::vector<platform::FolderId>();

    std::vector<platform::WildcardMask> masks;
    masks.reserve(static_cast<std::size_t>(filters.size()));
    for (const QString& term : filters)
        masks.emplace_back(MaskForTerm(term));

    std::vector<platform::DirEntry> entries;
    // One listing per folder serves every mask and the subfolder walk.
    auto visit = [&](CollectedFiles::FolderIndex node) {
        entries.clear();
        Frame frame;
        const int fd = cursor.Fd();
        if (fd < 0 || !platform::ListFolderAt(fd, entries))
            return frame;
        const std::int64_t now = !measure ? 0 : options.clock ? options.clock() : NowNs();
        // A run removes files and links, never folders: a folder whose name
        // matches is only walked, like any other.
        for (const platform::WildcardMask& mask : masks) {
            for (const platform::DirEntry& entry : entries) {
                if (entry.isDir || !mask.Matches(entry.name))
                    continue;
                if (namesExcepted && conditions->NameExcepted(entry.name))
                    continue;
                if (!measure) {
                    files.Add(node, entry.name);
                    continue;
                }
                EntryFacts facts;
                // Gone since the listing, or a folder by now: nothing to remove.
                if (!MeasureAt(fd, entry.name, facts) || facts.isDir)
                    continue;
                if (conditions && conditions->JudgeFacts(facts, now) != Conditions::Verdict::Due)
                    continue;
                files.Add(node, entry.name, facts.size, facts.changedNs);
            }
        }
        for (platform::DirEntry& entry : entries)
            if (entry.isDir && !entry.name.startsWith('.') &&
                (exceptedFolders.empty() || !SubfolderExcepted(fd, entry.name, exceptedFolders)))
                frame.subfolders.push_back(std::move(entry.name));
        return frame;
    };

    files.Clear();
    cursor.Close();
    if (keepGoing && !keepGoing())
        return true;
    if (!cursor.Open(folder, files))
        return false;
    // A watched folder inside an exception folder: nothing below it goes.
    if (InExceptedFolder(cursor.Fd(), exceptedFolders))
        return true;
    // An explicit stack: a deep tree must not exhaust the call stack.
    std::vector<Frame> stack;
    stack.push_back(visit(0));
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.subfolders.size()) {
            stack.pop_back();
            continue;
        }
        const QByteArray name = std::move(top.subfolders[top.next++]);
        cursor.LeaveTo(stack.size() - 1);
        if (keepGoing && !keepGoing())
            break;
        const CollectedFiles::FolderIndex node = cursor.EnterNew(files, name);
        if (node != CollectedFiles::kNoFolder)
            stack.push_back(visit(node));
    }
    cursor.LeaveTo(0);
    return true;
}

} // namespace pgm::engine
