#pragma once

#include "platform/Result.h"

#include <QByteArray>

#include <cstdint>

namespace pgm::platform {

// Deletes `name` in the open folder `folderFd`. A folder is refused, and so
// is a file that has no write permission bit at all: that is the read-only
// mark, which direct deletion respects for every user, root included. A
// symbolic link is removed as the link. `size`, when given, gets what
// SizeAt would report for the entry just before it went (0 on failure); it
// comes from the same lstat as the checks, so a run pays one per file.
Result DeleteAt(int folderFd, const QByteArray& name, std::int64_t* size = nullptr);

// Outcome of a move into the trash.
struct TrashResult
{
    Result result;
    // The trash itself refused (no trash can be made on that file system,
    // a read-only mount, ...), not the file: it was there and its folder
    // was the one expected.
    bool trashRefused = false;
    // The device of the folder that holds the entry (0 when unknown).
    std::uint64_t device = 0;
    // Where the entry went, on success: the trash folder (holding files/ and
    // info/) and the entry's name in its files/ folder, for an undo.
    QByteArray trashFolder;
    QByteArray trashName;
    explicit operator bool() const { return result.ok; }
};

// Moves `name` of the open folder `folderFd` (a file, or a link as the link;
// a folder is refused) into the user's trash, renaming it from `folderFd`
// itself, so no path is resolved between the caller's checks and the move.
// `path` is only what the trash records as the entry's origin; it is checked
// to lead to `folderFd`'s folder so that record is true, and the move is
// refused otherwise. Where the trash cannot take it, this fails; it never
// falls back to deleting.
TrashResult MoveToTrashAt(int folderFd, const QByteArray& name, const QByteArray& path);

// Size in bytes as lstat reports it, without opening anything; 0 for a
// folder, a link target is not looked at; 0 on any failure.
std::int64_t SizeAt(int folderFd, const QByteArray& name);
std::int64_t PathSize(const QByteArray& path);

// True when `path` names a folder (a link to a folder counts: the user chose
// that path).
bool IsExistingFolder(const QByteArray& path);

// Text of a path for logging and display only; bytes that are not valid
// UTF-8 show as replacement characters.
QString PathText(const QByteArray& path);

// The bytes of a path that the user entered as text.
QByteArray PathBytes(const QString& text);

} // namespace pgm::platform
