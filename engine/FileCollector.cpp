#include "engine/FileCollector.h"

#include "engine/Filters.h"
#include "platform/DirListing.h"
#include "platform/Wildcard.h"

#include <vector>

namespace pgm::engine {
namespace {

struct Frame
{
    std::vector<QByteArray> subfolders; // names
    std::size_t next = 0;
};

} // namespace

bool GetAllFiles(const QByteArray& folder, CollectedFiles& files, const QStringList& filters,
                 FolderCursor& cursor, const std::function<bool()>& keepGoing)
{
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
        // A run removes files and links, never folders: a folder whose name
        // matches is only walked, like any other.
        for (const platform::WildcardMask& mask : masks)
            for (const platform::DirEntry& entry : entries)
                if (!entry.isDir && mask.Matches(entry.name))
                    files.Add(node, entry.name);
        for (platform::DirEntry& entry : entries)
            if (entry.isDir && !entry.name.startsWith('.'))
                frame.subfolders.push_back(std::move(entry.name));
        return frame;
    };

    files.Clear();
    cursor.Close();
    if (keepGoing && !keepGoing())
        return true;
    if (!cursor.Open(folder, files))
        return false;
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
