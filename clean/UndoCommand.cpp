/*
 * Carries out --undo in a fixed order. It resolves and checks the data folder, takes the run lock
 * unless this is a dry run, reads the trash record, and for a real undo opens the log if the
 * stored options ask for one. It then hands the record to engine::UndoTrashRun with a stop
 * callback and a printing observer, and maps the outcome to an exit status. Each early return
 * happens before anything is moved.
 */
#include "clean/UndoCommand.h"

#include "engine/Cleaner.h"
#include "engine/TrashRecord.h"
#include "engine/TrashUndo.h"
#include "platform/DataFolder.h"
#include "platform/InstanceLock.h"
#include "settings/SettingsStore.h"

#include <QFile>
#include <QFileInfo>

#include <optional>

namespace pgm::clean {

int RunUndo(const Arguments& arguments, const CommandEnvironment& environment, const Texts& texts,
            Printer& printer, std::FILE* err)
{
    // A data folder that was given but is empty is reported as missing and treated as bad usage,
    // with no path in the message.
    if (arguments.dataFolder && arguments.dataFolder->isEmpty()) {
        PrintError(err, texts.DataFolderMissing());
        return ExitBadUsage;
    }
    // The option holds bytes, and QFile::decodeName turns them into a QString through the local
    // file-name encoding.
    QString folder = arguments.dataFolder ? QFile::decodeName(*arguments.dataFolder)
                                          : environment.defaultDataFolder;
    // Made absolute against the working folder and given a trailing slash. This is the form passed
    // to every later lookup and shown in messages.
    folder = QFileInfo(folder).absoluteFilePath();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    const platform::DataFolderStatus dataFolder = platform::InspectDataFolder(folder);
    // A missing data folder counts as success, not as an error.
    if (dataFolder.problem == platform::DataFolderProblem::Missing) {
        // No data folder, so no run was ever recorded there.
        printer.Line(texts.NothingToUndo());
        return ExitDone;
    }
    if (dataFolder.problem == platform::DataFolderProblem::NotAFolder) {
        PrintError(err, texts.DataFolderNotFolder() + folder);
        return ExitBadUsage;
    }
    // Any other data-folder problem is described by DataFolderText and ends with status 2.
    if (!dataFolder.Ok()) {
        PrintError(err, platform::DataFolderText(folder, dataFolder));
        return ExitBadUsage;
    }

    // A run writes its record while it holds the run lock: an undo waits
    // for neither, it refuses while one works.
    std::optional<platform::InstanceLock> lock;
    // A dry run skips the lock, so it can still report while another run holds it. The lock stays
    // in the optional until this function returns, covering the whole undo.
    if (!arguments.dryRun) {
        lock.emplace(engine::RunLockPathIn(folder));
        switch (lock->TryLock()) {
        case platform::InstanceLock::Outcome::Acquired:
            break;
        case platform::InstanceLock::Outcome::Busy:
            PrintError(err, texts.LockBusy());
            return ExitLockBusy;
        case platform::InstanceLock::Outcome::Failed:
            PrintError(err, texts.LockFailed() + lock->Error());
            return ExitBadUsage;
        }
    }

    // The record is read only after the lock is taken, so no run can be writing it while this one
    // reads it.
    const QString recordPath = engine::TrashRecordPathIn(folder);
    const engine::TrashRecordRead read = engine::ReadTrashRecord(recordPath);
    if (read.status == engine::TrashRecordRead::Status::Unusable) {
        PrintError(err, texts.RecordUnusable() + read.error);
        return ExitBadUsage;
    }
    // A missing record, or one with no entries, prints "nothing to undo" and exits 0.
    if (read.status == engine::TrashRecordRead::Status::Missing || read.record.entries.empty()) {
        printer.Line(texts.NothingToUndo());
        return ExitDone;
    }
    // A record of a run that did not end is only warned about on the error stream, and its entries
    // are still restored.
    if (!read.record.ended)
        PrintError(err, texts.RecordCutOff());

    // `host` is declared after `log`, so it is destroyed first and its pointer to the log never
    // dangles.
    std::optional<logging::TLogFile> log;
    CommandHost host(false, err);
    if (!arguments.dryRun) {
        settings::SettingsStore store(folder);
        QString error;
        const settings::StoredOptions options = store.ReadOptions(&error);
        // A non-empty error means the options could not be read. The undo stops with status 2
        // before anything is moved.
        if (!error.isEmpty()) {
            PrintError(err, texts.SettingsUnreadable() + error);
            return ExitBadUsage;
        }
        if (options.Logfile) {
            log.emplace();
            log->SetSizeLimit(LogSizeLimit);
            log->DestroyErrorHandler = [err](const QString& text) {
                PrintError(err, text);
            };
            // Setting up the log file can throw FileError. This is reported as unreadable
            // settings, before any file is restored.
            try {
                log->SetFileName(store.LogFile());
                log->SetAutoSave(true);
            } catch (const platform::FileError& failure) {
                PrintError(err, texts.SettingsUnreadable() + failure.Message());
                return ExitBadUsage;
            }
            host.log = &*log;
        }
    }

    engine::UndoOptions options;
    options.dryRun = arguments.dryRun;
    // The undo stops once a signal is pending. Without a pendingSignal callback it never stops
    // early.
    options.stop = [&environment] {
        return environment.pendingSignal && environment.pendingSignal() != 0;
    };
    // Restored entries are printed only without --quiet, while failures are always printed with
    // their reason.
    options.observer = [&](const engine::UndoEvent& event) {
        if (event.restored) {
            if (!arguments.quiet)
                printer.Line(texts.Restored(arguments.dryRun), event.path);
        } else {
            printer.Line(texts.NotRestored(arguments.dryRun), event.path,
                         QStringLiteral(": ") + event.reason);
        }
    };
    engine::UndoSummary summary;
    int status = ExitDone;
    // The batch is opened before the undo and closed after it. A FileError from either ends the
    // attempt with status 1, and if it came from the undo, `summary` keeps its default values.
    try {
        if (log) {
            log->SetBufferedBatches(true);
            log->BeginBatch();
        }
        summary = engine::UndoTrashRun(read.record, recordPath, host, options);
        if (log) {
            log->EndBatch();
            log->FlushAtEnd();
        }
    } catch (const platform::FileError& error) {
        PrintError(err, texts.RunEnded() + error.Message());
        status = ExitSomeFailed;
    }
    // A record that could not be updated makes the status 1, even when every file was restored.
    if (!summary.recordError.isEmpty()) {
        PrintError(err, texts.RecordNotUpdated() + summary.recordError);
        status = ExitSomeFailed;
    }
    const QString text = texts.UndoSummary(arguments.dryRun, summary.restored, summary.bytes,
                                           static_cast<std::int64_t>(summary.failed.size()));
    // The signal is read again after the undo. If one is pending, the summary is prefixed and the
    // exit code is the base plus the signal number, ahead of any failure status. Per the help
    // text, SIGINT (2) gives 130.
    const int signal = environment.pendingSignal ? environment.pendingSignal() : 0;
    printer.Line(signal != 0 ? texts.Interrupted() + text : text);
    if (signal != 0)
        return ExitSignalBase + signal;
    // Any file that was not restored turns a status of 0 into 1.
    if (!summary.failed.empty())
        status = ExitSomeFailed;
    return status;
}

} // namespace pgm::clean
