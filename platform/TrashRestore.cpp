/*
 * Puts entries of the freedesktop.org trash back at their original paths, and refuses any that
 * would land outside a chosen folder. Restore first checks the place by its names against
 * `within`. It then gets the trash through CanFor, which caches per trash folder either
 * descriptors of files/ and info/ or a refusal text. Next it checks the entry and that its
 * .trashinfo, parsed by TrashInfoPlace, names that same place. Last, it opens the target folder
 * beneath the root cached by RootFor and renames the entry there without replacing anything.
 */
#include "platform/TrashRestore.h"

#include "platform/FileOps.h"
#include "platform/FolderChain.h"
#include "platform/FreedesktopTrash.h"
#include "platform/PathHandle.h"
#include "platform/PercentCodec.h"
#include "platform/RegularFile.h"
#include "platform/Result.h"

#include <QList>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace pgm::platform {
namespace {

// Appended to the entry's name to find its info file, e.g. "a.txt" in files/ has "a.txt.trashinfo"
// in info/.
constexpr char kInfoSuffix[] = ".trashinfo";
// An info file holds one path, at most a few times its length when encoded.
constexpr off_t kMaxInfoBytes = 1 << 20;

// Process-wide, not per restorer: SetBeforeRestoreHook sets it for every TrashRestorer, and
// Restore calls it only when it is not null.
TrashRestorer::Hook g_beforeRestore = nullptr;
void* g_beforeRestoreData = nullptr;

// Keeps a lone "/": "/a//" becomes "/a", "/" stays "/", so "/a" and "/a/" compare equal as roots
// and trash folders.
QByteArray WithoutTrailingSlashes(QByteArray path)
{
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

// One path step: empty steps (from "a//b" or a trailing slash), "." and ".." are refused, so a
// relative way can neither climb out nor stand still.
bool ValidName(const QByteArray& name)
{
    return !name.isEmpty() && !name.contains('/') && !name.contains('\0') && name != "." &&
           name != "..";
}

RestoreOutcome Problem(RestoreProblem problem, const QString& reason)
{
    RestoreOutcome outcome;
    outcome.problem = problem;
    outcome.reason = reason;
    return outcome;
}

RestoreOutcome SystemProblem(RestoreProblem problem, int err)
{
    return Problem(problem, SystemReason(err));
}

// Reads a whole info file of the open info folder; false when it is missing,
// not a regular file or too large.
bool ReadInfo(int infoFd, const QByteArray& name, QByteArray& info)
{
    // Every status other than Ok is folded into false; the bound keeps a huge info file from being
    // read in.
    RegularFileRead read = ReadRegularFileAt(infoFd, name, {.maxBytes = kMaxInfoBytes});
    if (!read.Ok())
        return false;
    info = std::move(read.bytes);
    return true;
}

} // namespace

// Only the first Path= inside a [Trash Info] group counts: a bad decode, an empty value or one
// with a NUL returns empty instead of trying a later line. With topdir "/mnt/usb", Path=dir/a%20b
// yields "/mnt/usb/dir/a b"; an absolute value is returned as it stands.
QByteArray TrashInfoPlace(const QByteArray& info, const QByteArray& topdir)
{
    bool inGroup = false;
    // Split at LF only; the CR of CR LF endings is chopped so headers and keys still match.
    for (QByteArray line : info.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith('[')) {
            // Any header switches the state, so a Path= under another group is skipped.
            inGroup = line == "[Trash Info]";
            continue;
        }
        if (!inGroup || !line.startsWith("Path="))
            continue;
        // Other programs write this file too: hex of either case, and bytes
        // they left unescaped, are taken.
        const std::optional<QByteArray> decoded =
            PercentDecode(QByteArrayView(line).sliced(5), PercentInput::Lenient);
        if (!decoded)
            return {};
        const QByteArray& place = *decoded;
        if (place.isEmpty() || place.contains('\0'))
            return {};
        if (place.startsWith('/'))
            return place;
        // A top directory's trash records paths below it without the top.
        if (topdir.isEmpty())
            return {};
        // No double slash for the root: topdir "/" with "a/b" gives "/a/b".
        return topdir == "/" ? '/' + place : topdir + '/' + place;
    }
    return {};
}

// With effective uid 1000, "/media/x/.Trash-1000" and "/media/x/.Trash/1000" both give topdir
// "/media/x" (chopping the 7 bytes of "/.Trash"), "/.Trash/1000" gives "/". The home trash leaves
// topdir empty, so TrashInfoPlace refuses its relative paths.
bool IsOurTrashFolder(const QByteArray& trashFolder, QByteArray& topdir)
{
    topdir.clear();
    if (!trashFolder.startsWith('/') || trashFolder.contains('\0'))
        return false;
    const QByteArray folder = WithoutTrailingSlashes(trashFolder);
    if (folder == WithoutTrailingSlashes(FreedesktopTrash::HomeTrashFolder()))
        return true;
    const QByteArray uid = QByteArray::number(static_cast<qulonglong>(geteuid()));
    const qsizetype slash = folder.lastIndexOf('/');
    const QByteArray name = folder.mid(slash + 1);
    // A slash at 0 means the folder sits right under the root, e.g. "/.Trash-1000" has "/" above
    // it.
    const QByteArray above = slash == 0 ? QByteArray("/") : folder.left(slash);
    if (name == ".Trash-" + uid) {
        topdir = above;
        return true;
    }
    if (name == uid && above.endsWith("/.Trash")) {
        topdir = above.chopped(7);
        if (topdir.isEmpty())
            topdir = "/";
        return true;
    }
    return false;
}

