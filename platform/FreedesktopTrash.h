#pragma once

#include "platform/FileOps.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <sys/types.h>
#include <vector>

namespace pgm::platform {

// The freedesktop.org trash, kept by us: the entry is renamed from the
// descriptor of its folder into the trash's files folder, so no path is
// resolved between the caller's check of that folder and the move. The info
// file is written first; the trash folders are reached by descriptors without
// following links, must be ours, and stay open per file system for later
// calls (checked again with a few stat calls each time).
class FreedesktopTrash
{
public:
    FreedesktopTrash();
    ~FreedesktopTrash();
    FreedesktopTrash(const FreedesktopTrash&) = delete;
    FreedesktopTrash& operator=(const FreedesktopTrash&) = delete;

    // The process's trash.
    static FreedesktopTrash& Shared();

    // Moves `name` of the open folder `folderFd` (a file, a link as the link,
    // or a whole folder) into the trash of its file system. `path` is the
    // entry's absolute path, as the info file records it; it is not used to
    // reach anything. `trashRefused` is set when that trash cannot take files.
    TrashResult Move(int folderFd, const QByteArray& name, const QByteArray& path);

    // Called right before the rename, after every check and with the info
    // file written: tests change the tree in that moment.
    using Hook = void (*)(void* data);
    static void SetBeforeMoveHook(Hook hook, void* data);

    // The info file's form of a path: '/' and the unreserved characters as
    // they are, every other byte as %XX (PercentEncode with UriPath).
    static QByteArray EncodePath(const QByteArray& path);

    // The home trash folder ($XDG_DATA_HOME/Trash), empty when there is no
    // data home.
    static QByteArray HomeTrashFolder();

    // The trash's name for the `number`th entry called `name` (1: the name
    // itself), short enough for its info file name.
    static QByteArray TrashName(const QByteArray& name, int number);

private:
    struct Can;
    Can* CanFor(int folderFd, dev_t device, const QByteArray& path, QString& why);
    Can* OpenHome(const QByteArray& trashDir, QString& why);
    Can* OpenTopdir(dev_t device, const QByteArray& path, QString& why);
    Can* Cached(bool home, const QByteArray& trashDir, dev_t device);

    std::vector<std::unique_ptr<Can>> cans_;
};

} // namespace pgm::platform
