#include "platform/TextFile.h"

#include "platform/RegularFile.h"

#include <QFile>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace pgm::platform {

QString DecodeText(const QByteArray& bytes)
{
    auto startsWith = [&bytes](std::initializer_list<unsigned char> bom) {
        if (bytes.size() < static_cast<qsizetype>(bom.size()))
            return false;
        qsizetype i = 0;
        for (const unsigned char b : bom)
            if (static_cast<unsigned char>(bytes[i++]) != b)
                return false;
        return true;
    };
    if (startsWith({0xEF, 0xBB, 0xBF}))
        return QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
    if (startsWith({0xFF, 0xFE})) {
        QStringDecoder decoder(QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless);
        return decoder.decode(QByteArrayView(bytes).sliced(2));
    }
    if (startsWith({0xFE, 0xFF})) {
        QStringDecoder decoder(QStringDecoder::Utf16BE, QStringDecoder::Flag::Stateless);
        return decoder.decode(QByteArrayView(bytes).sliced(2));
    }
    return QString::fromLocal8Bit(bytes);
}

QStringList SplitLines(const QString& text)
{
    QStringList lines;
    const qsizetype size = text.size();
    const QChar* data = text.constData();
    qsizetype start = 0;
    while (start < size) {
        qsizetype end = start;
        while (end < size && data[end] != u'\r' && data[end] != u'\n')
            ++end;
        lines.append(text.mid(start, end - start));
        if (end < size && data[end] == u'\r')
            ++end;
        if (end < size && data[end] == u'\n')
            ++end;
        start = end;
    }
    return lines;
}

QByteArray EncodeText(const QString& text)
{
    return text.toUtf8();
}

ReadBytesResult ReadFileBytes(const QString& fileName, qint64 maxBytes)
{
    ReadBytesResult result;
    // A link at the name is followed: the user may keep a settings file or
    // a list elsewhere and link to it; only writing through one is refused.
    RegularFileRead file =
        ReadRegularFile(fileName, {.maxBytes = maxBytes, .link = AtLink::Follow});
    QString reason;
    switch (file.status) {
    case FileStatus::Ok:
        result.bytes = std::move(file.bytes);
        result.ok = true;
        return result;
    case FileStatus::Missing:
        result.missing = true;
        reason = SystemReason(file.err);
        break;
    case FileStatus::Link:
        reason = SymbolicLinkReason();
        break;
    case FileStatus::Folder:
        reason = SystemReason(EISDIR);
        break;
    case FileStatus::NotRegular:
        reason = NotAFileReason();
        break;
    case FileStatus::TooLarge:
        reason = TooLargeReason();
        break;
    case FileStatus::Failed:
        // A file on the way means the file is not there either.
        result.missing = file.err == ENOTDIR;
        reason = SystemReason(file.err);
        break;
    }
    result.error = CannotOpenText(fileName, reason);
    return result;
}

bool ReadWholeFile(const QString& fileName, QByteArray& bytes, QString& error, qint64 maxBytes)
{
    ReadBytesResult result = ReadFileBytes(fileName, maxBytes);
    if (!result.ok) {
        error = result.error;
        return false;
    }
    bytes = std::move(result.bytes);
    return true;
}

ReadLinesResult ReadTextLines(const QString& fileName, qint64 maxBytes)
{
    ReadLinesResult result;
    const ReadBytesResult file = ReadFileBytes(fileName, maxBytes);
    result.missing = file.missing;
    result.error = file.error;
    if (!file.ok)
        return result;
    result.lines = SplitLines(DecodeText(file.bytes));
    result.ok = true;
    return result;
}

