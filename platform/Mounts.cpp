#include "platform/Mounts.h"

#include <QFile>
#include <QList>

#include <cstdio>
#include <cstdlib>
#include <functional>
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

struct TableLine
{
    QByteArray root; // the part of the file system mounted there
    MountEntry mount;
};

// Calls `take` for every mount of device `dev`; false when the table cannot
// be read.
bool ForEachMountOf(dev_t dev, const std::function<void(const TableLine&)>& take)
{
    std::FILE* table = std::fopen("/proc/self/mountinfo", "re");
    if (!table)
        return false;
    const QByteArray device = QByteArray::number(major(dev)) + ':' + QByteArray::number(minor(dev));
    char* line = nullptr;
    std::size_t capacity = 0;
    while (getline(&line, &capacity, table) > 0) {
        // id parent major:minor root mount-point options ... - type source ...
        const QList<QByteArray> fields = QByteArray(line).trimmed().split(' ');
        const qsizetype dash = fields.indexOf("-");
        if (fields.size() < 5 || dash < 0 || dash + 1 >= fields.size() || fields[2] != device)
            continue;
        take({Unescaped(fields[3]), {Unescaped(fields[4]), fields[dash + 1]}});
    }
    std::free(line);
    std::fclose(table);
    return true;
}

bool IsParentOf(const QByteArray& folder, const QByteArray& path)
{
    if (folder == "/")
        return path.startsWith('/');
    return path.startsWith(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

} // namespace

QString MountText(dev_t dev)
{
    MountEntry found;
    if (!FindMount(dev, QByteArray(), found))
        return {};
    return QFile::decodeName(found.mountPoint) + QStringLiteral(" (") +
           QString::fromUtf8(found.type) + u')';
}

bool FindMount(dev_t dev, const QByteArray& path, MountEntry& found)
{
    bool any = false;
    bool foundWhole = false;
    qsizetype holding = -1; // length of the mount point that holds `path`
    ForEachMountOf(dev, [&](const TableLine& line) {
        const bool whole = line.root == "/";
        if (!path.isEmpty() && IsParentOf(line.mount.mountPoint, path)) {
            if (line.mount.mountPoint.size() > holding) {
                holding = line.mount.mountPoint.size();
                found = line.mount;
                any = true;
            }
            return;
        }
        // Prefer the mount of the whole file system over a bind mount of a
        // part of it.
        if (holding >= 0 || (any && (foundWhole || !whole)))
            return;
        found = line.mount;
        foundWhole = whole;
        any = true;
    });
    return any;
}

bool IsSystemInternalMount(const MountEntry& mount)
{
    static const char* const types[] = {
        "tmpfs",   "ramfs",      "proc",    "sysfs",       "devtmpfs", "devpts",   "cgroup",
        "cgroup2", "securityfs", "debugfs", "tracefs",     "pstore",   "bpf",      "configfs",
        "fusectl", "hugetlbfs",  "mqueue",  "binfmt_misc", "autofs",   "efivarfs", "rpc_pipefs",
        "nsfs",    "selinuxfs",  "nfsd",    "squashfs",    "rootfs",   "devfs",    "usbfs",
    };
    for (const char* type : types)
        if (mount.type == type)
            return true;
    // A trash at the top of the system's own file systems would be a
    // hidden folder beside the system's files.
    static const char* const points[] = {"/",    "/boot", "/boot/efi", "/efi",    "/usr",
                                         "/var", "/run",  "/tmp",      "/var/tmp"};
    for (const char* point : points)
        if (mount.mountPoint == point)
            return true;
    return false;
}

} // namespace pgm::platform
