#pragma once

#include "engine/CollectedFiles.h"
#include "engine/Conditions.h"
#include "engine/DailyTally.h"
#include "engine/RunPlan.h"
#include "engine/TrashRecord.h"
#include "platform/InstanceLock.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace pgm::engine {

class CheckListModel;
class RunHost;

// What one step of a run did, for a host that shows more than the log's
// texts: the path as the system's bytes and the system's reason of a failure.
struct RunEvent
{
    enum class Kind
    {
        Removed,
        Failed,
        FolderMissing, // a checked watched folder that is no folder (path empty)
        FolderRefused, // a system folder or one on a CD/DVD, left out (path empty; `refusal`)
        Kept,          // collected, but young or small by the time of its removal
    };
    Kind kind = Kind::Removed;
    bool direct = true; // deleted, else moved to the trash
    QByteArray path;
    QString text;          // the path as the log shows it (the entry text when missing)
    std::int64_t size = 0; // bytes counted for a removal
    QString reason;        // why a removal failed
    FolderVerdict refusal = FolderVerdict::Walk; // why a folder was left out
};

// "pgm-run.lock" in the data folder: one cleaning run per account at a time,
// whichever program starts it. Not the instance lock, which the window holds
// for as long as it is open.
QString RunLockPathIn(const QString& dataFolder);

// The cleaning run over the two lists: walks every checked folder, removes
// what a checked filter matches and reports each outcome through the host.
class Cleaner
{
public:
    Cleaner(CheckListModel& watchFolderList, CheckListModel& filterList, RunHost& host);

    // Set by the interactive starter around its run: vanished folders are
    // then asked about and dropped from the list at the end.
    bool InteractiveRun = false;
    // Runs walk the root of the file system and folders that hold the home
    // folder only when this is set (a command line that says so); otherwise
    // such an entry is left out, and the first run that meets it says why.
    // A folder on a CD or DVD is left out the same way.
    bool AllowSystemFolders = false;
    OpticalDiscTest OnOpticalDisc; // IsOnOpticalDisc when empty
    // What every run obeys besides the filters: minimum age and size, and
    // the exceptions. Taken at the start of each run. An entry that the
    // conditions keep at its removal (changed since the walk) is told as
    // Kept, and is neither counted nor logged.
    Conditions RunConditions;
    // The clock of the age rule and of the tally's day (nanoseconds since
    // the epoch); NowNs when empty.
    std::function<std::int64_t()> Clock;
    bool AbortRequested() const { return abortRequested_; }
    // Totals of the current or last run.
    std::int64_t FileCount() const { return fileCount_; }
    std::int64_t ByteTotal() const { return byteTotal_; }
    std::int64_t KeptCount() const { return keptCount_; }
    std::int64_t FailedCount() const { return failedCount_; } // removals that failed
    bool Running() const { return running_; }
    // What a run started now would be given: the lists as they stand and
    // the options above. A preview plans from the same.
    RunSource Source() const;

    // The account's run lock, shared with every other program that cleans
    // for this account (see RunLockPathIn); empty: runs take no lock.
    QString RunLockPath;
    using LockOutcome = platform::InstanceLock::Outcome;
    // Takes the run lock ahead of a run, so that a starter knows before it
    // writes records of its own; the next StartDeleting keeps it and lets it
    // go at its end. ReleaseRunLock lets it go when no run follows. Acquired
    // when no lock path is set.
    LockOutcome TakeRunLock();
    void ReleaseRunLock();
    // Where a run records the trash entries its files became, for an undo
    // (see TrashRecordPathIn); empty: runs record nothing.
    QString TrashRecordPath;
    // Where every run that removed something adds its files and bytes to
    // the local day of its end by Clock (see TallyPathIn); empty: runs
    // count nothing.
    QString TallyPath;

    // Why the last TakeRunLock failed (the file and the system's reason).
    QString RunLockError() const;

    // Why the last StartDeleting did nothing.
    enum class Refusal
    {
        None,
        Running,    // a run of this object is in progress
        LockBusy,   // another run of this account holds the run lock
        LockFailed, // the run lock could not be opened (RunLockError)
    };
    Refusal LastRefusal() const { return refusal_; }

    // Told of every removal and every missing folder, when set.
    std::function<void(const RunEvent&)> EventObserver;
    // Folders entered by the walk of the current or last run.
    std::int64_t FoldersWalked() const { return foldersWalked_; }

    // One run. Returns false, doing nothing, while a run is in progress
    // (runs never overlap) or while another run of this account holds the
    // run lock; LastRefusal tells which. A log write error ends the run with
    // the state idle again and reaches the caller.
    bool StartDeleting();
    // The abort button: takes effect before the next file of the run.
    void AbortButtonClick();
    // The window is closing: the run ends before its next file or folder,
    // without a notice and without dropping folders, and logs the abort and
    // its summary. No effect outside a run.
    void StopForClose();

private:
    void Log(const QString& title, const QString& description);
    void ReportOutcome(const QString& title, const QString& status, const QString& popup,
                       const QString& pathText);
    void Tell(RunEvent::Kind kind, bool direct, const QByteArray& path, const QString& text,
              std::int64_t size, const QString& reason,
              FolderVerdict refusal = FolderVerdict::Walk);
    void LogSummary();
    void RefuseFolder(FolderVerdict verdict, const QString& text);
    void Abort();
    void Stop();
    // Remove one entry of the plan's current folder, reached through its cursor.
    bool myDeleteFile(RunPlan& plan, std::size_t entry);
    bool myRecycleFile(RunPlan& plan, std::size_t entry);
    std::int64_t Now() const;
    void ReportTrashRefused(std::uint64_t device, const QString& reason, const QString& folderText);
    void ReportRecordError();
    void FinishTrashRecord();
    void FinishTally();
    QString WriteTally();

    CheckListModel& watchFolderList_;
    CheckListModel& filterList_;
    RunHost& host_;
    bool running_ = false;
    bool abortRequested_ = false;
    bool stopRequested_ = false;
    std::int64_t fileCount_ = 0;
    std::int64_t byteTotal_ = 0;
    std::int64_t keptCount_ = 0;
    std::int64_t failedCount_ = 0;
    std::int64_t foldersWalked_ = 0;
    Refusal refusal_ = Refusal::None;
    std::optional<platform::InstanceLock> runLock_;
    QString runLockError_;
    TrashRunRecorder recorder_;
    bool tallyDone_ = false;                    // this run's removals are counted
    std::vector<std::uint64_t> trashRefusedOn_; // devices already explained in this run
    QStringList systemFoldersTold_;             // entries already explained
};

// Size of an entry of an open folder in bytes, without opening it (0 for a
// folder, a link or anything that cannot be measured).
std::int64_t FileSizeOf(int folderFd, const QByteArray& name);

// A path as the pop-up's markup shows it character for character.
QString PopupEscaped(const QString& text);

} // namespace pgm::engine
