#include "platform/Mounts.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <cstdio>
#include <cstdlib>
#include <sys/sysmacros.h>

namespace pgm::platform {
namespace {

// The mount table writes blanks, tabs, line breaks and backslashes as
// three-digit octal escapes.
QByteArray Unescaped(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
            field[i + 1] <= '3') {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out += static_cast<char>(code);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

} // namespace

QString MountText(dev_t dev)
{
    std::FILE* table = std::fopen("/proc/self/mountinfo", "re");
    if (!table)
        return {};
    const QByteArray device = QByteArray::number(major(dev)) + ':' + QByteArray::number(minor(dev));
    QString found;
    bool foundWhole = false;
    char* line = nullptr;
    std::size_t capacity = 0;
    while (getline(&line, &capacity, table) > 0) {
        // id parent major:minor root mount-point options ... - type source ...
        const QList<QByteArray> fields = QByteArray(line).trimmed().split(' ');
        const qsizetype dash = fields.indexOf("-");
        if (fields.size() < 5 || dash < 0 || dash + 1 >= fields.size() || fields[2] != device)
            continue;
        // Prefer the mount of the whole file system over a bind mount of a
        // part of it.
        const bool whole = fields[3] == "/";
        if (!found.isEmpty() && (foundWhole || !whole))
            continue;
        found = QFile::decodeName(Unescaped(fields[4])) + QStringLiteral(" (") +
                QString::fromUtf8(fields[dash + 1]) + u')';
        foundWhole = whole;
    }
    std::free(line);
    std::fclose(table);
    return found;
}

} // namespace pgm::platform
