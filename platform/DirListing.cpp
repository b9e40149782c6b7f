#include "platform/DirListing.h"

#include "platform/PathHandle.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pgm::platform {
namespace {

// Takes over `fd`.
bool ListOwnedFd(int fd, std::vector<DirEntry>& entries)
{
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return false;
    }
    // A duplicate shares its position with the original: start at the top.
    rewinddir(dir);
    while (true) {
        errno = 0;
        const dirent* entry = readdir(dir);
        if (!entry)
            break;
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        DirEntry item;
        item.name = QByteArray(name, static_cast<qsizetype>(std::strlen(name)));
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                if (S_ISDIR(st.st_mode))
                    type = DT_DIR;
                else if (S_ISLNK(st.st_mode))
                    type = DT_LNK;
            }
        }
        item.isDir = type == DT_DIR;
        item.isLink = type == DT_LNK;
        entries.push_back(std::move(item));
    }
    closedir(dir);
    return true;
}

} // namespace

bool ListFolder(const QByteArray& path, std::vector<DirEntry>& entries, bool noFollow)
{
    const int fd = OpenFolderFd(path, noFollow);
    if (fd < 0)
        return false;
    return ListOwnedFd(fd, entries);
}

bool ListFolderAt(int folderFd, std::vector<DirEntry>& entries)
{
    const int fd = fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return false;
    return ListOwnedFd(fd, entries);
}

} // namespace pgm::platform
