#pragma once

#include <QString>

#include <sys/types.h>

namespace pgm::platform {

// The mount point and file system type of device `dev` as "<mount point>
// (<type>)", for telling the user where something happened; empty when the
// system's mount table does not list it.
QString MountText(dev_t dev);

} // namespace pgm::platform
