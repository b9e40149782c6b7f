/*
 * Turns the command line's arguments and the data folder's stored settings into one CleanPlan, or
 * into a single error line. MakePlan first checks everything the command line gives without
 * reading any file, then reads the settings store if the data folder exists, then lays the command
 * line's overrides over what was read. Each --folder goes first through AbsoluteFolder, which
 * makes a relative path absolute from the working folder, then through CheckFolderArgument, which
 * probes the folder itself. The first problem found ends MakePlan and becomes the result's error.
 */
#include "clean/CleanPlan.h"

#include "clean/Texts.h"
#include "engine/Filters.h"
#include "engine/RunPlan.h"
#include "platform/FileOps.h"
#include "platform/Result.h"
#include "settings/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace pgm::clean {
namespace {

// For the messages: the bytes as text, invalid ones shown as replacements.
QString Shown(const QByteArray& bytes)
{
    return platform::PathText(bytes);
}

bool AnyChecked(const std::vector<engine::CheckListModel::Entry>& entries)
{
    // An empty list counts as having nothing checked, so MakePlan refuses it as well.
    return std::any_of(entries.begin(), entries.end(),
                       [](const engine::CheckListModel::Entry& e) { return e.checked; });
}

// The working folder as the system's bytes; empty when it cannot be had
// (errno says why), as when it was removed.
QByteArray WorkingFolder()
{
    QByteArray buffer(4096, '\0');
    // getcwd fails with ERANGE when the path does not fit, so the buffer is doubled (4096, 8192,
    // …) and tried again. Any other failure returns empty with errno as getcwd left it.
    while (!getcwd(buffer.data(), static_cast<std::size_t>(buffer.size()))) {
        if (errno != ERANGE)
            return QByteArray();
        buffer.resize(buffer.size() * 2);
    }
    // Cut at the terminator so that the zero bytes left in the buffer do not become part of the
    // path.
    buffer.truncate(static_cast<qsizetype>(std::strlen(buffer.constData())));
    // Linux marks a working folder outside the process's root this way.
    if (!buffer.startsWith('/')) {
        // Set so that the caller's SystemReason(errno) reports a missing folder.
        errno = ENOENT;
        return QByteArray();
    }
    return buffer;
}

} // namespace

FolderArgument AbsoluteFolder(const QByteArray& path, const Texts& texts)
{
    FolderArgument result;
    // An empty argument names no folder, so the message carries no path.
    if (path.isEmpty()) {
        result.error = texts.FolderMissing();
        return result;
    }
    if (path.startsWith('/')) {
        result.path = path;
        return result;
    }
    const QByteArray working = WorkingFolder();
    if (working.isEmpty()) {
        result.error = texts.FolderUnreadable() + Shown(path) + QStringLiteral(": ") +
                       platform::SystemReason(errno);
        return result;
    }
    QByteArray absolute = working;
    // Example: working "/home/u" and path "a/./b/" split into "a", ".", "b" and "", giving
    // "/home/u/a/b".
    for (const QByteArray& part : path.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            // Up from where the system stands, which is not the part before
            // when that is a link. Where it cannot resolve, the path stays as
            // written and the checks say what is wrong with it.
            char* real = realpath(absolute.constData(), nullptr);
            struct stat st = {};
            if (!real || stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) {
                std::free(real);
                // Falls back to the plain joined text, for example "/home/u/x/../y" when x does
                // not exist; CheckFolderArgument then reports what is wrong with it.
                result.path = working + '/' + path;
                return result;
            }
            absolute = real;
            std::free(real);
            const qsizetype slash = absolute.lastIndexOf('/');
            // Drops the last part of the resolved path: "/home/u" becomes "/home", and "/home"
            // (slash at 0) or "/" becomes "/".
            absolute.truncate(slash > 0 ? slash : 1);
            continue;
        }
        // Avoids a double slash when going on from the root.
        if (!absolute.endsWith('/'))
            absolute += '/';
        absolute += part;
    }
    result.path = absolute;
    return result;
}

