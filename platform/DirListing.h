#pragma once

#include <QByteArray>

#include <functional>

namespace pgm::platform {

// Lists the folder open at `folderFd` in the file system's enumeration
// order, without "." and "..": from the descriptor's current place (the
// start for one opened just before) to the end, where it is left;
// `folderFd` stays open. Each entry is handed to `visit` as it is read: its
// name (valid only during the call; it lies in the read buffer and is
// followed by a NUL), whether it is a real folder and whether it is a
// symbolic link. False when nothing could be read; entries read before a
// failure half-way stay visited.
using EntryVisitor = std::function<void(const QByteArray& name, bool isDir, bool isLink)>;
bool ListFolderAt(int folderFd, const EntryVisitor& visit);

} // namespace pgm::platform
