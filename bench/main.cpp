// Measures the cleaning engine on a folder with the three default filters.
//   purgomat-bench collect DIR          the collection, each match measured in the walk
//   purgomat-bench clean DIR LOGFILE    a whole automatic run, direct deletion, logging on
//   purgomat-bench trash DIR            a whole automatic run into the trash, logging off
//   purgomat-bench popup N              N pop-up messages, each followed by Last and Show
//   purgomat-bench undo DIR DATA        a run into the trash with its record in DATA, then
//                                       its undo; both times and their ratio
//   purgomat-bench older DIR LOGFILE S  as clean, removing only what is at least S seconds old
//   purgomat-bench preview DIR          the preview's collection with sizes and ages, in its
//                                       worker, until its last batch has reached the window
// The last line printed is "<files> files, <bytes> bytes" (for popup: the time
// per message).
#include "engine/CheckListModel.h"
#include "engine/Cleaner.h"
#include "engine/Filters.h"
#include "engine/RunHost.h"
#include "engine/RunPlan.h"
#include "engine/TrashRecord.h"
#include "engine/TrashUndo.h"
#include "logging/LogFile.h"
#include "notify/AlertPopup.h"
#include "platform/Result.h"
#include "shell/PreviewCollector.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace pgm;

class BenchHost : public engine::RunHost
{
public:
    BenchHost(bool direct, logging::TLogFile* log) : direct_(direct), log_(log) {}

    bool DirectDeleteChosen() override { return direct_; }
    bool LoggingOn() override { return log_ != nullptr; }
    bool MessagesOn() override { return false; }
    void AddLogRecord(const QString& timeStamp, const QString& title,
                      const QString& description) override
    {
        log_->Add(timeStamp, title, description);
    }
    void SetStatusText(const QString& text) override { status_ = text; }
    void PopupMessage(const QString&) override {}
    bool AskQuestion(const QString&, const QString&) override { return false; }
    void ShowError(const QString& text, const QString&) override
    {
        std::fprintf(stderr, "%s\n", qPrintable(text));
    }
    void SetAbortEnabled(bool) override {}
    void ProcessEvents() override { QCoreApplication::processEvents(); }

private:
    bool direct_;
    logging::TLogFile* log_;
    QString status_;
};

int Usage()
{
    std::fprintf(stderr, "usage: purgomat-bench collect DIR | clean DIR LOGFILE | trash DIR | "
                         "popup N | undo DIR DATA | older DIR LOGFILE SECONDS | preview DIR\n");
    return 2;
}

// Raises N messages as a run does per removed file: append, Last, Show, and
// events processed once per file. The set-up (window, first show) is timed
// apart, so "popup 0" measures it alone.
int Popup(long long count)
{
    QElapsedTimer timer;
    timer.start();
    notify::TAlertPopup popup;
    popup.Config = notify::TAlertConfig::Program();
    popup.AlertMessages.Add().SetText(QStringLiteral("Datei gelöscht:<br>/home/user/start.tmp"));
    popup.Last();
    popup.Show();
    QCoreApplication::processEvents();
    const double setupMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;

    timer.restart();
    for (long long i = 0; i < count; ++i) {
        popup.AlertMessages.Add().SetText(QStringLiteral("Datei gelöscht:<br>/home/user/tmp/file") +
                                          QString::number(i) + QStringLiteral(".tmp"));
        popup.Last();
        popup.Show();
        QCoreApplication::processEvents();
    }
    const double totalUs = static_cast<double>(timer.nsecsElapsed()) / 1e3;
    std::printf("set-up %.3f ms, %d messages held\n", setupMs, popup.AlertMessages.Count());
    std::printf("%lld messages, %.3f us per message\n", count,
                count > 0 ? totalUs / static_cast<double>(count) : 0.0);
    return 0;
}

void PrintTotals(long long files, long long bytes)
{
    std::printf("%lld files, %lld bytes\n", files, bytes);
}

// What a run of the window over `dir` with the default filters is given.
engine::RunSource SourceOver(const QString& dir)
{
    engine::CheckListModel filters;
    engine::ApplyDefaultFilters(filters);
    engine::RunSource source;
    source.folders = {{dir, true}};
    source.filters = filters.Entries();
    return source;
}

int Collect(const QString& dir)
{
    // The run's plan, with the sizes coming with the collection, each match
    // measured once in its folder, as the preview takes them; events are
    // worked through every 10 ms, as the window does during a run.
    engine::RunPlan plan(SourceOver(dir), true);
    QElapsedTimer pumped;
    pumped.start();
    if (!plan.Next([&] {
            if (pumped.elapsed() >= 10) {
                QCoreApplication::processEvents();
                pumped.start();
            }
            return true;
        })) {
        std::fprintf(stderr, "nothing to walk\n");
        return 1;
    }
    const engine::CollectedFiles& files = plan.Files();
    long long bytes = 0;
    for (std::size_t i = 0; i < files.Size(); ++i)
        bytes += files.SizeOf(i);
    std::fprintf(stderr, "collected table: %zu folders, %zu bytes\n", files.FolderCount(),
                 files.MemoryBytes());
    PrintTotals(static_cast<long long>(files.Size()), bytes);
    return 0;
}

