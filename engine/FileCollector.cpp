#include "engine/FileCollector.h"

#include "engine/Filters.h"
#include "engine/WalkAhead.h"
#include "platform/DirListing.h"
#include "platform/Wildcard.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pgm::engine {
namespace {

bool IsExcepted(const platform::FolderId& id, const std::vector<platform::FolderId>& excepted)
{
    return std::find(excepted.begin(), excepted.end(), id) != excepted.end();
}

// A subfolder's identity from its name in the open parent, without entering
// it, following no link and mounting nothing: an exception folder, or one an
// earlier walk took in.
bool SubfolderLeftOut(int parentFd, const QByteArray& name,
                      const std::vector<platform::FolderId>& excepted,
                      const WalkedFolders* walkedBefore)
{
    struct stat st;
    if (fstatat(parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) != 0)
        return false; // it cannot be entered either
    const platform::FolderId id{st.st_dev, st.st_ino};
    return S_ISDIR(st.st_mode) &&
           (IsExcepted(id, excepted) || (walkedBefore && walkedBefore->contains(id)));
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
    // Read only during the walk, by the listing threads too.
    const WalkedFolders* walkedBefore =
        options.walkedBefore && !options.walkedBefore->empty() ? options.walkedBefore : nullptr;
    const bool lookAtSubfolders = !exceptedFolders.empty() || walkedBefore;

    std::vector<platform::WildcardMask> masks;
    masks.reserve(static_cast<std::size_t>(filters.size()));
    for (const QString& term : filters)
        masks.emplace_back(MaskForTerm(term));

    // One listing per folder serves every mask and the subfolder walk. Runs
    // on the listing threads too: it only reads what stays unchanged during
    // the walk, and it copies only the names it keeps.
    const auto lister = [&](int fd, WalkFolder& into) {
        std::vector<std::pair<std::size_t, QByteArray>> hits; // term, name
        platform::ListFolderAt(fd, [&](const QByteArray& name, bool isDir, bool) {
            if (isDir) {
                if (!name.startsWith('.') &&
                    (!lookAtSubfolders ||
                     !SubfolderLeftOut(fd, name, exceptedFolders, walkedBefore)))
                    into.subfolders.push_back(std::make_unique<WalkFolder>(
                        QByteArray(name.constData(), name.size()), &into));
                return;
            }
            // A run removes files and links, never folders: a folder whose
            // name matches is only walked, like any other.
            // Once, by its first term: a second removal of the same name
            // could only fail.
            for (std::size_t term = 0; term < masks.size(); ++term) {
                if (!masks[term].Matches(name))
                    continue;
                if (!namesExcepted || !conditions->NameExcepted(name))
                    hits.emplace_back(term, QByteArray(name.constData(), name.size()));
                break;
            }
        });
        if (masks.size() > 1)
            std::stable_sort(hits.begin(), hits.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
        into.matched.reserve(hits.size());
        for (auto& hit : hits) {
            if (measure) {
                EntryFacts facts;
                // Gone since the listing, or a folder by now: nothing to remove.
                if (!MeasureAt(fd, hit.second, facts) || facts.isDir)
                    continue;
                into.facts.push_back(facts);
            }
            into.matched.push_back(std::move(hit.second));
        }
    };
    // A listed folder's matches into the table, judged by the clock now.
    const auto take = [&](WalkFolder& from, CollectedFiles::FolderIndex node) {
        const std::int64_t now = !measure || from.matched.empty() ? 0
                                 : options.clock                  ? options.clock()
                                                                  : NowNs();
        for (std::size_t i = 0; i < from.matched.size(); ++i) {
            if (!measure) {
                files.Add(node, from.matched[i]);
                continue;
            }
            const EntryFacts& facts = from.facts[i];
            if (conditions && conditions->JudgeFacts(facts, now) != Conditions::Verdict::Due)
                continue;
            files.Add(node, from.matched[i], facts.size, facts.changedNs);
        }
        from.matched = {};
        from.facts = {};
    };

    files.Clear();
    cursor.Close();
    if (keepGoing && !keepGoing())
        return true;
    if (!cursor.Open(folder, files))
        return false;
    // Taken in whole by an earlier walk of the run.
    if (walkedBefore && walkedBefore->contains(files.Id(0)))
        return true;
    // A watched folder inside an exception folder: nothing below it goes.
    if (InExceptedFolder(cursor.Fd(), exceptedFolders))
        return true;

    auto root = std::make_unique<WalkFolder>(QByteArray(), nullptr);
    std::optional<WalkAhead> ahead;
    ahead.emplace(options.listingThreads < 0 ? DefaultListingThreads() : options.listingThreads,
                  lister);
    ahead->ListRoot(cursor.Fd(), *root);
    take(*root, 0);
    // An explicit stack: a deep tree must not exhaust the call stack.
    struct Frame
    {
        WalkFolder* folder;
        CollectedFiles::FolderIndex node;
        std::size_t next = 0;
    };
    std::vector<Frame> stack{{root.get(), 0}};
    // A deferred folder is opened from its parent reached through the cursor.
    CollectedFiles::FolderIndex parent = 0;
    const std::function<int()> parentFd = [&] {
        return cursor.Follow(files, parent);
    };
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.folder->subfolders.size()) {
            // Its whole subtree is taken: nothing refers to it any more.
            top.folder->subfolders.clear();
            stack.pop_back();
            continue;
        }
        WalkFolder& sub = *top.folder->subfolders[top.next++];
        parent = top.node;
        if (keepGoing && !keepGoing())
            break;
        ahead->Obtain(sub, parentFd);
        if (!sub.opened)
            continue;
        const CollectedFiles::FolderIndex node = files.AddFolder(parent, sub.name, sub.id);
        take(sub, node);
        stack.push_back({&sub, node});
    }
    ahead.reset(); // its threads are done before the folders go
    FreeWalkTree(std::move(root));
    cursor.LeaveTo(0);
    return true;
}

} // namespace pgm::engine
