#pragma once

#include "engine/CollectedFiles.h"

#include <QByteArray>
#include <QStringList>

#include <functional>

namespace pgm::engine {

// Collects every entry under `folder` (the folder and all of its subfolders)
// that the mask of one of `filters` matches, replacing what `files` held.
// Folders are never collected, whatever their name: they are walked.
// Order: depth-first, a folder before its subfolders; within a folder grouped
// by term in the order of `filters`, each group in listing order. Subfolders
// whose name begins with a dot are not entered, nor are links to folders;
// "." and ".." are never collected. A folder that cannot be read adds
// nothing. The watched folder is entered even when it is a link (the user
// chose it); every subfolder is entered through its parent without following
// a link, and `cursor` is left open on the watched folder for the removal.
// `keepGoing` runs once per folder entered, before it is entered; when it
// returns false, the walk ends there. Returns false when the watched folder
// cannot be opened.
bool GetAllFiles(const QByteArray& folder, CollectedFiles& files, const QStringList& filters,
                 FolderCursor& cursor, const std::function<bool()>& keepGoing = {});

} // namespace pgm::engine