namespace {

// Closes a descriptor when it goes out of scope.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { Reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }
    // Closes now; false with errno set when the close reported an error
    // (NFS reports a failed write only here).
    bool Close()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || close(fd) == 0;
    }
    void Reset(int fd = -1)
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// What stands at `name` of folder `folderFd` and keeps us from writing there,
// or nothing when it is a regular file we may replace (or nothing is there).
std::optional<QString> RefusalAt(int folderFd, const QByteArray& name, mode_t* keepMode)
{
    struct stat st = {};
    if (fstatat(folderFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? std::nullopt : std::optional(SystemReason(errno));
    if (S_ISLNK(st.st_mode))
        return SymbolicLinkReason();
    if (S_ISDIR(st.st_mode))
        return SystemReason(EISDIR);
    if (!S_ISREG(st.st_mode))
        return NotAFileReason();
    // A read-only file stays read-only: replacing it would not need its
    // write permission, only the folder's.
    if (faccessat(folderFd, name.constData(), W_OK, AT_EACCESS) != 0)
        return SystemReason(errno);
    *keepMode = st.st_mode & 0777;
    return std::nullopt;
}

// An open that O_NOFOLLOW refused with ELOOP met a link at the name itself,
// unless the loop lies in the folders on the way.
QString OpenReason(int err, const QByteArray& path)
{
    struct stat st = {};
    if (err == ELOOP && lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode))
        return SymbolicLinkReason();
    return SystemReason(err);
}

} // namespace

QString SymbolicLinkReason()
{
    return QStringLiteral("Der Name ist eine symbolische Verknüpfung.");
}

SaveOutcome SaveWholeFile(const QString& fileName, const QByteArray& data)
{
    auto fail = [](const QString& reason) {
        return SaveOutcome{false, reason};
    };
    const QByteArray path = QFile::encodeName(fileName);
    if (path.isEmpty())
        return fail(SystemReason(ENOENT));
    if (path.endsWith('/'))
        return fail(SystemReason(EISDIR));
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? "/" : path.left(slash);
    const QByteArray name = path.mid(slash + 1);

    // Everything below happens relative to the folder, so the name is
    // looked at and replaced in the same folder.
    const Descriptor folderFd(open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.Get() < 0)
        return fail(SystemReason(errno));
    mode_t mode = 0600;
    if (const std::optional<QString> refusal = RefusalAt(folderFd.Get(), name, &mode))
        return fail(*refusal);

    // A hidden name of bounded length: a long file name still leaves room.
    QByteArray temporary;
    Descriptor file;
    for (int attempt = 0; attempt < 100 && file.Get() < 0; ++attempt) {
        temporary = '.' + name.left(200) + '.' +
                    QByteArray::number(QRandomGenerator::global()->generate(), 16);
        file.Reset(openat(folderFd.Get(), temporary.constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (file.Get() < 0 && errno != EEXIST)
            return fail(SystemReason(errno));
    }
    if (file.Get() < 0)
        return fail(SystemReason(EEXIST));

    int err = 0;
    if (fchmod(file.Get(), mode) != 0 || !WriteAll(file.Get(), data) || fsync(file.Get()) != 0 ||
        !file.Close() ||
        renameat(folderFd.Get(), temporary.constData(), folderFd.Get(), name.constData()) != 0)
        err = errno;
    if (err != 0) {
        file.Reset();
        unlinkat(folderFd.Get(), temporary.constData(), 0);
        return fail(SystemReason(err));
    }
    // The rename itself is durable only with its folder.
    fsync(folderFd.Get());
    return {true, QString()};
}

Result WriteFileSafely(const QString& fileName, const QByteArray& data)
{
    const SaveOutcome saved = SaveWholeFile(fileName, data);
    if (!saved.ok)
        return Result::Failure(CannotCreateText(fileName, saved.reason));
    return Result::Success();
}

bool WriteAll(int fd, const QByteArray& data)
{
    const char* at = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t done = write(fd, at, static_cast<size_t>(left));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            if (done == 0)
                errno = EIO;
            return false;
        }
        at += done;
        left -= done;
    }
    return true;
}

Result AppendToFile(const QString& fileName, const QByteArray& data)
{
    const QByteArray path = QFile::encodeName(fileName);
    // O_NONBLOCK: a FIFO at the name must not make us wait for a reader; it
    // is refused below, and a regular file ignores the flag.
    const int fd =
        open(path.constData(),
             O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd < 0)
        return Result::Failure(CannotCreateText(fileName, OpenReason(errno, path)));
    struct stat st = {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return Result::Failure(CannotCreateText(fileName, NotAFileReason()));
    }
    if (!WriteAll(fd, data)) {
        const int err = errno;
        close(fd);
        return Result::Failure(CannotCreateText(fileName, SystemReason(err)));
    }
    if (close(fd) != 0)
        return Result::Failure(CannotCreateText(fileName, SystemReason(errno)));
    return Result::Success();
}

} // namespace pgm::platform