// One trash folder as CanFor found it: descriptors of files/ and info/ held open for later calls,
// plus topdir for relative info paths. A refused Can is stored too, so a bad folder is judged once
// per restorer.
struct TrashRestorer::Can
{
    QByteArray dir;
    QByteArray topdir;
    int filesFd = -1;
    int infoFd = -1;
    QString refusal; // why this trash cannot be used; empty when it can

    ~Can()
    {
        for (int fd : {filesFd, infoFd})
            if (fd >= 0)
                close(fd);
    }
};

// The one `within` folder currently open, replaced when Restore is asked for another. error keeps
// the errno of a failed open, since errno is stale by any later call that reuses this Root.
struct TrashRestorer::Root
{
    QByteArray path; // without trailing slashes
    int fd = -1;
    int error = 0;
    ~Root()
    {
        if (fd >= 0)
            close(fd);
    }
};

TrashRestorer::TrashRestorer() = default;
TrashRestorer::~TrashRestorer() = default;

void TrashRestorer::SetBeforeRestoreHook(Hook hook, void* data)
{
    g_beforeRestore = hook;
    g_beforeRestoreData = data;
}

// Lookup is by exact bytes, so "/t" and "/t/" get separate entries.
TrashRestorer::Can* TrashRestorer::CanFor(const QByteArray& trashFolder)
{
    for (const auto& can : cans_)
        if (can->dir == trashFolder)
            return can.get();
    auto can = std::make_unique<Can>();
    can->dir = trashFolder;
    if (!IsOurTrashFolder(trashFolder, can->topdir)) {
        can->refusal = PathText(trashFolder) + QStringLiteral(" is not a trash folder of ours");
    } else {
        // The trash folder, its files/ and info/ must be real folders of
        // ours: entries are taken out of them only then.
        const int trashFd = OpenFolderFd(trashFolder, true);
        const uid_t me = geteuid();
        struct stat st;
        if (trashFd < 0) {
            can->refusal = PathText(trashFolder) + QStringLiteral(": ") + SystemReason(errno);
        } else if (fstat(trashFd, &st) != 0 || st.st_uid != me) {
            can->refusal = PathText(trashFolder) + QStringLiteral(" belongs to another user");
        } else {
            const dev_t device = st.st_dev;
            // Both subfolders are opened without following a link and must be ours and on the
            // trash folder's device. That keeps the later rename out of files/ inside one file
            // system. On failure the loop stops; any descriptor already opened is closed by ~Can.
            for (auto [name, fd] : {std::pair{"files", &can->filesFd}, {"info", &can->infoFd}}) {
                *fd = openat(trashFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (*fd < 0 || fstat(*fd, &st) != 0 || st.st_uid != me || st.st_dev != device) {
                    can->refusal = PathText(trashFolder + '/' + name) +
                                   QStringLiteral(" is no folder of ours in that trash");
                    break;
                }
            }
        }
        if (trashFd >= 0)
            close(trashFd);
    }
    cans_.push_back(std::move(can));
    return cans_.back().get();
}

// Alternating between two `within` folders reopens each time; a failed open is cached like a good
// one.
TrashRestorer::Root* TrashRestorer::RootFor(const QByteArray& within)
{
    const QByteArray path = WithoutTrailingSlashes(within);
    if (root_ && root_->path == path)
        return root_.get();
    root_ = std::make_unique<Root>();
    root_->path = path;
    root_->fd = OpenFolderFd(path, false);
    root_->error = root_->fd < 0 ? errno : 0;
    return root_.get();
}

RestoreOutcome TrashRestorer::Restore(const QByteArray& within, const QByteArray& place,
                                      const QByteArray& trashFolder, const QByteArray& trashName,
                                      bool dryRun)
{
    // The place: strictly inside `within`, by names alone, with no step
    // that could lead elsewhere.
    const QByteArray top = WithoutTrailingSlashes(within);
    // The prefix ends in a slash, so "/home/ab/x" is not inside "/home/a"; for top "/" the prefix
    // is "/" itself.
    const QByteArray prefix = top == "/" ? top : top + '/';
    if (!top.startsWith('/') || !place.startsWith(prefix) || place.contains('\0'))
        return Problem(RestoreProblem::OutsideFolder,
                       QStringLiteral("not inside ") + PathText(within));
    // Extra slashes after the prefix are dropped: within "/w", place "/w//a/b" gives "a/b". A
    // place equal to the top gives an empty step and is refused.
    QByteArray relative = place.mid(prefix.size());
    while (relative.startsWith('/'))
        relative.remove(0, 1);
    const QList<QByteArray> parts = relative.split('/');
    for (const QByteArray& part : parts)
        if (!ValidName(part))
            return Problem(RestoreProblem::OutsideFolder,
                           QStringLiteral("not inside ") + PathText(within));
    // "a/b/c" gives leaf "c" and folderWay "a/b"; a single step leaves folderWay empty, and the
    // root is used as it is.
    const QByteArray leaf = parts.back();
    const QByteArray folderWay = relative.left(relative.size() - leaf.size() - 1);
    if (!ValidName(trashName))
        return SystemProblem(RestoreProblem::Gone, ENOENT);

    Can* can = CanFor(trashFolder);
    if (!can->refusal.isEmpty())
        return Problem(RestoreProblem::TrashUnusable, can->refusal);
    struct stat entry;
    if (fstatat(can->filesFd, trashName.constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
        return SystemProblem(errno == ENOENT ? RestoreProblem::Gone : RestoreProblem::Failed,
                             errno);
    // MoveToTrashAt never trashes a folder, and none is moved back either.
    if (S_ISDIR(entry.st_mode))
        return SystemProblem(RestoreProblem::NotAFile, EISDIR);
    const QByteArray infoName = trashName + kInfoSuffix;
    QByteArray info;
    if (!ReadInfo(can->infoFd, infoName, info))
        return Problem(RestoreProblem::InfoMismatch,
                       QStringLiteral("its .trashinfo is missing or unreadable"));
    // Compared byte for byte after decoding and joining topdir, so an info file naming another
    // path, or none, blocks the move.
    if (TrashInfoPlace(info, can->topdir) != place)
        return Problem(RestoreProblem::InfoMismatch,
                       QStringLiteral("its .trashinfo names another place"));

    Root* root = RootFor(within);
    if (root->fd < 0)
        return Problem(RestoreProblem::WayBlocked,
                       PathText(within) + QStringLiteral(": ") + SystemReason(root->error));
    int folderFd = root->fd;
    if (!folderWay.isEmpty()) {
        // errno is saved at once because the fallback depends on it. For these errors the way is
        // tried again step by step: a real run makes missing folders, and a dry run refuses them
        // and reports `missing`.
        folderFd = OpenFolderBeneathAt(root->fd, folderWay);
        const int err = errno;
        if (folderFd < 0 &&
            (err == ENOENT || err == ENOSYS || err == ENAMETOOLONG || err == E2BIG)) {
            bool missing = false;
            folderFd = OpenFolderStepByStep(root->fd, folderWay,
                                            dryRun ? MissingFolders::Refuse : MissingFolders::Make,
                                            &missing);
            if (folderFd < 0 && missing) {
                // Only a dry run gets here: the folders would be made, so
                // the place is free.
                RestoreOutcome outcome;
                outcome.size = entry.st_size;
                return outcome;
            }
        }
        if (folderFd < 0) {
            // errno comes from whichever open failed last.
            const int why = errno;
            if (why == ELOOP || why == ENOTDIR || why == EXDEV)
                return Problem(RestoreProblem::WayBlocked,
                               QStringLiteral("a folder on the way is a symbolic link or a file"));
            return SystemProblem(RestoreProblem::WayBlocked, why);
        }
    }
    RestoreOutcome outcome;
    outcome.size = entry.st_size;
    struct stat there;
    // Anything at the leaf, even a dangling link, counts as taken; any fstatat failure counts as
    // free.
    if (dryRun) {
        if (fstatat(folderFd, leaf.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0)
            outcome = SystemProblem(RestoreProblem::PlaceTaken, EEXIST);
    } else {
        if (g_beforeRestore)
            g_beforeRestore(g_beforeRestoreData);
        // With RENAME_NOREPLACE the kernel fails with EEXIST instead of replacing what is at the
        // leaf, leaving no gap between the check and the move.
        int moved = renameat2(can->filesFd, trashName.constData(), folderFd, leaf.constData(),
                              RENAME_NOREPLACE);
        if (moved != 0 && errno == EINVAL) {
            // A file system without the flag: look first, as the trash does.
            if (fstatat(folderFd, leaf.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0)
                errno = EEXIST;
            else
                moved = renameat(can->filesFd, trashName.constData(), folderFd, leaf.constData());
        }
        if (moved != 0) {
            const int err = errno;
            // ENOTEMPTY is treated like EEXIST: both mean something occupies the place.
            outcome = SystemProblem(err == EEXIST || err == ENOTEMPTY ? RestoreProblem::PlaceTaken
                                    : err == ENOENT                   ? RestoreProblem::Gone
                                                                      : RestoreProblem::Failed,
                                    err);
        } else {
            // The entry is back; a leftover info file would show a ghost in
            // the trash, but the restore itself stands.
            unlinkat(can->infoFd, infoName.constData(), 0);
        }
    }
    // Only a folder opened beneath the root is closed here; the root's descriptor stays cached in
    // root_ for the next call.
    if (folderFd != root->fd)
        close(folderFd);
    return outcome;
}

} // namespace pgm::platform
