#pragma once

#include "platform/Result.h"

#include <QByteArray>

#include <cstdint>

namespace pgm::platform {

// Deletes one path directly. A folder is refused, and so is a file that has
// no write permission bit at all: that is the read-only mark, which direct
// deletion respects for every user, root included. A symbolic link is
// removed as the link.
Result DeletePath(const QByteArray& path);

// Moves one path (a file, a link as the link, or a whole folder) into the
// user's trash. Where the trash cannot take it, this fails; it never falls
// back to deleting.
Result MoveToTrash(const QByteArray& path);

// Size in bytes as lstat reports it, without opening anything; 0 for a
// folder, a link target is not looked at; 0 on any failure.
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
