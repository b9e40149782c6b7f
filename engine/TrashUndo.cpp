/*
 * Undoes the last run into the trash and reports what a record allows. LastTrashRunState turns the
 * record into what the window shows. UndoTrashRun restores the entries in record order through
 * TrashRestorer and reports each outcome to the observer and, outside a dry run, to the log and
 * the status text. Entries that failed but can still be tried, and those never tried after a stop
 * or a log error, are collected in `keep`. SettleRecord then deletes the record when `keep` is
 * empty, or rewrites it with just those entries.
 */
#include "engine/TrashUndo.h"

#include "engine/RunHost.h"
#include "platform/FileOps.h"
#include "platform/LogRecordTitles.h"
#include "platform/TextFile.h"

#include <QFile>

#include <cerrno>
#include <unistd.h>

namespace pgm::engine {
namespace {

void Log(RunHost& host, const QString& title, const QString& description)
{
    if (host.LoggingOn())
        host.AddLogRecord(LogTimeStamp(), title, description);
}

// Removes or rewrites the record after a real undo; empty on success.
QString SettleRecord(const TrashRecord& record, const std::vector<std::size_t>& keep,
                     const QString& recordPath)
{
    if (keep.empty()) {
        // A record already missing counts as removed.
        if (unlink(QFile::encodeName(recordPath).constData()) != 0 && errno != ENOENT)
            return platform::CannotDeleteText(recordPath, platform::SystemReason(errno));
        return QString();
    }
    TrashRecord rest;
    rest.startedAt = record.startedAt;
    // All folders are copied so the kept entries' folder indices stay valid; ended is set so the
    // rewritten record does not read as cut off.
    rest.folders = record.folders;
    rest.ended = true;
    for (const std::size_t index : keep)
        rest.entries.push_back(record.entries[index]);
    const platform::Result saved = platform::WriteFileSafely(recordPath, FormatTrashRecord(rest));
    return saved ? QString() : saved.error;
}

} // namespace

TrashUndoState LastTrashRunState(const QString& dataFolder)
{
    TrashUndoState state;
    const TrashRecordRead read = ReadTrashRecord(TrashRecordPathIn(dataFolder));
    if (read.status == TrashRecordRead::Status::Unusable) {
        state.unusable = true;
        state.unusableReason = read.error;
        return state;
    }
    // A record naming no entries, even one that ended, is treated as nothing to undo.
    if (read.status == TrashRecordRead::Status::Missing || read.record.entries.empty())
        return state;
    state.available = true;
    state.entries = read.record.entries.size();
    state.startedAt = read.record.startedAt;
    state.cutOff = !read.record.ended;
    return state;
}

UndoSummary UndoTrashRun(const TrashRecord& record, const QString& recordPath, RunHost& host,
                         const UndoOptions& options)
{
    UndoSummary summary;
    platform::TrashRestorer restorer;
    std::vector<std::size_t> keep;
    // Declared outside the try so the handler knows which entry the undo reached.
    std::size_t i = 0;
    try {
        for (; i < record.entries.size(); ++i) {
            // Pending events are handled before each file, which is also where `stop` can become
            // true.
            host.ProcessEvents();
            if (options.stop && options.stop()) {
                // The entry not yet tried and all after it stay in the record.
                for (std::size_t rest = i; rest < record.entries.size(); ++rest)
                    keep.push_back(rest);
                break;
            }
            const TrashRecord::Entry& entry = record.entries[i];
            const platform::RestoreOutcome outcome =
                restorer.Restore(record.folders[entry.folder], entry.original, entry.trashFolder,
                                 entry.trashName, options.dryRun);
            UndoEvent event;
            event.restored = outcome.Ok();
            event.path = entry.original;
            event.text = platform::PathText(entry.original);
            event.size = outcome.size;
            event.problem = outcome.problem;
            event.reason = outcome.reason;
            if (outcome.Ok()) {
                ++summary.restored;
                summary.bytes += outcome.size;
            } else {
                summary.failed.push_back({entry.original, outcome.problem, outcome.reason});
                // Nothing is left to restore of an entry gone from the trash.
                if (outcome.problem != platform::RestoreProblem::Gone)
                    keep.push_back(i);
            }
            // Told first: a log that cannot be written ends the undo in the next call.
            if (options.observer)
                options.observer(event);
            if (options.dryRun)
                continue;
            if (outcome.Ok()) {
                Log(host, platform::LogTitle::FileRestored.toString(),
                    QStringLiteral(" ") + event.text);
                host.SetStatusText(QStringLiteral("Wiederhergestellt: ") + event.text);
            } else {
                Log(host, platform::LogTitle::ErrorRestoring.toString(),
                    QStringLiteral(" ") + event.text + QStringLiteral(": ") + outcome.reason);
                host.SetStatusText(QStringLiteral("Fehler: ") + event.text);
            }
        }
    } catch (const platform::FileError&) {
        // The log ended the undo: the record still names what was not
        // restored, so another undo can go on from here.
        if (!options.dryRun) {
            // Entry i was already settled, counted as restored or pushed to `keep`, before the
            // observer or log ran, so the untried ones begin at i + 1.
            for (std::size_t rest = i + 1; rest < record.entries.size(); ++rest)
                keep.push_back(rest);
            // SettleRecord's error text is dropped here; the rethrown FileError is what the caller
            // gets.
            SettleRecord(record, keep, recordPath);
        }
        throw;
    }
    if (options.dryRun)
        return summary;
    summary.recordError = SettleRecord(record, keep, recordPath);
    // With 3 restored, 1200 bytes and one failure the text is "3 Files with together 1200 Bytes
    // have been restored from trashcan! 1 Files could not be restored!".
    QString text = QString::number(summary.restored) + QStringLiteral(" Files with together ") +
                   QString::number(summary.bytes) +
                   QStringLiteral(" Bytes have been restored from trashcan!");
    if (!summary.failed.empty())
        text += QStringLiteral(" ") + QString::number(summary.failed.size()) +
                QStringLiteral(" Files could not be restored!");
    Log(host, platform::LogTitle::RestoringFinished.toString(), text);
    return summary;
}

} // namespace pgm::engine
