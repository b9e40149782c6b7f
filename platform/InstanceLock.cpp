#include "platform/InstanceLock.h"

#include "platform/TextFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pgm::platform {
namespace {

// A folder the user may keep sockets in: a real folder (not a link), owned
// by the user, with no access for group or others.
Result CheckPrivateFolder(const QString& path)
{
    struct stat info = {};
    if (lstat(QFile::encodeName(path).constData(), &info) != 0)
        return Result::Failure(path + QStringLiteral(": ") + SystemReason(errno));
    if (!S_ISDIR(info.st_mode))
        return Result::Failure(path + QStringLiteral(": kein Verzeichnis"));
    if (info.st_uid != geteuid())
        return Result::Failure(path + QStringLiteral(": gehört einem anderen Benutzer"));
    if ((info.st_mode & 077) != 0)
        return Result::Failure(path + QStringLiteral(": auch für andere Benutzer zugänglich"));
    return Result::Success();
}

} // namespace

InstanceLock::InstanceLock(QString path) : path_(std::move(path)) {}

InstanceLock::~InstanceLock()
{
    Unlock();
}

InstanceLock::Outcome InstanceLock::TryLock()
{
    return Take(false);
}

Result InstanceLock::Lock()
{
    return Take(true) == Outcome::Acquired ? Result::Success() : Result::Failure(error_);
}

InstanceLock::Outcome InstanceLock::Take(bool wait)
{
    if (fd_ >= 0)
        return Outcome::Acquired;
    error_.clear();
    const QByteArray name = QFile::encodeName(path_);
    // O_NOFOLLOW: a link planted in place of the lock file is refused.
    // O_NONBLOCK: so is a FIFO, without waiting for a writer. The mode lets
    // the folder's owner still open (and so lock) a lock file that root made.
    constexpr int flags = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
    int fd = open(name.constData(), O_RDWR | O_CREAT | flags, 0644);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        // flock needs no write access: a lock file we may only read (made by
        // another user, read-only, on a read-only mount) locks as well.
        const int writeError = errno;
        fd = open(name.constData(), O_RDONLY | flags);
        if (fd < 0 && errno == ENOENT)
            errno = writeError; // there is none, and we may not make one
    }
    if (fd < 0) {
        const int err = errno;
        struct stat st = {};
        const bool link = err == ELOOP && lstat(name.constData(), &st) == 0 && S_ISLNK(st.st_mode);
        error_ = CannotOpenText(path_, link ? SymbolicLinkReason() : SystemReason(err));
        return Outcome::Failed;
    }
    struct stat st = {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        error_ = CannotOpenText(path_, NotAFileReason());
        return Outcome::Failed;
    }
    int rc;
    do
        rc = flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        close(fd);
        if (err == EWOULDBLOCK)
            return Outcome::Busy;
        error_ = CannotOpenText(path_, SystemReason(err));
        return Outcome::Failed;
    }
    fd_ = fd;
    return Outcome::Acquired;
}

void InstanceLock::Unlock()
{
    if (fd_ < 0)
        return;
    // Closing the only descriptor releases the lock; the file stays, so the
    // next holder locks the same inode.
    close(fd_);
    fd_ = -1;
}

QString InstanceLockPath(const QString& dataFolder)
{
    QString path = dataFolder;
    if (!path.endsWith(u'/'))
        path += u'/';
    return path + QStringLiteral("pgm-instance.lock");
}

RuntimeFolderResult UserRuntimeFolder()
{
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg) && CheckPrivateFolder(xdg))
        return {QDir::cleanPath(xdg), QString()};

    const QString own =
        QDir::tempPath() + QStringLiteral("/purgomat-") + QString::number(geteuid());
    // mkdir fails on anything already there, a link included; what is there
    // is then checked, never trusted by its name.
    if (mkdir(QFile::encodeName(own).constData(), 0700) != 0 && errno != EEXIST)
        return {QString(), own + QStringLiteral(": ") + SystemReason(errno)};
    if (const Result check = CheckPrivateFolder(own); !check)
        return {QString(), check.error};
    return {own, QString()};
}

QString InstanceSocketName(const QString& runtimeFolder, const QString& dataFolder)
{
    QString key = QDir::cleanPath(QDir(dataFolder).absolutePath());
    const QByteArray hash =
        QCryptographicHash::hash(QFile::encodeName(key), QCryptographicHash::Sha256).toHex();
    return runtimeFolder + QStringLiteral("/purgomat-") + QString::fromLatin1(hash.left(16)) +
           QStringLiteral(".socket");
}

} // namespace pgm::platform
