#include "clean/CleanCommand.h"

#include "clean/CleanPlan.h"
#include "clean/CommandParts.h"
#include "clean/UndoCommand.h"
#include "engine/CheckListModel.h"
#include "engine/Cleaner.h"
#include "engine/RunHost.h"
#include "engine/RunPlan.h"
#include "engine/TrashRecord.h"
#include "logging/LogFile.h"
#include "platform/DataFolder.h"
#include "platform/FileOps.h"
#include "platform/Result.h"
#include "settings/SettingsStore.h"

#include <QElapsedTimer>

#include <optional>

namespace pgm::clean {
namespace {

// Why the data folder cannot be used, in the command's language; paths as
// text, since the fix is a command line to paste.
QString DataFolderProblemText(Language language, const QString& folder,
                              const platform::DataFolderStatus& status)
{
    const bool german = language == Language::German;
    using platform::DataFolderProblem;
    switch (status.problem) {
    case DataFolderProblem::None:
        return QString();
    case DataFolderProblem::Missing:
    case DataFolderProblem::CannotInspect:
        return (german ? QStringLiteral("Datenordner kann nicht geprüft werden: %1: %2")
                       : QStringLiteral("data folder cannot be checked: %1: %2"))
            .arg(folder, platform::SystemReason(status.error));
    case DataFolderProblem::CannotCreate:
        return (german ? QStringLiteral("Datenordner kann nicht erstellt werden: %1: %2")
                       : QStringLiteral("data folder cannot be created: %1: %2"))
            .arg(folder, platform::SystemReason(status.error));
    case DataFolderProblem::NotAFolder:
        return (german ? QStringLiteral("Datenordner ist kein Ordner: %1")
                       : QStringLiteral("data folder is not a folder: %1"))
            .arg(folder);
    case DataFolderProblem::OtherOwner:
        return (german ? QStringLiteral("Datenordner gehört einem anderen Benutzer (%2), der "
                                        "bestimmen könnte, was ein Lauf löscht; er wird nicht "
                                        "verwendet: %1 (Abhilfe als root: %3)")
                       : QStringLiteral("data folder is owned by another user (%2), who could "
                                        "choose what a run removes; it is not used: %1 (to fix "
                                        "it, as root: %3)"))
            .arg(folder, platform::UserName(status.owner), platform::ChownFix(folder));
    case DataFolderProblem::WritableByOthers:
        return (german ? QStringLiteral("Datenordner ist für andere Benutzer beschreibbar, die "
                                        "bestimmen könnten, was ein Lauf löscht; er wird nicht "
                                        "verwendet: %1 (Abhilfe: %2)")
                       : QStringLiteral("data folder is writable by other users, who could choose "
                                        "what a run removes; it is not used: %1 (to fix it: %2)"))
            .arg(folder, platform::ChmodFix(folder));
    }
    return QString();
}

// The data folder the plan will read, when it belongs to another user or
// others can write it: nothing is read from such a folder, not even to
// report on its settings.
QString UnsafeDataFolder(const Arguments& arguments, const CommandEnvironment& environment)
{
    const QString folder = DataFolderOf(arguments, environment.defaultDataFolder);
    if (folder.isEmpty())
        return QString();
    const platform::DataFolderStatus status = platform::InspectDataFolder(folder);
    return status.Unsafe() ? DataFolderProblemText(environment.language, folder, status)
                           : QString();
}

int SignalOf(const CommandEnvironment& environment)
{
    return environment.pendingSignal ? environment.pendingSignal() : 0;
}

// What the run and the dry run are both given.
engine::RunSource SourceOf(const CleanPlan& plan, const Arguments& arguments,
                           const CommandEnvironment& environment)
{
    engine::RunSource source;
    source.folders = plan.folders;
    source.filters = plan.filters;
    source.conditions = plan.conditions;
    source.allowSystemFolders = arguments.allowSystemFolder;
    source.clock = environment.clock;
    return source;
}

// A folder the run leaves out: the run's host shows the same text (see
// CommandHost::ShowError).
void TellRefused(const engine::PlannedFolder& folder, std::FILE* err)
{
    PrintError(err, engine::FolderRefusalText(folder.verdict, folder.entry));
}

// What the run would remove: the run's own plan, with the sizes taken in
// the walk as the run counts them.
int DryRun(const CleanPlan& plan, const Arguments& arguments, const CommandEnvironment& environment,
           const Texts& texts, Printer& printer, std::FILE* err)
{
    std::int64_t walked = 0;
    std::int64_t count = 0;
    std::int64_t bytes = 0;
    bool stopped = false;
    const auto pump = [&] {
        if (SignalOf(environment) != 0) {
            stopped = true;
            return false;
        }
        ++walked;
        if (!arguments.quiet)
            printer.Progress([&] { return texts.Progress(walked, 0, 0); });
        return true;
    };

    engine::RunPlan run(SourceOf(plan, arguments, environment), true);
    while (!stopped) {
        const std::optional<engine::PlannedFolder> folder = run.Next(pump);
        if (!folder)
            break;
        switch (folder->verdict) {
        case engine::FolderVerdict::Walk:
            break;
        case engine::FolderVerdict::Missing:
            printer.Line(texts.SkippedFolder(), folder->path);
            continue;
        case engine::FolderVerdict::SystemFolder:
        case engine::FolderVerdict::OpticalDisc:
            TellRefused(*folder, err);
            continue;
        }
        const engine::CollectedFiles& files = run.Files();
        for (std::size_t i = 0; i < files.Size() && !stopped; ++i) {
            const std::int64_t size = files.SizeOf(i);
            ++count;
            bytes += size;
            if (!arguments.quiet)
                printer.Line(QString::number(size) + u'\t',
                             run.Cursor().Prefix(files, files.FolderOf(i)) + files.Name(i));
        }
        if (SignalOf(environment) != 0)
            stopped = true;
    }
    const QString summary = texts.DryRunSummary(plan.direct, count, bytes);
    printer.Line(stopped ? texts.Interrupted() + summary : summary);
    return stopped ? ExitSignalBase + SignalOf(environment) : ExitDone;
}

int Clean(const CleanPlan& plan, const Arguments& arguments, const CommandEnvironment& environment,
          const Texts& texts, Printer& printer, std::FILE* err)
{
    const engine::RunSource source = SourceOf(plan, arguments, environment);
    engine::CheckListModel folderModel;
    engine::CheckListModel filterModel;
    folderModel.SetEntries(source.folders);
    filterModel.SetEntries(source.filters);

    // The lock lives in the data folder, which a run without settings makes
    // (mode 0700), as the window does at its start. It is checked once more
    // right before it is used.
    const platform::DataFolderStatus dataFolder = platform::PrepareDataFolder(plan.dataFolder);
    if (!dataFolder.Ok()) {
        PrintError(err, DataFolderProblemText(environment.language, plan.dataFolder, dataFolder));
        return ExitBadUsage;
    }
    std::optional<logging::TLogFile> log;
    std::int64_t failures = 0;
    CommandHost host(plan.direct, err);
    engine::Cleaner cleaner(folderModel, filterModel, host);
    cleaner.AllowSystemFolders = source.allowSystemFolders;
    cleaner.RunConditions = source.conditions;
    cleaner.Clock = source.clock;
    host.processEvents = [&] {
        // Between two files or folders: the run ends here, writing its
        // abort record and summary, as when the window closes.
        if (SignalOf(environment) != 0)
            cleaner.StopForClose();
        if (!arguments.quiet)
            printer.Progress([&] {
                return texts.Progress(cleaner.FoldersWalked(), cleaner.FileCount(),
                                      cleaner.ByteTotal());
            });
    };
    cleaner.RunLockPath = engine::RunLockPathIn(plan.dataFolder);
    cleaner.TrashRecordPath = engine::TrashRecordPathIn(plan.dataFolder);
    cleaner.TallyPath = engine::TallyPathIn(plan.dataFolder);
    switch (cleaner.TakeRunLock()) {
    case engine::Cleaner::LockOutcome::Acquired:
        break;
    case engine::Cleaner::LockOutcome::Busy:
        PrintError(err, texts.LockBusy());
        return ExitLockBusy;
    case engine::Cleaner::LockOutcome::Failed:
        PrintError(err, texts.LockFailed() + cleaner.RunLockError());
        return ExitBadUsage;
    }

    if (plan.logging) {
        // A log that cannot be read is never replaced by this run's records:
        // nothing happens, as with unreadable settings.
        log.emplace();
        log->SetSizeLimit(LogSizeLimit);
        log->DestroyErrorHandler = [err](const QString& text) {
            PrintError(err, text);
        };
        try {
            log->SetFileName(settings::SettingsStore(plan.dataFolder).LogFile());
            log->SetAutoSave(true);
        } catch (const platform::FileError& error) {
            PrintError(err, texts.SettingsUnreadable() + error.Message());
            return ExitBadUsage;
        }
        host.log = &*log;
    }
    cleaner.EventObserver = [&](const engine::RunEvent& event) {
        switch (event.kind) {
        case engine::RunEvent::Kind::Removed:
            if (!arguments.quiet)
                printer.Line(texts.Removed(event.direct), event.path);
            break;
        case engine::RunEvent::Kind::Failed:
            ++failures;
            printer.Line(texts.Failed(), event.path, QStringLiteral(": ") + event.reason);
            break;
        case engine::RunEvent::Kind::FolderMissing:
            printer.Line(texts.SkippedFolder(), platform::PathBytes(event.text));
            break;
        case engine::RunEvent::Kind::FolderRefused:
            break; // said on standard error by the host, as the dry run says it
        case engine::RunEvent::Kind::Kept:
            if (!arguments.quiet)
                printer.Line(texts.Kept(), event.path);
            break;
        }
    };

    int status = ExitDone;
    try {
        if (log) {
            // Records are written in pieces during the run (a crash loses at
            // most one piece); the window keeps writing each one at once.
            log->SetBufferedBatches(true);
            log->BeginBatch();
        }
        cleaner.StartDeleting();
        if (log)
            log->EndBatch();
    } catch (const platform::FileError& error) {
        printer.WipeProgress();
        PrintError(err, texts.RunEnded() + error.Message());
        status = ExitSomeFailed;
    }
    if (log && status == ExitDone) {
        // Records that another writer's lock kept out of the file are no
        // silent loss: the wait for it ends here, and what stays unwritten
        // is a failure of the run.
        try {
            log->FlushAtEnd();
        } catch (const platform::FileError& error) {
            printer.WipeProgress();
            PrintError(err, error.Message());
            status = ExitSomeFailed;
        }
    }
    const QString summary = texts.Summary(plan.direct, cleaner.FileCount(), cleaner.ByteTotal(),
                                          failures, cleaner.KeptCount());
    const int signal = SignalOf(environment);
    printer.Line(signal != 0 ? texts.Interrupted() + summary : summary);
    if (signal != 0)
        return ExitSignalBase + signal;
    if (status == ExitDone && failures > 0)
        status = ExitSomeFailed;
    return status;
}

} // namespace

int RunCommand(const std::vector<QByteArray>& args, const CommandEnvironment& environment,
               std::FILE* out, std::FILE* err)
{
    const Texts texts(environment.language);
    const ParsedArguments parsed = ParseArguments(args);
    if (!parsed.ok()) {
        PrintError(err,
                   texts.ArgumentProblem(parsed.problem, QString::fromLocal8Bit(parsed.subject)));
        std::fprintf(err, "%s\n", texts.TryHelp().toLocal8Bit().constData());
        return ExitBadUsage;
    }
    const Arguments& arguments = parsed.arguments;
    if (arguments.help) {
        std::fputs(texts.Usage().toLocal8Bit().constData(), out);
        return ExitDone;
    }
    if (arguments.version) {
        std::fputs(texts.Version(environment.version).toLocal8Bit().constData(), out);
        return ExitDone;
    }
    if (const QString unsafe = UnsafeDataFolder(arguments, environment); !unsafe.isEmpty()) {
        PrintError(err, unsafe);
        return ExitBadUsage;
    }
    // On a terminal a name is shown so that it cannot break its line or
    // act on the terminal; elsewhere it stays the file system's bytes, and a
    // script that must split the lines safely takes --null.
    PrintOptions printing;
    printing.quote = environment.terminal;
    printing.end = arguments.null ? '\0' : '\n';
    if (arguments.undo) {
        Printer printer(out, printing);
        const int status = RunUndo(arguments, environment, texts, printer, err);
        std::fflush(out);
        return status;
    }
    const PlanResult plan = MakePlan(arguments, environment.defaultDataFolder, texts);
    if (!plan.error.isEmpty()) {
        PrintError(err, plan.error);
        return ExitBadUsage;
    }
    for (const QString& folder : plan.plan.systemFoldersLeftOut)
        PrintError(err, texts.SystemFolderLeftOut() + folder);
    if (const int signal = SignalOf(environment))
        return ExitSignalBase + signal;
    printing.progress = environment.terminal && !arguments.quiet;
    Printer printer(out, printing);
    const int status = arguments.dryRun
                           ? DryRun(plan.plan, arguments, environment, texts, printer, err)
                           : Clean(plan.plan, arguments, environment, texts, printer, err);
    printer.WipeProgress();
    std::fflush(out);
    return status;
}

} // namespace pgm::clean
