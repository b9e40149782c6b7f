#include "platform/TextFile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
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

Result WriteFileSafely(const QString& fileName, const QByteArray& data)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return Result::Failure(CannotCreateText(fileName, file.errorString()));
    if (file.write(data) != data.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return Result::Failure(CannotCreateText(fileName, reason));
    }
    if (!file.commit())
        return Result::Failure(CannotCreateText(fileName, file.errorString()));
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
    const int fd = open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return Result::Failure(CannotCreateText(fileName, SystemReason(errno)));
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
