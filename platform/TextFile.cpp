#include "platform/TextFile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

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

bool ReadWholeFile(const QString& fileName, QByteArray& bytes, QString& error)
{
    // Opening a FIFO for reading would wait for a writer; a device may never
    // end. Only regular files (and what the open itself refuses) are read.
    struct stat st;
    if (stat(QFile::encodeName(fileName).constData(), &st) == 0 && !S_ISREG(st.st_mode) &&
        !S_ISDIR(st.st_mode)) {
        error = CannotOpenText(fileName, SystemReason(EINVAL));
        return false;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        error = CannotOpenText(fileName, file.errorString());
        return false;
    }
    bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        error = CannotOpenText(fileName, file.errorString());
        return false;
    }
    return true;
}

ReadLinesResult ReadTextLines(const QString& fileName)
{
    ReadLinesResult result;
    QByteArray bytes;
    if (!ReadWholeFile(fileName, bytes, result.error))
        return result;
    result.lines = SplitLines(DecodeText(bytes));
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

Result AppendToFile(const QString& fileName, const QByteArray& data)
{
    const QByteArray path = QFile::encodeName(fileName);
    const int fd = open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return Result::Failure(CannotCreateText(fileName, SystemReason(errno)));
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            close(fd);
            return Result::Failure(CannotCreateText(fileName, SystemReason(err)));
        }
        p += n;
        left -= n;
    }
    if (close(fd) != 0)
        return Result::Failure(CannotCreateText(fileName, SystemReason(errno)));
    return Result::Success();
}

} // namespace pgm::platform
