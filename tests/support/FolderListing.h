#pragma once

#include "platform/DirListing.h"
#include "platform/PathHandle.h"

#include <QByteArray>

#include <unistd.h>
#include <vector>

namespace pgm::test {

struct ListedEntry
{
    QByteArray name;
    bool isDir = false;  // a real folder; a link to a folder is not one
    bool isLink = false; // a symbolic link, whatever it points to
};

// Every entry of the open folder `folderFd` as ListFolderAt hands it over,
// copied out of its read buffer.
inline bool ListFolderEntriesAt(int folderFd, std::vector<ListedEntry>& entries)
{
    return platform::ListFolderAt(folderFd, [&](const QByteArray& name, bool isDir, bool isLink) {
        entries.push_back({QByteArray(name.constData(), name.size()), isDir, isLink});
    });
}

// Every entry of the folder `path` as the program lists one (a link at the
// path itself is refused with `noFollow`): for tests that work out what a
// walk must find. False when the folder cannot be opened or read. Header
// only, for the tests that link the platform library.
inline bool ListFolderEntries(const QByteArray& path, std::vector<ListedEntry>& entries,
                              bool noFollow)
{
    const int fd = platform::OpenFolderFd(path, noFollow);
    if (fd < 0)
        return false;
    const bool ok = ListFolderEntriesAt(fd, entries);
    close(fd);
    return ok;
}

} // namespace pgm::test
