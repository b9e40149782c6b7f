#pragma once

#include <QByteArray>
#include <QStringList>

#include <functional>
#include <vector>

namespace pgm::engine {

// Collects the full path of every entry under `folder` (the folder and all
// of its subfolders) that the mask of one of `filters` matches. Order:
// depth-first, a folder before its subfolders; within a folder grouped by
// term in the order of `filters`, each group in listing order. Subfolders
// whose name begins with a dot are not entered, nor are links to folders;
// "." and ".." are never collected. A folder that cannot be read adds
// nothing. `processEvents` runs once per folder entered.
void GetAllFiles(const QByteArray& folder, std::vector<QByteArray>& files,
                 const QStringList& filters, const std::function<void()>& processEvents = {});

} // namespace pgm::engine
