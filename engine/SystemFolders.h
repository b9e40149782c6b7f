#pragma once

#include <QByteArray>
#include <QString>

namespace pgm::engine {

// A folder that no run may watch unless the user says so explicitly: the
// root of the file system, or a folder that holds the home folder `home`
// (at any depth). A filter such as "*.*" there would remove files of the
// whole system or of every account. Both paths are compared as the system
// resolves them, so links, "..", "." and repeated slashes change nothing.
// A folder that does not exist is none.
bool IsSystemFolder(const QByteArray& folder, const QByteArray& home);

// The same for the account that runs the program ($HOME).
bool IsSystemFolder(const QByteArray& folder);

// The window's notice for such a folder: why it is not watched.
QString SystemFolderText(const QString& folder);

} // namespace pgm::engine
