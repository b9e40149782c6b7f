#include "engine/FileCollector.h"

#include "engine/Filters.h"
#include "platform/DirListing.h"
#include "platform/Wildcard.h"

namespace pgm::engine {
namespace {

struct Frame
{
    std::vector<QByteArray> subfolders; // full paths, each ending in '/'
    std::size_t next = 0;
};

} // namespace

void GetAllFiles(const QByteArray& folder, std::vector<QByteArray>& files,
                 const QStringList& filters, const std::function<void()>& processEvents)
{
    std::vector<platform::WildcardMask> masks;
    masks.reserve(static_cast<std::size_t>(filters.size()));
    for (const QString& term : filters)
        masks.emplace_back(MaskForTerm(term));

    std::vector<platform::DirEntry> entries;
    // One listing per folder serves every mask and the subfolder walk.
    auto visit = [&](QByteArray path, bool noFollow) {
        if (processEvents)
            processEvents();
        if (!path.endsWith('/'))
            path += '/';
        entries.clear();
        Frame frame;
        if (!platform::ListFolder(path, entries, noFollow))
            return frame;
        for (const platform::WildcardMask& mask : masks)
            for (const platform::DirEntry& entry : entries)
                if (mask.Matches(entry.name))
                    files.push_back(path + entry.name);
        for (const platform::DirEntry& entry : entries)
            if (entry.isDir && !entry.name.startsWith('.'))
                frame.subfolders.push_back(path + entry.name + '/');
        return frame;
    };

    // An explicit stack: a deep tree must not exhaust the call stack.
    std::vector<Frame> stack;
    stack.push_back(visit(folder, false));
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.subfolders.size()) {
            stack.pop_back();
            continue;
        }
        QByteArray sub = std::move(top.subfolders[top.next++]);
        stack.push_back(visit(std::move(sub), true));
    }
}

} // namespace pgm::engine
