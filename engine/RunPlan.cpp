/*
 * Decides which checked watched folders a run walks, in list order, and collects each one's
 * matches. RunPlan prepares the search terms and walk options once. Each Next call closes the
 * previous folder's cursor, judges the next checked entry and, if it may be walked, walks it with
 * GetAllFiles. Walked folders are kept in walked_, which the options point to, so later entries
 * skip what earlier ones took in.
 */
#include "engine/RunPlan.h"

#include "engine/Filters.h"
#include "engine/SystemFolders.h"
#include "platform/FileOps.h"

#include <QStorageInfo>

#include <algorithm>

namespace pgm::engine {

bool IsOnOpticalDisc(const QByteArray& folder)
{
    const QStorageInfo storage(platform::PathText(folder));
    if (!storage.isValid())
        return false;
    const QByteArray type = storage.fileSystemType().toLower();
    // The type is lower-cased first, so an upper-case "ISO9660" or "UDF" counts too.
    return type == "iso9660" || type == "udf";
}

FolderVerdict JudgeWatchable(const QByteArray& folder, bool allowSystemFolders,
                             const OpticalDiscTest& onOpticalDisc)
{
    if (!allowSystemFolders && IsSystemFolder(folder))
        return FolderVerdict::SystemFolder;
    if (onOpticalDisc ? onOpticalDisc(folder) : IsOnOpticalDisc(folder))
        return FolderVerdict::OpticalDisc;
    return FolderVerdict::Walk;
}

QString FolderRefusalText(FolderVerdict verdict, const QString& entry)
{
    switch (verdict) {
    case FolderVerdict::SystemFolder:
        return SystemFolderText(entry);
    case FolderVerdict::OpticalDisc:
        return QStringLiteral("Das Verzeichnis ") + entry +
               QStringLiteral(" liegt auf einer CD-ROM/DVD-ROM und wird nicht überwacht: Dort "
                              "kann nicht gelöscht werden.");
    case FolderVerdict::Walk:
    case FolderVerdict::Missing:
        break;
    }
    return QString();
}

RunPlan::RunPlan(RunSource source, bool measure, int listingThreads)
    : source_(std::move(source)), terms_(BuildRunFilters(source_.filters))
{
    // The options point at this plan's own source_ and walked_, so they stay valid only as long as
    // the plan does; the plan cannot be copied.
    options_.conditions = &source_.conditions;
    options_.measure = measure;
    options_.clock = source_.clock;
    options_.listingThreads = listingThreads;
    options_.walkedBefore = &walked_;
}

std::int64_t RunPlan::Now() const
{
    return source_.clock ? source_.clock() : NowNs();
}

std::optional<PlannedFolder> RunPlan::Next(const std::function<bool()>& keepGoing)
{
    // The removals of the folder before are done.
    cursor_.Close();
    files_.Clear();
    const auto& folders = source_.folders;
    // Unchecked entries are skipped here. next_ moves past the entry taken before it is judged, so
    // a refused or missing entry is not met again.
    while (next_ < folders.size() && !folders[next_].checked)
        ++next_;
    if (next_ == folders.size())
        return std::nullopt;
    const CheckListModel::Entry& entry = folders[next_++];
    PlannedFolder planned;
    planned.entry = entry.text;
    planned.path = platform::PathBytes(entry.text);
    // In the run's order of old: a system folder is refused even when it
    // does not exist as written.
    if (!source_.allowSystemFolders && IsSystemFolder(planned.path)) {
        planned.verdict = FolderVerdict::SystemFolder;
        return planned;
    }
    // Only entries given from the root name a folder; anything else would
    // resolve against whatever the working folder happens to be.
    if (!entry.text.startsWith(u'/') || !platform::IsExistingFolder(planned.path)) {
        planned.verdict = FolderVerdict::Missing;
        return planned;
    }
    planned.verdict = JudgeWatchable(planned.path, true, source_.onOpticalDisc);
    if (planned.verdict != FolderVerdict::Walk)
        return planned;
    // A folder that cannot be opened yields an empty files_, since GetAllFiles clears the table
    // before it opens the folder.
    GetAllFiles(planned.path, files_, terms_, cursor_, keepGoing, options_);
    // Remembered only while a later entry may walk into them again.
    const bool laterWalk = std::any_of(folders.begin() + static_cast<std::ptrdiff_t>(next_),
                                       folders.end(), [](const auto& e) { return e.checked; });
    // Example: with /a and /a/b both checked, walking /a records the identity of /a/b among its
    // folders, so the later walk of /a/b returns at once with nothing.
    if (laterWalk)
        for (std::size_t i = 0; i < files_.FolderCount(); ++i)
            walked_.insert(files_.Id(static_cast<CollectedFiles::FolderIndex>(i)));
    return planned;
}

} // namespace pgm::engine
