#pragma once

#include "updater/Outcome.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace pgm::updater {

using PathParts = std::vector<std::string>;

// Splits an absolute '/'-separated path into its names. Empty and "." parts
// are dropped; a ".." part, a NUL byte or a relative path are refused, so the
// parts say lexically where the path lies.
bool SplitAbsolute(const std::string& path, PathParts& parts, std::string& error);

std::string JoinParts(const PathParts& parts);

// True when `parts` lies strictly below `root`.
bool IsBelow(const PathParts& parts, const PathParts& root);

// A folder opened during an install, shared by every file in it.
struct Folder
{
    Fd fd;
    std::string path;
};

// Opens folders below root folders without following any link on the way,
// and creates the missing ones when asked. The folders it created are kept in
// creation order, so a failed install can remove them again.
class FolderWalker
{
public:
    // `rootPath` is opened as given (it is where the program lives, or its own
    // temp folder); the names below it are checked.
    Outcome OpenRoot(const std::string& rootPath, std::shared_ptr<Folder>& root);
    // Takes a root folder that the caller opened and checked.
    std::shared_ptr<Folder> Adopt(Fd fd, const std::string& rootPath)
    {
        return Share(std::move(fd), rootPath);
    }

    // Opens root + names[0 .. count).
    Outcome Open(const std::shared_ptr<Folder>& root, const PathParts& names, std::size_t count,
                 bool create, std::shared_ptr<Folder>& folder);

    // Opens root + names[0 .. count) as far as those folders exist; `reached`
    // says how many were opened, and `folder` is the last of them. A missing
    // folder ends the walk without error; a link or a file on the way fails.
    Outcome Reach(const std::shared_ptr<Folder>& root, const PathParts& names, std::size_t count,
                  std::shared_ptr<Folder>& folder, std::size_t& reached);

    // Removes the folders this walker created, newest first, as far as they
    // are empty; returns false when one could not be removed.
    bool RemoveCreated();

private:
    struct Created
    {
        std::shared_ptr<Folder> parent;
        std::string name;
    };

    std::shared_ptr<Folder> Share(Fd fd, std::string path);
    Outcome Step(const std::shared_ptr<Folder>& current, const std::string& name, bool create,
                 std::shared_ptr<Folder>& next, bool& missing);

    std::vector<Created> created_;
    // One open descriptor per folder (device and inode), however many files
    // go there: a long list of files must not run out of descriptors.
    std::vector<std::pair<std::pair<unsigned long, unsigned long>, std::weak_ptr<Folder>>> open_;
};

} // namespace pgm::updater
