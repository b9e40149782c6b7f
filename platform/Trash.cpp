#include "platform/FileOps.h"
#include "platform/PathHandle.h"

#include <cerrno>
#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pgm::platform {
namespace {

struct GioOutcome
{
    Result result;
    bool notFound = false;
};

// GIO's trash writes the info file before the move, trashes a link as the
// link, checks the owner of a volume's trash folder, creates the user's trash
// folders on a fresh account and fails cleanly on over-long names.
GioOutcome GioTrash(const QByteArray& path)
{
    GFile* file = g_file_new_for_path(path.constData());
    GError* error = nullptr;
    const gboolean ok = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (ok)
        return {};
    GioOutcome outcome;
    outcome.result = Result::Failure(error ? QString::fromUtf8(error->message)
                                           : QStringLiteral("unknown error"));
    outcome.notFound = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND);
    if (error)
        g_error_free(error);
    return outcome;
}

// The folder a path leads to now, following every link as the trash will.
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

} // namespace

Result MoveToTrash(const QByteArray& path)
{
    if (path.isEmpty() || path.contains('\0'))
        return Result::Failure(SystemReason(ENOENT));
    return GioTrash(path).result;
}

TrashResult MoveToTrashAt(int folderFd, const QByteArray& name, const QByteArray& path)
{
    TrashResult outcome;
    struct stat st;
    if (name.isEmpty() || name.contains('/') || name.contains('\0') || name == "." ||
        name == ".." || path.contains('\0') || !path.endsWith('/' + name)) {
        outcome.result = Result::Failure(SystemReason(ENOENT));
        return outcome;
    }
    if (fstatat(folderFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        outcome.result = Result::Failure(SystemReason(errno));
        return outcome;
    }
    QByteArray folderPath = path.left(path.size() - name.size() - 1);
    if (folderPath.isEmpty())
        folderPath = "/";
    // The path is resolved again by name inside the trash call; it must lead
    // to the folder that was reached safely, or a link put in its way would
    // send another folder's file to the trash.
    struct stat folder;
    if (fstat(folderFd, &folder) != 0 || !SameFolderByPath(folderPath, folder)) {
        outcome.result = Result::Failure(SystemReason(ESTALE));
        return outcome;
    }
    outcome.device = static_cast<std::uint64_t>(folder.st_dev);
    const GioOutcome gio = GioTrash(path);
    outcome.result = gio.result;
    outcome.trashRefused = !gio.result.ok && !gio.notFound;
    return outcome;
}

} // namespace pgm::platform
