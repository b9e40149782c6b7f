#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace pgm::platform {

// Why an entry was not (or would not be) put back from the trash.
enum class RestoreProblem
{
    None,
    OutsideFolder, // the place is not strictly inside the folder it must stay in
    TrashUnusable, // the trash folder is not one of ours, or cannot be opened
    Gone,          // the trash holds no such entry (any more)
    NotAFile,      // a folder in the trash: a run never moves one
    InfoMismatch,  // its .trashinfo is missing or names another place
    PlaceTaken,    // something is at the original place
    WayBlocked,    // a folder on the way is a link or a file, or cannot be made
    Failed,        // the system refused (see the reason)
};

struct RestoreOutcome
{
    RestoreProblem problem = RestoreProblem::None;
    QString reason;        // English, or the system's text
    std::int64_t size = 0; // bytes of the entry, as lstat tells them
    bool Ok() const { return problem == RestoreProblem::None; }
};

// Puts entries of our freedesktop.org trash back at their original places.
// The place is reached from the folder it must lie in, one step that refuses
// links and ways out (folders that are missing are made, mode 0700, refusing
// links as well), and the entry is renamed there from the trash's files
// folder with RENAME_NOREPLACE, so nothing that is there is replaced. An
// entry is moved only when its .trashinfo names that same place; the info
// file is removed after the move. Open trash and watched folders are kept
// between calls.
class TrashRestorer
{
public:
    TrashRestorer();
    ~TrashRestorer();
    TrashRestorer(const TrashRestorer&) = delete;
    TrashRestorer& operator=(const TrashRestorer&) = delete;

    // `within`: the folder the place must be strictly inside (the user's
    // choice, so a link there is followed as a run follows it). `place`: the
    // entry's original absolute path. `trashFolder` and `trashName`: where
    // the trash keeps it. With `dryRun`, everything is checked but nothing
    // is made or moved.
    RestoreOutcome Restore(const QByteArray& within, const QByteArray& place,
                           const QByteArray& trashFolder, const QByteArray& trashName, bool dryRun);

    // Called right before the rename, after every check: tests change the
    // tree in that moment.
    using Hook = void (*)(void* data);
    static void SetBeforeRestoreHook(Hook hook, void* data);

private:
    struct Can;
    struct Root;
    Can* CanFor(const QByteArray& trashFolder);
    Root* RootFor(const QByteArray& within);

    std::vector<std::unique_ptr<Can>> cans_;
    std::unique_ptr<Root> root_;
};

// The place a .trashinfo names (Path=, percent-decoded), joined to `topdir`
// when it is relative; empty when there is none or it is malformed.
QByteArray TrashInfoPlace(const QByteArray& info, const QByteArray& topdir);

// Whether `trashFolder` is where we keep a trash: the home trash, or
// <top>/.Trash-<uid> or <top>/.Trash/<uid> of the running user. `topdir`
// gets <top> (empty for the home trash).
bool IsOurTrashFolder(const QByteArray& trashFolder, QByteArray& topdir);

} // namespace pgm::platform
