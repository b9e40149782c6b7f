#include "platform/FreedesktopTrash.h"

#include "platform/Mounts.h"
#include "platform/PercentCodec.h"
#include "platform/TextFile.h"

#include <QHash>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace pgm::platform {
namespace {

constexpr char kInfoSuffix[] = ".trashinfo";
constexpr qsizetype kInfoSuffixSize = sizeof kInfoSuffix - 1;
// Enough for any real clash; a bound so that a broken info folder ends.
constexpr int kMaxNumber = 1 << 20;

FreedesktopTrash::Hook g_beforeMove = nullptr;
void* g_beforeMoveData = nullptr;

QByteArray Joined(const QByteArray& folder, const QByteArray& name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

QByteArray WithoutTrailingSlashes(QByteArray path)
{
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

// $XDG_DATA_HOME, or ~/.local/share; a relative setting is ignored, as the
// base directory rules say.
QByteArray DataHome()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/')
        return WithoutTrailingSlashes(xdg);
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return Joined(WithoutTrailingSlashes(home), ".local/share");
    return {};
}

// The device a folder at `path` is or would be made on: that of the nearest
// part of the path that exists.
bool DeviceOfNearest(QByteArray path, dev_t& device)
{
    struct stat st;
    while (!path.isEmpty()) {
        if (stat(path.constData(), &st) == 0) {
            device = st.st_dev;
            return true;
        }
        if (errno != ENOENT && errno != ENOTDIR)
            return false;
        const qsizetype slash = path.lastIndexOf('/');
        path = slash > 0 ? path.left(slash) : (slash == 0 && path != "/" ? "/" : QByteArray());
    }
    return false;
}

void MakeFolders(const QByteArray& path)
{
    for (qsizetype at = path.indexOf('/', 1); at > 0; at = path.indexOf('/', at + 1))
        mkdir(path.left(at).constData(), 0700);
    mkdir(path.constData(), 0700);
}

QString FolderReason(const QByteArray& path, int err)
{
    if (err == EROFS)
        return SystemReason(EROFS);
    return PathText(path) + QStringLiteral(": ") + SystemReason(err);
}

// Opens folder `name` of `parentFd`, making it (0700) when it is missing. It
// must be a real folder, not a link, and ours: a trash folder someone else
// owns could be read or emptied by them.
int OpenOwnFolder(int parentFd, const char* name, const QByteArray& shown, QString& why)
{
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = openat(parentFd, name, flags);
    if (fd < 0 && errno == ENOENT) {
        if (mkdirat(parentFd, name, 0700) != 0 && errno != EEXIST) {
            why = FolderReason(shown, errno);
            return -1;
        }
        fd = openat(parentFd, name, flags);
    }
    if (fd < 0) {
        const int err = errno;
        why = err == ELOOP || err == ENOTDIR
                  ? PathText(shown) + QStringLiteral(" is not a folder but a link or a file")
                  : FolderReason(shown, err);
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid()) {
        close(fd);
        why = PathText(shown) + QStringLiteral(" belongs to another user");
        return -1;
    }
    return fd;
}

QByteArray DeletionDate()
{
    const std::time_t now = std::time(nullptr);
    struct tm local;
    char text[32] = {};
    if (!localtime_r(&now, &local) ||
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local) == 0)
        return "1970-01-01T00:00:00";
    return text;
}

bool IsParentOf(const QByteArray& folder, const QByteArray& path)
{
    if (folder == "/")
        return path.startsWith('/');
    return path.startsWith(folder) && path.size() > folder.size() && path[folder.size()] == '/';
}

} // namespace

struct FreedesktopTrash::Can
{
    QByteArray dir;    // the trash folder
    QByteArray topdir; // the mount point; empty for the home trash
    dev_t dev = 0;
    ino_t ino = 0;
    int trashFd = -1;
    int filesFd = -1;
    int infoFd = -1;
    ino_t filesIno = 0;
    ino_t infoIno = 0;
    bool noReplace = true; // the file system knows RENAME_NOREPLACE
    // The next number to try for a name that clashed: a folder full of
    // same-named entries costs one probe each, not one per earlier entry.
    QHash<QByteArray, int> nextNumber;

