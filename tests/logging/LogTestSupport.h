#pragma once

#include "logging/LogFile.h"
#include "platform/Result.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <sys/stat.h>
#include <vector>

// Readable failure output for Qt texts and records.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QByteArray& bytes, std::ostream* os)
{
    *os << '"' << bytes.toStdString() << '"';
}

namespace pgm::logging {
inline void PrintTo(const TLogRecord& r, std::ostream* os)
{
    *os << "{[" << r.TimeStamp.toStdString() << "] \"" << r.Title.toStdString() << "\" > \""
        << r.Description.toStdString() << "\"}";
}
} // namespace pgm::logging

namespace pgm::logging::test {

// The message of the FileError that `action` throws, or a failure.
inline QString FileErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const pgm::platform::FileError& error) {
        return error.Message();
    }
    ADD_FAILURE() << "no FileError";
    return QString();
}

inline TLogRecord Rec(const char* time, const char* title, const char* description)
{
    return {QString::fromUtf8(time), QString::fromUtf8(title), QString::fromUtf8(description)};
}

inline std::vector<TLogRecord> Records(const TLogFile& log)
{
    std::vector<TLogRecord> out;
    for (int i = 0; i < log.Count(); ++i)
        out.push_back(log.Record(i));
    return out;
}

inline void AddAll(TLogFile& log, const std::vector<TLogRecord>& records)
{
    for (const TLogRecord& r : records)
        log.Add(r.TimeStamp, r.Title, r.Description);
}

// The bytes a full save of the records in memory gives.
inline QByteArray MemoryBytes(const TLogFile& log)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    log.SaveToStream(buffer);
    return bytes;
}

inline void LoadBytes(TLogFile& log, QByteArray bytes)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    log.LoadFromStream(buffer);
}

inline QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

inline void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
}

// A whole rewrite replaces the file by a new one; an append keeps it.
inline ino_t Inode(const QString& path)
{
    struct stat st;
    return stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// A record whose line is exactly 40 bytes: "[nn]" + 33 + ">" + "\r\n".
inline TLogRecord Rec40(int i)
{
    return {QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')),
            QStringLiteral("record %1").arg(i).leftJustified(33, u'.'), QString()};
}

inline void Add40(TLogFile& log, int from, int to)
{
    for (int i = from; i <= to; ++i)
        AddAll(log, {Rec40(i)});
}

// The lines of Rec40(from) to Rec40(to), as the file holds them.
inline QByteArray Lines40(int from, int to)
{
    QByteArray out;
    for (int i = from; i <= to; ++i)
        out += Rec40(i).AsLine().toUtf8();
    return out;
}

} // namespace pgm::logging::test
