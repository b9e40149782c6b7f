#pragma once

#include <QByteArray>

#include <functional>
#include <vector>

namespace pgm::platform {

struct DirEntry
{
    QByteArray name;     // as the file system holds it, not necessarily UTF-8
    bool isDir = false;  // a real folder; a link to a folder is not one
    bool isLink = false; // a symbolic link, whatever it points to
};

// Lists one folder in the file system's enumeration order, without "." and
// "..". A subfolder's entry (noFollow) that turned into a link is refused.
// Returns false when the folder cannot be opened; entries read before a
// failure half-way stay in `entries`.
bool ListFolder(const QByteArray& path, std::vector<DirEntry>& entries, bool noFollow);

// The same for a folder that is open already, read from the descriptor's
// current place (the start for one opened just before) to the end, where
// it is left; `folderFd` stays open. Each entry is handed to `visit` as it
// is read: its name (valid only during the call; it lies in the read buffer
// and is followed by a NUL), whether it is a real folder and whether it is
// a symbolic link.
using EntryVisitor = std::function<void(const QByteArray& name, bool isDir, bool isLink)>;
bool ListFolderAt(int folderFd, const EntryVisitor& visit);

} // namespace pgm::platform
