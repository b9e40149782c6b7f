#pragma once

#include "engine/CheckListModel.h"
#include "engine/CollectedFiles.h"
#include "engine/Conditions.h"
#include "engine/FileCollector.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace pgm::engine {

// How a run takes one checked entry of the watched folder list.
enum class FolderVerdict
{
    Walk,         // an existing folder given from the root, that may be watched
    Missing,      // not given from the root, not there, or not a folder
    SystemFolder, // the root or a folder that holds the home folder, not allowed
    OpticalDisc,  // on a CD or DVD: nothing can be removed there
};

// True when `folder` lies on an optical disc (iso9660 or udf).
using OpticalDiscTest = std::function<bool(const QByteArray& folder)>;
bool IsOnOpticalDisc(const QByteArray& folder);

// Whether a folder may be watched at all, whatever the list says: Walk, or
// SystemFolder (unless allowed) or OpticalDisc. The list refuses to take
// such a folder, and a run leaves a listed one out. `onOpticalDisc` empty:
// IsOnOpticalDisc.
FolderVerdict JudgeWatchable(const QByteArray& folder, bool allowSystemFolders,
                             const OpticalDiscTest& onOpticalDisc = {});

// Why a run leaves a refused folder out, in German as the window and the
// log say it (SystemFolder or OpticalDisc; empty for the others).
QString FolderRefusalText(FolderVerdict verdict, const QString& entry);

// What a run is given: the lists as they stand (unchecked entries too), the
// conditions, and what the caller allows. The window, the preview,
// purgomat-clean and the benchmark fill it; the plan applies every rule.
struct RunSource
{
    std::vector<CheckListModel::Entry> folders;
    std::vector<CheckListModel::Entry> filters;
    Conditions conditions;
    bool allowSystemFolders = false;
    // The clock ages are judged by (nanoseconds since the epoch); NowNs when empty.
    std::function<std::int64_t()> clock;
    OpticalDiscTest onOpticalDisc; // IsOnOpticalDisc when empty
};

// One checked watched folder entry as the plan met it.
struct PlannedFolder
{
    QString entry;   // the list's text
    QByteArray path; // as the system's bytes
    FolderVerdict verdict = FolderVerdict::Missing;
};

// What a run removes, folder by folder, in the run's order. Each checked
// entry is judged when the run reaches it (folders vanish and appear while
// a run works); a folder that may be walked yields every entry that a
// checked filter matches and the conditions allow, each once: a name that
// two filters match, or a folder that an earlier watched folder of the same
// run took in already (nested or repeated entries), is not collected again.
// The run removes exactly these; a preview and a dry run show them.
class RunPlan
{
public:
    // `measure`: every entry with its size and change time (CollectedFiles::
    // Measured), as a preview and a dry run show them. `listingThreads` as
    // CollectOptions has it.
    explicit RunPlan(RunSource source, bool measure = false, int listingThreads = -1);
    RunPlan(const RunPlan&) = delete;
    RunPlan& operator=(const RunPlan&) = delete;

    // Goes on to the next checked entry; nothing when none is left. One
    // that may be walked is walked now: Files() holds what it yields, and
    // Cursor() is open on it for the removal until the next call. Otherwise
    // Files() is empty. `keepGoing` runs once per folder before it is
    // entered; false ends that walk there (the caller decides whether to
    // go on).
    std::optional<PlannedFolder> Next(const std::function<bool()>& keepGoing = {});

    const CollectedFiles& Files() const { return files_; }
    FolderCursor& Cursor() { return cursor_; }
    // The conditions every entry is judged by, in the walk and again at its removal.
    const Conditions& RunConditions() const { return source_.conditions; }
    // The time now by the plan's clock.
    std::int64_t Now() const;

private:
    RunSource source_;
    QStringList terms_;
    CollectOptions options_;
    std::size_t next_ = 0;
    CollectedFiles files_;
    FolderCursor cursor_;
    WalkedFolders walked_; // by the earlier walks of this plan
};

} // namespace pgm::engine
