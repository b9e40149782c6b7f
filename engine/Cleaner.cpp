/*
 * Runs one cleaning pass: takes the account's run lock, turns the two check lists into a RunPlan,
 * walks each planned folder and deletes or trashes its collected files one by one. Each outcome
 * goes to the log, the status line, pop-ups and an optional observer. Control returns to the
 * host's event loop before every folder and file, which is where abort and close requests arrive;
 * the run checks them between files. The counters, trash record and tally are per-run state reset
 * at the start, and RunGuard restores the idle state, finishes the record and tally and lets the
 * lock go on every exit, an exception included.
 */
#include "engine/Cleaner.h"

#include "engine/CheckListModel.h"
#include "engine/CheckedRemoval.h"
#include "engine/RunHost.h"
#include "platform/FileOps.h"
#include "platform/Mounts.h"

#include <QDateTime>

#include <algorithm>
#include <vector>

namespace pgm::engine {
namespace {

// Returns the run to idle however it ends, also when a log error ends it,
// and lets the run lock go.
class RunGuard
{
public:
    RunGuard(bool& running, bool& abortRequested, bool& stopRequested, RunHost& host,
             std::function<void()> release)
        : running_(running), abortRequested_(abortRequested), stopRequested_(stopRequested),
          host_(host), release_(std::move(release))
    {
        // The guard is built only after every refusal check, so a refused call never sets running_
        // or runs the release.
        running_ = true;
    }
    ~RunGuard()
    {
        running_ = false;
        abortRequested_ = false;
        stopRequested_ = false;
        host_.SetAbortEnabled(false);
        release_();
    }
    RunGuard(const RunGuard&) = delete;
    RunGuard& operator=(const RunGuard&) = delete;

private:
    bool& running_;
    bool& abortRequested_;
    bool& stopRequested_;
    RunHost& host_;
    std::function<void()> release_;
};

QString Summary(std::int64_t files, std::int64_t bytes, const QString& ending)
{
    // Example: 3 files, 4096 bytes and the ending "deleted!" give "3 Files with together 4096
    // Bytes have been deleted!".
    return QString::number(files) + QStringLiteral(" Files with together ") +
           QString::number(bytes) + QStringLiteral(" Bytes have been ") + ending;
}

// A folder of the walk is gone or was swapped since the walk saw it.
QString FolderChangedReason()
{
    return QStringLiteral("folder changed");
}

} // namespace

QString RunLockPathIn(const QString& dataFolder)
{
    QString folder = dataFolder;
    // The slash is added only when missing: "/data" and "/data/" both give "/data/pgm-run.lock".
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder + QStringLiteral("pgm-run.lock");
}

std::int64_t FileSizeOf(int folderFd, const QByteArray& name)
{
    return platform::SizeAt(folderFd, name);
}

QString PopupEscaped(const QString& text)
{
    QString out = text;
    // The ampersand goes first; replaced after the brackets it would turn "&lt;" into "&amp;lt;".
    // Example: "a<b&c" becomes "a&lt;b&amp;c".
    out.replace(u'&', QStringLiteral("&amp;"));
    out.replace(u'<', QStringLiteral("&lt;"));
    out.replace(u'>', QStringLiteral("&gt;"));
    return out;
}

Cleaner::Cleaner(CheckListModel& watchFolderList, CheckListModel& filterList, RunHost& host)
    : watchFolderList_(watchFolderList), filterList_(filterList), host_(host)
{}

RunSource Cleaner::Source() const
{
    RunSource source;
    source.folders = watchFolderList_.Entries();
    source.filters = filterList_.Entries();
    // The options are read at each call, so changing them takes effect from the next run or
    // preview.
    source.conditions = RunConditions;
    source.allowSystemFolders = AllowSystemFolders;
    source.clock = Clock;
    source.onOpticalDisc = OnOpticalDisc;
    return source;
}

Cleaner::LockOutcome Cleaner::TakeRunLock()
{
    // Without a path no lock object is made, and ReleaseRunLock has nothing to let go.
    if (RunLockPath.isEmpty())
        return LockOutcome::Acquired;
    // A lock a starter already took at the same path is kept rather than taken twice; one held for
    // a different path is dropped and the new path tried.
    if (runLock_ && runLock_->Held() && runLock_->Path() == RunLockPath)
        return LockOutcome::Acquired;
    runLock_.reset();
    runLockError_.clear();
    runLock_.emplace(RunLockPath);
    const LockOutcome outcome = runLock_->TryLock();
    // On Busy or Failed the error is kept for RunLockError and the object dropped, so after this
    // call runLock_ holds a lock only when it was acquired.
    if (outcome != LockOutcome::Acquired) {
        runLockError_ = runLock_->Error();
        runLock_.reset();
    }
    return outcome;
}

void Cleaner::ReleaseRunLock()
{
    // Not while a run works: its lock is let go when it ends.
    if (!running_)
        runLock_.reset();
}

QString Cleaner::RunLockError() const
{
    return runLockError_;
}

void Cleaner::AbortButtonClick()
{
    // Outside a run the button is disabled; a stale request must not end
    // the next run at its first file.
    if (running_)
        abortRequested_ = true;
}

void Cleaner::StopForClose()
{
    if (running_)
        stopRequested_ = true;
}

void Cleaner::Log(const QString& title, const QString& description)
{
    if (host_.LoggingOn())
        host_.AddLogRecord(LogTimeStamp(), title, description);
}

bool Cleaner::StartDeleting()
{
    if (running_) {
        refusal_ = Refusal::Running;
        return false;
    }
    switch (TakeRunLock()) {
    case LockOutcome::Acquired:
        break;
    case LockOutcome::Busy:
        refusal_ = Refusal::LockBusy;
        return false;
    case LockOutcome::Failed:
        refusal_ = Refusal::LockFailed;
        return false;
    }
    refusal_ = Refusal::None;
    // The release lambda runs in the guard's destructor on every return below and when an
    // exception leaves StartDeleting; the tally call in it does nothing when FinishTally already
    // wrote this run's tally, through tallyDone_.
    RunGuard guard(running_, abortRequested_, stopRequested_, host_, [this] {
        recorder_.Finish();
        // A run ended by a failing log is counted too, with no record of a
        // tally error: that log is what failed.
        WriteTally();
        runLock_.reset();
    });
    host_.SetAbortEnabled(true);
    // Totals and per-run sets restart here, so the getters report the last run until the next one
    // begins.
    fileCount_ = 0;
    byteTotal_ = 0;
    keptCount_ = 0;
    failedCount_ = 0;
    foldersWalked_ = 0;
    trashRefusedOn_.clear();
    tallyDone_ = false;
    recorder_.Begin(TrashRecordPath);

    QStringList foldersToDrop;
    // The run works on the lists as they were at its start; edits made
    // meanwhile act on the lists themselves.
    RunPlan plan(Source());
    // Handed to plan.Next: it lets queued clicks through, answers false once StopForClose was
    // requested, and counts each true answer as one walked folder.
    const auto pump = [this] {
        host_.ProcessEvents();
        if (stopRequested_)
            return false;
        ++foldersWalked_;
        return true;
    };

    while (!stopRequested_) {
        const std::optional<PlannedFolder> folder = plan.Next(pump);
        // No folder left ends the walk normally.
        if (!folder)
            break;
        switch (folder->verdict) {
        case FolderVerdict::Walk:
            recorder_.EnterFolder(folder->path);
            for (std::size_t i = 0; i < plan.Files().Size() && !stopRequested_; ++i) {
                // Checked before each file, so a click processed during the previous removal ends
                // the run before the next; Abort logs no summary and drops no missing folders.
                if (abortRequested_) {
                    Abort();
                    return true;
                }
                // Asked per file, so the host's choice is read afresh for every removal.
                if (host_.DirectDeleteChosen())
                    myDeleteFile(plan, i);
                else
                    myRecycleFile(plan, i);
            }
            break;
        case FolderVerdict::SystemFolder:
        case FolderVerdict::OpticalDisc:
            RefuseFolder(folder->verdict, folder->entry);
            break;
        case FolderVerdict::Missing:
            Tell(RunEvent::Kind::FolderMissing, true, QByteArray(), folder->entry, 0, QString());
            Log(QStringLiteral(" Folder doesnt exist "), folder->entry);
            // Only an interactive run asks; a yes is only collected here and acted on after the
            // walk, and not at all if the run is stopped.
            if (InteractiveRun &&
                host_.AskQuestion(QStringLiteral("Achtung! Das Verzeichnis ") + folder->entry +
                                      QStringLiteral(" existiert nicht! Möchten Sie ihn "
                                                     "entfernen, ansonsten wird es übersprungen!"),
                                  QStringLiteral("Bestätigung erforderlich")))
                foldersToDrop.append(folder->entry);
            break;
        }
    }
    if (stopRequested_) {
        Stop();
        return true;
    }

    if (InteractiveRun) {
        for (const QString& text : foldersToDrop) {
            // Every entry with that text goes, duplicates included; the index advances only past
            // entries that stay, since Delete shifts the rest down. Example: ["a","x","a"] without
            // "a" deletes row 0, keeps "x" at row 0, deletes row 1, leaving ["x"].
            for (int i = 0; i < watchFolderList_.Count();) {
                if (watchFolderList_.Text(i) == text) {
                    Log(QStringLiteral(" Folder removed from List "), text);
                    watchFolderList_.Delete(i);
                } else {
                    ++i;
                }
            }
        }
    }
    // The normal end: the record is finished first, then the summary logged, then the tally
    // written, so a tally error is logged after the summary.
    FinishTrashRecord();
    LogSummary();
    FinishTally();
    return true;
}

void Cleaner::RefuseFolder(FolderVerdict verdict, const QString& text)
{
    // The event goes out on every run; only the log line and the error dialog are limited.
    Tell(RunEvent::Kind::FolderRefused, true, QByteArray(), text, 0, QString(), verdict);
    // Once per entry while the program runs, not at every automatic turn.
    if (systemFoldersTold_.contains(text))
        return;
    systemFoldersTold_.append(text);
    const QString why = FolderRefusalText(verdict, text);
    Log(QStringLiteral(" Folder not watched "), why);
    host_.ShowError(why, QStringLiteral("Fehler"));
}

void Cleaner::Tell(RunEvent::Kind kind, bool direct, const QByteArray& path, const QString& text,
                   std::int64_t size, const QString& reason, FolderVerdict refusal)
{
    if (!EventObserver)
        return;
    RunEvent event;
    event.kind = kind;
    event.direct = direct;
    event.path = path;
    event.text = text;
    event.size = size;
    event.reason = reason;
    event.refusal = refusal;
    EventObserver(event);
}

void Cleaner::LogSummary()
{
    // The summary follows the host's choice of direct deletion as it stands at the end of the run.
    if (host_.DirectDeleteChosen())
        Log(QStringLiteral(" Direct Deleting finished "),
            Summary(fileCount_, byteTotal_, QStringLiteral("deleted!")));
    else
        Log(QStringLiteral(" Moving to trashcan finished "),
            Summary(fileCount_, byteTotal_, QStringLiteral("sent to trashcan!")));
}

void Cleaner::Abort()
{
    // Unlike Stop, Abort shows a notice and logs no summary; the counts still reach the tally.
    abortRequested_ = false;
    host_.SetAbortEnabled(false);
    host_.ShowError(QStringLiteral("Aktion abgebrochen!!"), QStringLiteral("Abbruch"));
    Log(QStringLiteral(" Purgomat aborted by User "), QString());
    FinishTrashRecord();
    FinishTally();
}

void Cleaner::Stop()
{
    // The window is going away: no notice to click, but the log tells how
    // far the run got.
    stopRequested_ = false;
    abortRequested_ = false;
    host_.SetAbortEnabled(false);
    Log(QStringLiteral(" Purgomat aborted by User "), QString());
    FinishTrashRecord();
    LogSummary();
    FinishTally();
}

void Cleaner::ReportOutcome(const QString& title, const QString& status, const QString& popup,
                            const QString& pathText)
{
    Log(title, QStringLiteral(" ") + pathText);
    host_.SetStatusText(status + pathText);
    if (host_.MessagesOn())
        host_.PopupMessage(popup + PopupEscaped(pathText));
}

std::int64_t Cleaner::Now() const
{
    return Clock ? Clock() : NowNs();
}

bool Cleaner::myDeleteFile(RunPlan& plan, std::size_t entry)
{
    // Processing events before each file is what lets an abort or close click arrive between two
    // files.
    host_.ProcessEvents();
    const CollectedFiles& files = plan.Files();
    FolderCursor& cursor = plan.Cursor();
    const Conditions& conditions = plan.RunConditions();
    const CollectedFiles::FolderIndex folder = files.FolderOf(entry);
    const QByteArray name = files.Name(entry);
    // A folder that is no longer the one the walk saw, or no longer inside
    // the watched folder, is a failure, never a removal somewhere else.
    const int fd = cursor.ReachFromRoot(files, folder);
    std::int64_t size = 0;
    const QByteArray path = cursor.Prefix(files, folder) + name;
    const QString pathText = platform::PathText(path);
    // Starts as the folder-changed failure, which stands when the folder could not be reached (fd
    // below zero).
    platform::Result deleted = platform::Result::Failure(FolderChangedReason());
    if (fd >= 0 && conditions.NeedsFacts()) {
        // Judged again from the removal's own measurement: the file may have
        // been replaced or rewritten since the walk.
        const CheckedOutcome outcome = DeleteIfDue(fd, name, conditions, Now());
        // A kept entry is counted and told to the observer only: no log line, no status text, no
        // pop-up.
        if (outcome.kind == CheckedOutcome::Kind::Kept) {
            ++keptCount_;
            Tell(RunEvent::Kind::Kept, true, path, pathText, 0, QString());
            return false;
        }
        size = outcome.size;
        deleted = outcome.kind == CheckedOutcome::Kind::Removed
                      ? platform::Result::Success()
                      : platform::Result::Failure(outcome.reason);
    } else if (fd >= 0) {
        // Without conditions that need facts, DeleteAt refuses or removes in one call and fills
        // size.
        deleted = platform::DeleteAt(fd, name, &size);
    }
    if (!deleted) {
        // Told first: a log that cannot be written ends the run in the next call.
        ++failedCount_;
        Tell(RunEvent::Kind::Failed, true, path, pathText, 0, deleted.error);
        ReportOutcome(QStringLiteral(" Error deleting file "), QStringLiteral("Fehler: "),
                      QStringLiteral("Fehler beim Löschen der Datei:<br>"), pathText);
        return false;
    }
    ++fileCount_;
    // The size comes from the removal's own measurement, so the total counts bytes of files
    // actually removed.
    byteTotal_ += size;
    Tell(RunEvent::Kind::Removed, true, path, pathText, size, QString());
    ReportOutcome(QStringLiteral(" File successfully deleted "), QStringLiteral("Gelöscht: "),
                  QStringLiteral("Datei gelöscht:<br>"), pathText);
    return true;
}

bool Cleaner::myRecycleFile(RunPlan& plan, std::size_t entry)
{
    host_.ProcessEvents();
    const CollectedFiles& files = plan.Files();
    FolderCursor& cursor = plan.Cursor();
    const Conditions& conditions = plan.RunConditions();
    const CollectedFiles::FolderIndex folder = files.FolderOf(entry);
    const QByteArray name = files.Name(entry);
    // Same reach as for direct deletion: an unreachable folder is a failure, not a move from
    // somewhere else.
    const int fd = cursor.ReachFromRoot(files, folder);
    std::int64_t size = 0;
    const QByteArray& prefix = cursor.Prefix(files, folder);
    const QByteArray path = prefix + name;
    const QString pathText = platform::PathText(path);
    platform::TrashResult outcome;
    if (fd < 0) {
        outcome.result = platform::Result::Failure(FolderChangedReason());
    } else if (conditions.NeedsFacts()) {
        // The measurement that gives the size also judges the entry anew.
        const CheckedOutcome judged = JudgeBeforeTrash(fd, name, conditions, Now());
        if (judged.kind == CheckedOutcome::Kind::Kept) {
            ++keptCount_;
            Tell(RunEvent::Kind::Kept, false, path, pathText, 0, QString());
            return false;
        }
        size = judged.size;
        if (judged.kind == CheckedOutcome::Kind::Failed)
            outcome.result = platform::Result::Failure(judged.reason);
        else
            outcome = platform::MoveToTrashAt(fd, name, path);
    } else {
        // Measured before the move, while the entry is still in this folder.
        size = FileSizeOf(fd, name);
        outcome = platform::MoveToTrashAt(fd, name, path);
    }
    if (!outcome) {
        ++failedCount_;
        Tell(RunEvent::Kind::Failed, false, path, pathText, 0, outcome.result.error);
        ReportOutcome(QStringLiteral(" Error while moving to trashcan "),
                      QStringLiteral("Fehler: "),
                      QStringLiteral("Fehler beim Verschieben in den Papierkorb:<br>"), pathText);
        // Without a mount text, the folder shown is the prefix without its trailing slash:
        // "/home/u/tmp/" gives "/home/u/tmp", while the root "/" stays as it is.
        if (outcome.trashRefused)
            ReportTrashRefused(outcome.device, outcome.result.error,
                               platform::PathText(prefix.chopped(prefix.size() > 1 ? 1 : 0)));
        return false;
    }
    ++fileCount_;
    byteTotal_ += size;
    // A record failure is reported, but the file still counts as moved and the move stays done.
    if (!recorder_.Add(path, outcome.trashFolder, outcome.trashName))
        ReportRecordError();
    Tell(RunEvent::Kind::Removed, false, path, pathText, size, QString());
    ReportOutcome(QStringLiteral(" File successfully moved to trashcan "),
                  QStringLiteral("Verschoben: "),
                  QStringLiteral("Datei in Papierkorb verschoben:<br>"), pathText);
    return true;
}

void Cleaner::FinishTrashRecord()
{
    recorder_.Finish();
    ReportRecordError();
}

void Cleaner::ReportRecordError()
{
    // Once per run: the record stops at its first error, the run goes on.
    const QString error = recorder_.TakeError();
    if (error.isEmpty())
        return;
    Log(QStringLiteral(" Trashcan record not written "), QStringLiteral(" ") + error);
    host_.ShowError(QStringLiteral("Der Lauf kann nicht rückgängig gemacht werden: ") + error,
                    QStringLiteral("Fehler"));
}

void Cleaner::ReportTrashRefused(std::uint64_t device, const QString& reason,
                                 const QString& folderText)
{
    // Once per file system and run: every further file there fails the same
    // way, and its own record says so.
    if (std::find(trashRefusedOn_.begin(), trashRefusedOn_.end(), device) != trashRefusedOn_.end())
        return;
    trashRefusedOn_.push_back(device);
    QString where = platform::MountText(static_cast<dev_t>(device));
    // Without a mount text for the device, the folder of the failing file is named instead.
    if (where.isEmpty())
        where = folderText;
    Log(QStringLiteral(" Trashcan not available "),
        QStringLiteral(" ") + where + QStringLiteral(": ") + reason);
}

void Cleaner::FinishTally()
{
    // The run goes on: a missing count must not cost the user the run.
    const QString error = WriteTally();
    if (!error.isEmpty())
        Log(QStringLiteral(" Tally not written "), QStringLiteral(" ") + error);
}

QString Cleaner::WriteTally()
{
    // tallyDone_ lets the write happen once per run, whichever of FinishTally and the guard's
    // release comes first; without a path nothing is counted and no error is given.
    if (tallyDone_ || TallyPath.isEmpty())
        return QString();
    tallyDone_ = true;
    // Now() is in nanoseconds; dividing by 1,000,000 gives the milliseconds QDateTime takes, and
    // date() picks the local day.
    const QDate day = QDateTime::fromMSecsSinceEpoch(Now() / 1000000).date();
    const platform::Result added = AddToTally(TallyPath, day, fileCount_, byteTotal_);
    // The error is returned, not logged, so the guard's release can call this without writing to a
    // log that may be what failed.
    return added ? QString() : added.error;
}

} // namespace pgm::engine
