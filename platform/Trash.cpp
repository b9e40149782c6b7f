#include "platform/FileOps.h"
#include "platform/FreedesktopTrash.h"
#include "platform/PathHandle.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pgm::platform {
namespace {

// The folder a path leads to now, following every link.
bool SameFolderByPath(const QByteArray& folderPath, const struct stat& expected)
{
    const int fd = OpenFolderFd(folderPath, false);
    if (fd < 0)
        return false;
    struct stat seen;
    const bool same =
        fstat(fd, &seen) == 0 && seen.st_dev == expected.st_dev && seen.st_ino == expected.st_ino;
    close(fd);
    return same;
}

bool ValidName(const QByteArray& name)
{
    return !name.isEmpty() && !name.contains('/') && !name.contains('\0') && name != "." &&
           name != "..";
}

} // namespace

TrashResult MoveToTrashAt(int folderFd, const QByteArray& name, const QByteArray& path)
{
    TrashResult outcome;
    struct stat st;
    if (!ValidName(name) || path.contains('\0') || !path.endsWith('/' + name)) {
        outcome.result = Result::Failure(SystemReason(ENOENT));
        return outcome;
    }
    if (fstatat(folderFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        outcome.result = Result::Failure(SystemReason(errno));
        return outcome;
    }
    // A run removes files, never a folder with whatever it holds, also when
    // a file was replaced by a folder since it was collected.
    if (S_ISDIR(st.st_mode)) {
        outcome.result = Result::Failure(SystemReason(EISDIR));
        return outcome;
    }
    QByteArray folderPath = path.left(path.size() - name.size() - 1);
    if (folderPath.isEmpty())
        folderPath = "/";
    // The entry moves from the descriptor, whatever the path says by then;
    // the path is what the trash records as its origin, so it must lead to
    // that folder now, or a restore would put the entry somewhere else.
    struct stat folder;
    if (fstat(folderFd, &folder) != 0 || !SameFolderByPath(folderPath, folder)) {
        outcome.result = Result::Failure(SystemReason(ESTALE));
        outcome.device = static_cast<std::uint64_t>(folder.st_dev);
        return outcome;
    }
    return FreedesktopTrash::Shared().Move(folderFd, name, path);
}

} // namespace pgm::platform