int Run(const QString& dir, bool direct, const QString& logFile, std::int64_t minAgeSeconds = 0)
{
    engine::CheckListModel folders;
    engine::CheckListModel filters;
    folders.Append(dir);
    engine::ApplyDefaultFilters(filters);

    logging::TLogFile log;
    log.SetSizeLimit(1000000);
    if (!logFile.isEmpty()) {
        log.SetFileName(logFile);
        log.SetAutoSave(true);
    }
    BenchHost host(direct, logFile.isEmpty() ? nullptr : &log);
    engine::Cleaner cleaner(folders, filters, host);
    cleaner.RunConditions.minAgeSeconds = minAgeSeconds;
    log.BeginBatch();
    cleaner.StartDeleting();
    log.EndBatch();
    PrintTotals(cleaner.FileCount(), cleaner.ByteTotal());
    return 0;
}

// What the preview collects and shows: every match with its size and age,
// handed to the GUI thread in batches, as the window receives them.
int Preview(const QString& dir)
{
    shell::TPreviewCollector collector;
    long long files = 0;
    long long bytes = 0;
    bool finished = false;
    collector.OnBatch = [&](shell::PreviewBatch& batch) {
        for (const shell::PreviewRow& row : batch.rows) {
            ++files;
            bytes += row.size;
        }
    };
    collector.OnFinished = [&](bool) {
        finished = true;
    };
    collector.Start(SourceOver(dir));
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    PrintTotals(files, bytes);
    return 0;
}

// The same run into the trash as "trash", recording its entries, and then
// the undo of that record; every file must come back.
int Undo(const QString& dir, const QString& dataFolder)
{
    engine::CheckListModel folders;
    engine::CheckListModel filters;
    folders.Append(dir);
    engine::ApplyDefaultFilters(filters);
    BenchHost host(false, nullptr);
    engine::Cleaner cleaner(folders, filters, host);
    cleaner.TrashRecordPath = engine::TrashRecordPathIn(dataFolder);
    QElapsedTimer timer;
    timer.start();
    cleaner.StartDeleting();
    const double trashSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;

    const engine::TrashRecordRead read = engine::ReadTrashRecord(cleaner.TrashRecordPath);
    if (read.status != engine::TrashRecordRead::Status::Ok) {
        std::fprintf(stderr, "no record: %s\n", qPrintable(read.error));
        return 1;
    }
    timer.restart();
    const engine::UndoSummary summary =
        engine::UndoTrashRun(read.record, cleaner.TrashRecordPath, host);
    const double undoSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    std::printf("trash %.3f s (%lld files), undo %.3f s, ratio %.2f\n", trashSeconds,
                static_cast<long long>(cleaner.FileCount()), undoSeconds,
                trashSeconds > 0 ? undoSeconds / trashSeconds : 0.0);
    for (const engine::UndoSummary::Failure& failure : summary.failed)
        std::fprintf(stderr, "not restored: %s: %s\n", failure.path.constData(),
                     qPrintable(failure.reason));
    PrintTotals(summary.restored, summary.bytes);
    return summary.failed.empty() && summary.restored == cleaner.FileCount() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // Only the pop-up needs a GUI application (offscreen unless told
    // otherwise); the engine's figures must not carry its start-up.
    const bool gui = argc > 1 && std::strcmp(argv[1], "popup") == 0;
    if (gui && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> app(gui ? new QApplication(argc, argv)
                                              : new QCoreApplication(argc, argv));
    const QStringList args = QCoreApplication::arguments();
    try {
        if (args.size() == 3 && args[1] == QStringLiteral("popup")) {
            bool ok = false;
            const long long count = args[2].toLongLong(&ok);
            return ok && count >= 0 ? Popup(count) : Usage();
        }
        if (args.size() == 3 && args[1] == QStringLiteral("collect"))
            return Collect(args[2]);
        if (args.size() == 4 && args[1] == QStringLiteral("clean"))
            return Run(args[2], true, args[3]);
        if (args.size() == 3 && args[1] == QStringLiteral("trash"))
            return Run(args[2], false, QString());
        if (args.size() == 4 && args[1] == QStringLiteral("undo"))
            return Undo(args[2], args[3]);
        if (args.size() == 5 && args[1] == QStringLiteral("older"))
            return Run(args[2], true, args[3], args[4].toLongLong());
        if (args.size() == 3 && args[1] == QStringLiteral("preview"))
            return Preview(args[2]);
    } catch (const pgm::platform::FileError& error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.Message()));
        return 1;
    }
    return Usage();
}
