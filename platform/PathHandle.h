#pragma once

#include <QByteArray>

namespace pgm::platform {

// Access to a path of any length. The kernel takes at most PATH_MAX bytes per
// call, so longer paths are reached one component at a time with openat;
// shorter ones are used directly.

// Opens the folder `path` for reading (O_DIRECTORY). With `noFollow`, a final
// component that is a symbolic link is refused. Returns -1 and sets errno on
// failure.
int OpenFolderFd(const QByteArray& path, bool noFollow);

// The folder that holds the last component of a path, for the *at() calls:
// `fd` is AT_FDCWD and `name` the whole path when the path is short enough,
// else an open descriptor of the parent and the leaf name.
class ParentRef
{
public:
    explicit ParentRef(const QByteArray& path);
    ~ParentRef();
    ParentRef(const ParentRef&) = delete;
    ParentRef& operator=(const ParentRef&) = delete;

    bool Valid() const { return valid_; }
    int Fd() const { return fd_; }
    const char* Name() const { return name_.constData(); }

private:
    int fd_;
    bool owned_ = false;
    bool valid_ = false;
    QByteArray name_;
};

} // namespace pgm::platform
