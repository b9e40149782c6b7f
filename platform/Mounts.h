#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace pgm::platform {

// The mount point and file system type of device `dev` as "<mount point>
// (<type>)", for telling the user where something happened; empty when the
// system's mount table does not list it.
QString MountText(dev_t dev);

// One mount of the system's mount table.
struct MountEntry
{
    QByteArray mountPoint;
    QByteArray type;
};

// The mount of device `dev` that holds `path`: the longest mount point of
// that device that is a parent of `path`, else the mount of the whole file
// system (a bind mount of a part of it otherwise). False when the table does
// not list the device.
bool FindMount(dev_t dev, const QByteArray& path, MountEntry& found);

// File systems that live in memory or show the kernel's state (tmpfs, proc,
// sysfs, ...), and the system's own mount points: no trash is kept there.
bool IsSystemInternalMount(const MountEntry& mount);

} // namespace pgm::platform