    ~Can()
    {
        for (int fd : {trashFd, filesFd, infoFd})
            if (fd >= 0)
                close(fd);
    }

    bool Home() const { return topdir.isEmpty(); }

    // Still the folders we opened, reached by their names: a trash that was
    // emptied by removing it, or moved away, is made again.
    bool StillValid() const
    {
        struct stat st;
        if (lstat(dir.constData(), &st) != 0 || st.st_dev != dev || st.st_ino != ino)
            return false;
        if (fstatat(trashFd, "files", &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_dev != dev ||
            st.st_ino != filesIno)
            return false;
        return fstatat(trashFd, "info", &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == dev &&
               st.st_ino == infoIno;
    }

    // Opens files/ and info/ below the open trash folder `fd` (taken over).
    bool Finish(int fd, QString& why)
    {
        trashFd = fd;
        struct stat st;
        if (fstat(trashFd, &st) != 0) {
            why = FolderReason(dir, errno);
            return false;
        }
        dev = st.st_dev;
        ino = st.st_ino;
        filesFd = OpenOwnFolder(trashFd, "files", Joined(dir, "files"), why);
        if (filesFd < 0)
            return false;
        infoFd = OpenOwnFolder(trashFd, "info", Joined(dir, "info"), why);
        if (infoFd < 0)
            return false;
        if (fstat(filesFd, &st) != 0 || st.st_dev != dev) {
            why = PathText(Joined(dir, "files")) + QStringLiteral(" is on another file system");
            return false;
        }
        filesIno = st.st_ino;
        if (fstat(infoFd, &st) != 0 || st.st_dev != dev) {
            why = PathText(Joined(dir, "info")) + QStringLiteral(" is on another file system");
            return false;
        }
        infoIno = st.st_ino;
        return true;
    }
};

FreedesktopTrash::FreedesktopTrash() = default;
FreedesktopTrash::~FreedesktopTrash() = default;

FreedesktopTrash& FreedesktopTrash::Shared()
{
    static FreedesktopTrash trash;
    return trash;
}

void FreedesktopTrash::SetBeforeMoveHook(Hook hook, void* data)
{
    g_beforeMove = hook;
    g_beforeMoveData = data;
}

QByteArray FreedesktopTrash::EncodePath(const QByteArray& path)
{
    return PercentEncode(path, PercentKeep::UriPath);
}

QByteArray FreedesktopTrash::HomeTrashFolder()
{
    const QByteArray dataHome = DataHome();
    return dataHome.isEmpty() ? QByteArray() : Joined(dataHome, "Trash");
}

QByteArray FreedesktopTrash::TrashName(const QByteArray& name, int number)
{
    if (number <= 1)
        return name;
    const QByteArray suffix = '.' + QByteArray::number(number);
    qsizetype cut = std::min(name.size(), NAME_MAX - kInfoSuffixSize - suffix.size());
    if (cut < name.size()) {
        // Never end inside a UTF-8 sequence: its lead byte goes too.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
    }
    return name.left(cut) + suffix;
}

FreedesktopTrash::Can* FreedesktopTrash::Cached(bool home, const QByteArray& trashDir, dev_t device)
{
    for (auto it = cans_.begin(); it != cans_.end(); ++it) {
        Can& can = **it;
        if (can.Home() != home || (home ? can.dir != trashDir : can.dev != device))
            continue;
        if (can.StillValid())
            return &can;
        cans_.erase(it);
        return nullptr;
    }
    return nullptr;
}

FreedesktopTrash::Can* FreedesktopTrash::OpenHome(const QByteArray& trashDir, QString& why)
{
    const qsizetype slash = trashDir.lastIndexOf('/');
    const QByteArray dataHome = slash > 0 ? trashDir.left(slash) : QByteArray("/");
    MakeFolders(dataHome);
    // The data folder is the user's choice and may be a link.
    const int dataFd = open(dataHome.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dataFd < 0) {
        why = FolderReason(dataHome, errno);
        return nullptr;
    }
    const int fd = OpenOwnFolder(dataFd, "Trash", trashDir, why);
    close(dataFd);
    if (fd < 0)
        return nullptr;
    auto can = std::make_unique<Can>();
    can->dir = trashDir;
    if (!can->Finish(fd, why))
        return nullptr;
    cans_.push_back(std::move(can));
    return cans_.back().get();
}

FreedesktopTrash::Can* FreedesktopTrash::OpenTopdir(dev_t device, const QByteArray& path,
                                                    QString& why)
{
    MountEntry mount;
    if (!FindMount(device, path, mount)) {
        why = QStringLiteral("The file system of %1 is not in the mount table").arg(PathText(path));
        return nullptr;
    }
    if (IsSystemInternalMount(mount)) {
        why = QStringLiteral("Trashing on system internal mounts is not supported");
        return nullptr;
    }
    const QByteArray& topdir = mount.mountPoint;
    const int topFd = open(topdir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat top;
    struct stat up;
    // The mount point must be the top of that file system: a link put in the
    // way of its path would lead to a folder inside it.
    if (topFd < 0 || fstat(topFd, &top) != 0 || top.st_dev != device ||
        fstatat(topFd, "..", &up, 0) != 0 || (up.st_dev == device && up.st_ino != top.st_ino)) {
        why = PathText(topdir) + QStringLiteral(" is not the top of that file system");
        if (topFd >= 0)
            close(topFd);
        return nullptr;
    }
    const QByteArray uid = QByteArray::number(static_cast<qulonglong>(geteuid()));
    auto can = std::make_unique<Can>();
    can->topdir = topdir;
    int fd = -1;
    // An administrator's shared .Trash is used only as a real, sticky folder;
    // anything else there falls back to the user's own .Trash-<uid>.
    const int sharedFd = openat(topFd, ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sharedFd >= 0) {
        struct stat shared;
        if (fstat(sharedFd, &shared) == 0 && (shared.st_mode & S_ISVTX)) {
            QString ignored;
            can->dir = Joined(Joined(topdir, ".Trash"), uid);
            fd = OpenOwnFolder(sharedFd, uid.constData(), can->dir, ignored);
        }
        close(sharedFd);
    }
    if (fd < 0) {
        const QByteArray own = ".Trash-" + uid;
        can->dir = Joined(topdir, own);
        fd = OpenOwnFolder(topFd, own.constData(), can->dir, why);
    }
    close(topFd);
    if (fd < 0 || !can->Finish(fd, why))
        return nullptr;
    cans_.push_back(std::move(can));
    return cans_.back().get();
}

FreedesktopTrash::Can* FreedesktopTrash::CanFor(int folderFd, dev_t device, const QByteArray& path,
                                                QString& why)
{
    struct statvfs vfs;
    if (fstatvfs(folderFd, &vfs) == 0 && (vfs.f_flag & ST_RDONLY)) {
        why = SystemReason(EROFS);
        return nullptr;
    }
    const QByteArray dataHome = DataHome();
    if (!dataHome.isEmpty()) {
        const QByteArray trashDir = Joined(dataHome, "Trash");
        Can* home = Cached(true, trashDir, device);
        dev_t homeDevice = home ? home->dev : 0;
        if ((home || DeviceOfNearest(trashDir, homeDevice)) && homeDevice == device)
            return home ? home : OpenHome(trashDir, why);
    }
    // Never a copy into the home trash: the trash is a rename or nothing.
    if (Can* top = Cached(false, {}, device))
        return top;
    return OpenTopdir(device, path, why);
}

TrashResult FreedesktopTrash::Move(int folderFd, const QByteArray& name, const QByteArray& path)
{
    TrashResult outcome;
    if (name.isEmpty() || name.contains('/') || name.contains('\0') || name == "." ||
        name == "..") {
        outcome.result = Result::Failure(SystemReason(ENOENT));
        return outcome;
    }
    struct stat folder;
    if (fstat(folderFd, &folder) != 0) {
        outcome.result = Result::Failure(SystemReason(errno));
        return outcome;
    }
    outcome.device = static_cast<std::uint64_t>(folder.st_dev);
    if (name.size() + kInfoSuffixSize > NAME_MAX) {
        outcome.result = Result::Failure(SystemReason(ENAMETOOLONG));
        return outcome;
    }
    QString why;
    Can* can = CanFor(folderFd, folder.st_dev, path, why);
    if (!can) {
        outcome.trashRefused = true;
        outcome.result = Result::Failure(why);
        return outcome;
    }

    QByteArray original = path;
    if (!can->Home() && IsParentOf(can->topdir, path))
        original = path.mid(can->topdir == "/" ? 1 : can->topdir.size() + 1);
    const QByteArray info =
        "[Trash Info]\nPath=" + EncodePath(original) + "\nDeletionDate=" + DeletionDate() + '\n';

    int number = 1;
    for (int tries = 0; tries < kMaxNumber; ++tries) {
        const QByteArray trashName = TrashName(name, number);
        const QByteArray infoName = trashName + kInfoSuffix;
        const int infoFd = openat(can->infoFd, infoName.constData(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (infoFd < 0 && errno == EEXIST) {
            number = number == 1 ? std::max(2, can->nextNumber.value(name, 2)) : number + 1;
            continue;
        }
        bool written = infoFd >= 0 && WriteAll(infoFd, info);
        int err = errno;
        if (infoFd >= 0 && close(infoFd) != 0 && written) {
            written = false;
            err = errno;
        }
        if (!written) {
            // The trash cannot take the entry's record (full, read-only, no
            // permission): nothing may move without it.
            if (infoFd >= 0)
                unlinkat(can->infoFd, infoName.constData(), 0);
            outcome.trashRefused = true;
            outcome.result = Result::Failure(FolderReason(Joined(can->dir, "info"), err));
            return outcome;
        }
        if (g_beforeMove)
            g_beforeMove(g_beforeMoveData);

        int moved = -1;
        bool plain = !can->noReplace;
        if (can->noReplace) {
            moved = renameat2(folderFd, name.constData(), can->filesFd, trashName.constData(),
                              RENAME_NOREPLACE);
            // EINVAL: the file system may not know the flag (or the rename
            // is impossible, which the plain one says again).
            plain = moved != 0 && errno == EINVAL;
        }
        if (plain) {
            // Without the flag a rename would replace an earlier entry whose
            // record was lost; look first.
            struct stat st;
            if (fstatat(can->filesFd, trashName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                errno = EEXIST;
                moved = -1;
            } else {
                moved = renameat(folderFd, name.constData(), can->filesFd, trashName.constData());
                if (moved == 0)
                    can->noReplace = false;
            }
        }
        if (moved == 0) {
            if (number > 1)
                can->nextNumber.insert(name, number + 1);
            outcome.trashFolder = can->dir;
            outcome.trashName = trashName;
            return outcome;
        }
        err = errno;
        unlinkat(can->infoFd, infoName.constData(), 0);
        if (err == EEXIST || err == ENOTEMPTY) {
            number = number == 1 ? std::max(2, can->nextNumber.value(name, 2)) : number + 1;
            continue;
        }
        // A rename across mounts or onto a read-only one: this trash cannot
        // take entries from there at all.
        outcome.trashRefused = err == EXDEV || err == EROFS;
        outcome.result = Result::Failure(SystemReason(err));
        return outcome;
    }
    outcome.result = Result::Failure(SystemReason(EEXIST));
    return outcome;
}

} // namespace pgm::platform
