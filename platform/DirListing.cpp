#include "platform/DirListing.h"

#include "platform/PathHandle.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pgm::platform {

bool ListFolder(const QByteArray& path, std::vector<DirEntry>& entries, bool noFollow)
{
    const int fd = OpenFolderFd(path, noFollow);
    if (fd < 0)
        return false;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return false;
    }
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

} // namespace pgm::platform
