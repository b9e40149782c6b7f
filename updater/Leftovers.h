#pragma once

#include <cstddef>
#include <functional>
#include <set>
#include <string>

namespace pgm::updater {

// How far a search for leftovers goes: the program folder is depth 0.
inline constexpr std::size_t MaxLeftoverDepth = 8;
inline constexpr std::size_t MaxLeftoverEntries = 10000;

// Removes every regular file named as an install's temporary or backup file
// (IsUpdateName) in the folder `folderFd` (at `folderPath`) and its
// subfolders, except the paths in `keep`. It never follows a link and stays
// on the folder's file system; it looks at most MaxLeftoverDepth folders deep
// and at MaxLeftoverEntries entries in all. `removed` is called after each
// removal; returns how many files were removed.
std::size_t RemoveLeftovers(int folderFd, const std::string& folderPath,
                            const std::set<std::string>& keep,
                            const std::function<void()>& removed = {});

} // namespace pgm::updater
