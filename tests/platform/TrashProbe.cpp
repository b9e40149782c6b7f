// purgomat_trash_probe PATH: moves PATH to the trash; exit 0 when it went.
#include "platform/FileOps.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const pgm::platform::Result result = pgm::platform::MoveToTrash(QByteArray(argv[1]));
    if (!result.ok)
        std::fprintf(stderr, "%s\n", qPrintable(result.error));
    return result.ok ? 0 : 1;
}
