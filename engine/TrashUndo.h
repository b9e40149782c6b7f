#pragma once

#include "engine/TrashRecord.h"
#include "platform/TrashRestore.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace pgm::engine {

class RunHost;

// Whether the last run into the trash can be undone, and what the window
// says about it either way.
struct TrashUndoState
{
    bool available = false;
    std::size_t entries = 0;    // files the record still names
    std::int64_t startedAt = 0; // the run's start, seconds since the epoch
    bool cutOff = false;        // the run did not end its record
    bool unusable = false;      // a record is there but cannot be used
    QString unusableReason;     // why, as the record's reader says it
};

// Reads the record in `dataFolder`; no record (or one that names nothing)
// is "nothing to undo", a damaged one says why it cannot be used.
TrashUndoState LastTrashRunState(const QString& dataFolder);

// What one entry of an undo did (or, in a dry run, would do).
struct UndoEvent
{
    bool restored = false;
    QByteArray path;
    QString text; // the path as the log shows it
    std::int64_t size = 0;
    platform::RestoreProblem problem = platform::RestoreProblem::None;
    QString reason; // why it was not restored
};

struct UndoSummary
{
    std::int64_t restored = 0;
    std::int64_t bytes = 0;
    struct Failure
    {
        QByteArray path;
        platform::RestoreProblem problem;
        QString reason;
    };
    std::vector<Failure> failed;
    // The record could not be removed or rewritten afterwards (empty: it was).
    QString recordError;
};

struct UndoOptions
{
    bool dryRun = false; // check everything, move nothing, write nothing
    std::function<void(const UndoEvent&)> observer;
    // Asked before every file: true ends the undo there (the record keeps
    // what was not tried).
    std::function<bool()> stop;
};

// Moves every entry of `record` back to its place (see platform's
// TrashRestorer): only within the watched folder its record names, only
// when its .trashinfo names that place, never over anything. Through
// `host`: a log record per file and a summary (when logging is on), the
// status text, and pending events between files. A log that cannot be
// written throws (platform::FileError), as in a run. Afterwards the record
// at `recordPath` is removed when everything came back; else it keeps the
// entries that can still be tried (not those that are gone from the trash).
// A dry run writes neither the log nor the record.
UndoSummary UndoTrashRun(const TrashRecord& record, const QString& recordPath, RunHost& host,
                         const UndoOptions& options = {});

} // namespace pgm::engine
