#include "platform/TextFile.h"

#include <QFile>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <algorithm>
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
    auto fail = [&](const QString& reason) {
        result.error = CannotOpenText(fileName, reason);
        return result;
    };
    const QByteArray path = QFile::encodeName(fileName);
    if (path.isEmpty()) {
        result.missing = true;
        return fail(SystemReason(ENOENT));
    }
    // Look before opening: opening a FIFO waits for a writer, and opening a
    // device may do something of its own.
    struct stat st;
    if (stat(path.constData(), &st) != 0) {
        const int err = errno;
        result.missing = err == ENOENT || err == ENOTDIR;
        return fail(SystemReason(err));
    }
    if (S_ISDIR(st.st_mode))
        return fail(SystemReason(EISDIR));
    if (!S_ISREG(st.st_mode))
        return fail(NotAFileReason());
    if (st.st_size > maxBytes)
        return fail(TooLargeReason());

    // O_NONBLOCK: should the path have been swapped for a FIFO since the
    // look, the open still returns at once, and the check below refuses it.
    const int fd = open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        const int err = errno;
        result.missing = err == ENOENT || err == ENOTDIR;
        return fail(SystemReason(err));
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return fail(NotAFileReason());
    }
    // The file may grow while it is read: read at most one byte past the
    // bound to tell.
    QByteArray bytes;
    bytes.resize(static_cast<qsizetype>(std::min<qint64>(st.st_size, maxBytes) + 1));
    qint64 total = 0;
    for (;;) {
        if (total == bytes.size()) {
            if (total > maxBytes)
                break;
            bytes.resize(static_cast<qsizetype>(std::min<qint64>(total * 2 + 4096, maxBytes + 1)));
        }
        const ssize_t n = read(fd, bytes.data() + total, static_cast<size_t>(bytes.size() - total));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            close(fd);
            return fail(SystemReason(err));
        }
        if (n == 0)
            break;
        total += n;
    }
    close(fd);
    if (total > maxBytes)
        return fail(TooLargeReason());
    bytes.truncate(static_cast<qsizetype>(total));
    result.bytes = std::move(bytes);
    result.ok = true;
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

DataFileOpening OpenDataFile(const QByteArray& name)
{
    using Status = DataFileOpening::Status;
    DataFileOpening opening;
    // O_NONBLOCK: a FIFO at the name opens at once and is refused below.
    const int fd =
        open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        opening.err = errno;
        struct stat st = {};
        if (opening.err == ENOENT)
            opening.status = Status::Missing;
        else if (opening.err == ELOOP && lstat(name.constData(), &st) == 0 && S_ISLNK(st.st_mode))
            opening.status = Status::Link;
        else
            opening.status = Status::Failed;
        return opening;
    }
    struct stat st = {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        opening.status = S_ISDIR(st.st_mode) ? Status::Folder : Status::NotRegular;
        return opening;
    }
    opening.status = Status::Opened;
    opening.fd = fd;
    opening.size = st.st_size;
    return opening;
}

int ReadInto(int fd, QByteArray& bytes)
{
    qsizetype total = 0;
    int err = 0;
    while (total < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + total, static_cast<size_t>(bytes.size() - total));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            err = errno;
        if (n <= 0)
            break;
        total += n;
    }
    bytes.truncate(total);
    return err;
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
