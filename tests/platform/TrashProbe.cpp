// purgomat_trash_probe PATH: moves PATH (absolute) to the trash from its
// folder's descriptor, as a run does; exit 0 when it went.
#include "platform/FileOps.h"
#include "platform/PathHandle.h"

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const QByteArray path(argv[1]);
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return 2;
    const int folder = pgm::platform::OpenFolderFd(slash == 0 ? "/" : path.left(slash), false);
    if (folder < 0)
        return 2;
    const pgm::platform::TrashResult moved =
        pgm::platform::MoveToTrashAt(folder, path.mid(slash + 1), path);
    close(folder);
    if (!moved.result.ok)
        std::fprintf(stderr, "%s\n", qPrintable(moved.result.error));
    return moved.result.ok ? 0 : 1;
}