QString CheckFolderArgument(const QByteArray& path, const Texts& texts, bool allowSystemFolder)
{
    // A path that is still relative here is reported as a missing folder.
    if (!path.startsWith('/'))
        return texts.FolderMissing() + Shown(path);
    // The list holds text: a name that does not survive the way there and
    // back would make the run clean some other folder, or none.
    if (platform::PathBytes(platform::PathText(path)) != path)
        return texts.FolderNotEncodable() + Shown(path);
    // Without trailing slashes: "link/" would be looked at through the link.
    QByteArray bare = path;
    // Keeps a lone "/" as it is; "/data//" becomes "/data".
    while (bare.size() > 1 && bare.endsWith('/'))
        bare.chop(1);
    struct stat st = {};
    // lstat looks at the entry itself, so a link is seen as a link and not as its target.
    if (lstat(bare.constData(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return texts.FolderMissing() + Shown(path);
        return texts.FolderUnreadable() + Shown(path) + QStringLiteral(": ") +
               platform::SystemReason(errno);
    }
    if (S_ISLNK(st.st_mode))
        return texts.FolderIsLink() + Shown(path);
    if (!S_ISDIR(st.st_mode))
        return texts.FolderNotFolder() + Shown(path);
    // O_NOFOLLOW makes the open fail if a link has taken the folder's place since the lstat,
    // instead of following it.
    const int fd = open(bare.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
    // Taken at once, before close can change errno.
    const int err = errno;
    if (!dir) {
        if (fd >= 0)
            close(fd);
        return texts.FolderUnreadable() + Shown(path) + QStringLiteral(": ") +
               platform::SystemReason(err);
    }
    // Listing takes read permission, entering the subfolders search permission.
    errno = 0;
    // readdir returns null both at the end of a listing and on an error. Because errno was cleared
    // just before, a null with errno still 0 means the listing worked.
    const bool listed = readdir(dir) != nullptr || errno == 0;
    const int listErr = errno;
    closedir(dir);
    if (!listed)
        return texts.FolderUnreadable() + Shown(path) + QStringLiteral(": ") +
               platform::SystemReason(listErr);
    // Search permission is needed to go into the folder.
    if (access(bare.constData(), X_OK) != 0)
        return texts.FolderUnreadable() + Shown(path) + QStringLiteral(": ") +
               platform::SystemReason(errno);
    // A folder on a CD or DVD is left out by the run, which says why.
    if (engine::JudgeWatchable(bare, allowSystemFolder) == engine::FolderVerdict::SystemFolder)
        return texts.FolderIsSystem() + Shown(path);
    return QString();
}

QString DataFolderOf(const Arguments& arguments, const QString& defaultDataFolder)
{
    // A given --data-folder is decoded as a file name. Without one, the process's default is used.
    const QString given =
        arguments.dataFolder ? QFile::decodeName(*arguments.dataFolder) : defaultDataFolder;
    if (given.isEmpty())
        return QString();
    // A relative folder is made absolute against the current folder: "cfg" in /home/u gives
    // "/home/u/cfg/".
    QString folder = QFileInfo(given).absoluteFilePath();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

PlanResult MakePlan(const Arguments& arguments, const QString& defaultDataFolder,
                    const Texts& texts)
{
    PlanResult result;
    CleanPlan& plan = result.plan;
    // Returns the whole result with the error set. The plan in it may be partly filled.
    auto fail = [&result](const QString& error) {
        result.error = error;
        return result;
    };

    // The command line's conditions, checked before anything is read.
    std::optional<engine::Amount> olderThan;
    std::optional<engine::Amount> largerThan;
    // A duration that cannot be used ends the plan before any file is read, with the option, the
    // problem and the text as given.
    if (arguments.olderThan) {
        olderThan = engine::ParseDuration(QString::fromLocal8Bit(*arguments.olderThan));
        if (!olderThan->ok())
            return fail(texts.BadAmount(QStringLiteral("--older-than"), olderThan->problem,
                                        Shown(*arguments.olderThan)));
    }
    if (arguments.largerThan) {
        largerThan = engine::ParseSize(QString::fromLocal8Bit(*arguments.largerThan));
        if (!largerThan->ok())
            return fail(texts.BadAmount(QStringLiteral("--larger-than"), largerThan->problem,
                                        Shown(*arguments.largerThan)));
    }
    engine::Conditions excluded;
    // These exceptions go into a scratch Conditions only so that they are checked here.
    // plan.conditions is replaced by the stored ones later, so they are added again after that.
    for (const QByteArray& exclusion : arguments.exclusions) {
        const engine::Conditions::ExceptionProblem problem = excluded.AddException(exclusion);
        if (problem != engine::Conditions::ExceptionProblem::None)
            return fail(texts.BadException(problem, Shown(exclusion)));
    }

    for (const QByteArray& given : arguments.folders) {
        const FolderArgument folder = AbsoluteFolder(given, texts);
        if (!folder.error.isEmpty())
            return fail(folder.error);
        const QString problem =
            CheckFolderArgument(folder.path, texts, arguments.allowSystemFolder);
        if (!problem.isEmpty())
            return fail(problem);
        // Each folder from the command line is checked.
        plan.folders.push_back({platform::PathText(folder.path), true});
    }
    for (const QByteArray& mask : arguments.filters) {
        if (mask.isEmpty())
            return fail(texts.FilterEmpty());
        if (mask.contains('/'))
            return fail(texts.FilterSlash() + Shown(mask));
        plan.filters.push_back({QString::fromLocal8Bit(mask), true});
    }

    // An explicit but empty --data-folder is refused, not taken as the default.
    if (arguments.dataFolder && arguments.dataFolder->isEmpty())
        return fail(texts.DataFolderMissing());
    const QString folder = DataFolderOf(arguments, defaultDataFolder);
    plan.dataFolder = folder;
    const QFileInfo info(folder);
    plan.dataFolderExists = info.exists();
    if (plan.dataFolderExists && !info.isDir())
        return fail(texts.DataFolderNotFolder() + folder);
    // The data folder must exist when it was named, or when a list has to come from it. With both
    // --folder and --filter and no --data-folder, a missing one leaves the plan's own defaults.
    const bool needed =
        arguments.dataFolder || arguments.folders.empty() || arguments.filters.empty();
    if (!plan.dataFolderExists && needed)
        return fail(texts.DataFolderMissing() + folder +
                    (arguments.dataFolder ? QString() : texts.NoSettingsHint()));

    if (plan.dataFolderExists) {
        // The store reports a file it cannot read as a value; a run on what
        // it hands out instead (defaults, unchecked entries) would not be
        // what the user stored.
        settings::SettingsStore store(folder);
        QString error;
        const settings::StoredOptions options = store.ReadOptions(&error);
        if (!error.isEmpty())
            return fail(texts.SettingsUnreadable() + error);
        plan.direct = options.Loeschmethode == 0;
        plan.logging = options.Logfile;
        auto exceptions = store.ReadExceptions(&error);
        if (!error.isEmpty())
            return fail(texts.SettingsUnreadable() + error);
        // A missing exceptions list counts as none.
        engine::ConditionsResult stored = engine::MakeConditions(
            options.MinAgeMinutes, options.MinSizeKB,
            exceptions.value_or(std::vector<engine::CheckListModel::Entry>()));
        if (!stored.ok())
            return fail(texts.StoredExceptionUnusable() +
                        texts.BadException(stored.problem, stored.entry));
        plan.conditions = std::move(stored.conditions);
        // Stored folders are read only when the command line gave none. Without stored folders and
        // without an error, the list stays empty and is refused at the check below.
        if (arguments.folders.empty()) {
            if (auto folders = store.ReadFolders(&error))
                plan.folders = std::move(*folders);
            if (!error.isEmpty())
                return fail(texts.SettingsUnreadable() + error);
        }
        if (arguments.filters.empty()) {
            auto filters = store.ReadFilters(&error);
            if (!error.isEmpty())
                return fail(texts.SettingsUnreadable() + error);
            // Without stored filters, the default masks are used, each of them checked.
            if (filters) {
                plan.filters = std::move(*filters);
            } else {
                for (const QString& text : engine::DefaultFilters())
                    plan.filters.push_back({text, true});
            }
        }
    }
    // --direct, when given, replaces the stored deletion method whichever way it points.
    if (arguments.direct)
        plan.direct = *arguments.direct;
    // Applied after the stored conditions were copied in, so the command line's minimum replaces
    // the stored one.
    if (olderThan)
        plan.conditions.minAgeSeconds = olderThan->value;
    if (largerThan)
        plan.conditions.minSizeBytes = largerThan->value;
    for (const QByteArray& exclusion : arguments.exclusions)
        plan.conditions.AddException(exclusion); // checked above
    // Checked after all overrides, on the lists the run would use.
    if (!AnyChecked(plan.folders))
        return fail(texts.NoCheckedFolder());
    if (!AnyChecked(plan.filters))
        return fail(texts.NoCheckedFilter());
    if (!arguments.allowSystemFolder) {
        // Said here, in the command's language, before anything is done;
        // the run would leave such an entry out anyway.
        std::erase_if(plan.folders, [&plan](const engine::CheckListModel::Entry& entry) {
            const bool refused =
                entry.checked && engine::JudgeWatchable(platform::PathBytes(entry.text), false) ==
                                     engine::FolderVerdict::SystemFolder;
            if (refused)
                plan.systemFoldersLeftOut.push_back(entry.text);
            return refused;
        });
    }
    return result;
}

} // namespace pgm::clean
