/*
 * Takes an exclusive, non-blocking flock on a folder's own descriptor for both lock kinds. The
 * only difference between them is whether a missing folder counts as free.
 */
#include "updater/FolderLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace pgm::updater {

namespace {

// An flock on the folder's own descriptor: no lock file that could be
// planted, removed or left behind.
Outcome LockFolder(Fd& fd, const std::string& folder, bool missingIsFree, bool& busy)
{
    busy = false;
    fd.Reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // When the folder is missing and that counts as free, fd stays invalid and busy stays false,
    // so Release has nothing to drop.
    if (!fd.Valid())
        return missingIsFree && errno == ENOENT ? Outcome::Success()
                                                : SystemFailure("cannot open the folder ", folder);
    // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK. That case is reported
    // through `busy` with a successful outcome, and an interrupted call is retried.
    while (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        busy = errno == EWOULDBLOCK;
        fd.Reset();
        return busy ? Outcome::Success() : SystemFailure("cannot lock the folder ", folder);
    }
    return {};
}

} // namespace

Outcome ProgramFolderLock::Take(const std::string& programFolder, bool& busy)
{
    return LockFolder(fd_, programFolder, false, busy);
}

Outcome TempFolderLock::Take(const std::string& tempFolder, bool& busy)
{
    return LockFolder(fd_, tempFolder, true, busy);
}

} // namespace pgm::updater
