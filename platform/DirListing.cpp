#include "platform/DirListing.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pgm::platform {
namespace {

// Reads the entries of an open folder with getdents64 straight from `fd`:
// no duplicate, no stream and no rewind, which a walk over tens of thousands
// of folders would pay for each one.
bool ListRaw(int fd, const EntryVisitor& visit)
{
    alignas(struct dirent64) char buffer[32 * 1024];
    for (bool first = true;; first = false) {
        const ssize_t n = getdents64(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // A failure half-way keeps what was read, as a listing that ends early.
        if (n < 0)
            return !first;
        if (n == 0)
            return true;
        for (ssize_t at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
            at += entry->d_reclen;
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN) {
                struct stat st;
                if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                    if (S_ISDIR(st.st_mode))
                        type = DT_DIR;
                    else if (S_ISLNK(st.st_mode))
                        type = DT_LNK;
                }
            }
            // The name stays in the buffer, ended by its NUL: no copy for
            // the many names a visitor only looks at.
            visit(QByteArray::fromRawData(name, static_cast<qsizetype>(std::strlen(name))),
                  type == DT_DIR, type == DT_LNK);
        }
    }
}

} // namespace

bool ListFolderAt(int folderFd, const EntryVisitor& visit)
{
    return ListRaw(folderFd, visit);
}

} // namespace pgm::platform
