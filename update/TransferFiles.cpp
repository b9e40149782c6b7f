// The update's files on disk: the log nu.log, the private temp folder, and
// the creation of downloaded and copied files.
#include "update/Transfer.h"

#include "platform/TextFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pgm::update {

namespace {

// A folder that only this user can reach: a real folder (not a link),
// owned by the user; its mode is set to 0700.
bool MakePrivate(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info
    {};
    const bool ok = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) &&
                    info.st_uid == ::geteuid() &&
                    ((info.st_mode & 07777) == 0700 || ::fchmod(fd, 0700) == 0);
    ::close(fd);
    return ok;
}

bool UsablePrivateFolder(const QByteArray& path)
{
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    return MakePrivate(path);
}

QString WithSlash(const QByteArray& path)
{
    QString text = QFile::decodeName(path);
    if (!text.endsWith(QLatin1Char('/')))
        text += QLatin1Char('/');
    return text;
}

} // namespace

QString GetTempFolder()
{
    return FindTempFolder().Path;
}

TempFolderStatus FindTempFolder()
{
    // A folder of the user's own with a name that tells whose it is, so that
    // every start finds what an earlier one left there. Another account can
    // plant a folder or a link under that name in the shared temp folder;
    // then there is no temp folder, and the caller says why.
    TempFolderStatus status;
    const QByteArray base = QFile::encodeName(QDir::tempPath());
    const QByteArray own = base + "/purgomat-update-" + QByteArray::number(::geteuid());
    if (UsablePrivateFolder(own)) {
        status.Path = WithSlash(own);
        return status;
    }
    struct stat info
    {};
    if (::lstat(own.constData(), &info) == 0 &&
        (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())) {
        status.TakenBy = QFile::decodeName(own);
        return status;
    }
    // No usable temp folder at all: the program folder's "Temp", which
    // belongs to whoever installed the program.
    const QByteArray local =
        QFile::encodeName(QCoreApplication::applicationDirPath() + QStringLiteral("/Temp"));
    if (ForceFolders(QFile::decodeName(local)) && MakePrivate(local))
        status.Path = WithSlash(local);
    return status;
}

bool ForceFolders(const QString& path)
{
    if (path.isEmpty())
        return false;
    QDir().mkpath(path);
    return QFileInfo(path).isDir();
}

int CreateTargetFile(const QString& path, QString* error)
{
    const QByteArray name = QFile::encodeName(path);
    // Whatever is there goes first (a link is removed as the link); the
    // exclusive create then fails rather than follow one planted meanwhile.
    if (::unlink(name.constData()) != 0 && errno != ENOENT) {
        if (error)
            *error = QStringLiteral("Cannot replace ") + path + QStringLiteral(": ") +
                     QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    const int fd =
        ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && error)
        *error = QStringLiteral("Cannot create ") + path + QStringLiteral(": ") +
                 QString::fromLocal8Bit(std::strerror(errno));
    return fd;
}

void WriteUpdateLog(const QString& line, bool always)
{
    const TransferState& state = Transfer();
    if ((!state.LogOn && !always) || state.LogPath.isEmpty())
        return;
    const QByteArray name = QFile::encodeName(state.LogPath);
    // Never through a link, and never waiting on a FIFO or a device planted
    // at the name: only a regular file is written.
    const int fd = ::open(
        name.constData(),
        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0)
        return; // a program folder we may not write to: no log, nothing else changes
    struct stat info
    {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return;
    }
    // A failed write is as silent as a log that cannot be opened.
    [[maybe_unused]] const bool written = platform::WriteAll(fd, line.toLocal8Bit() + "\r\n");
    ::close(fd);
}

void LogInternetError()
{
    const TransferState& state = Transfer();
    WriteUpdateLog(QStringLiteral("Error code: ") + QString::number(state.LastErrorCode));
    WriteUpdateLog(state.LastErrorText.left(1024));
}

} // namespace pgm::update
