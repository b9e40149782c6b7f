#pragma once

#include "engine/RunPlan.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QThread;

namespace pgm::shell {

// One entry a run would remove: its folder in the preview's folder table,
// its name in a byte store beside it, and what the walk measured.
struct PreviewRow
{
    std::uint32_t folder = 0;
    std::uint32_t nameLength = 0;
    std::uint64_t nameOffset = 0;
    std::int64_t size = 0;
    std::int64_t changedNs = 0;
};

// What the collecting found since its last report. `folders` continue the
// folder table of the whole collection (each the folder's path followed by
// '/'); a row's folder indexes that table, its name `names`.
struct PreviewBatch
{
    std::vector<QByteArray> folders;
    std::vector<PreviewRow> rows;
    QByteArray names;
    // Checked watched folders that a run would leave out, and why.
    QStringList notes;
};

// What a run would be given now (Cleaner::Source): the lists and conditions
// as the window holds them, taken on the GUI thread, so that the worker
// touches no model.
using PreviewRequest = engine::RunSource;

// Collects what a run would remove in a worker thread, from the run's own
// plan. Reports reach the GUI thread in batches through its event queue; the
// worker never touches a widget or a model.
class TPreviewCollector : public QObject
{
    Q_OBJECT

public:
    explicit TPreviewCollector(QObject* parent = nullptr);
    ~TPreviewCollector() override; // cancels and waits for the workers

    // Starts collecting anew. A collection in progress is cancelled and
    // nothing more of it is reported; it is not waited for.
    void Start(PreviewRequest request);
    // Ends the walk before its next folder; OnFinished tells when.
    void Cancel();
    // Cancels, and nothing more of this collection is reported, not even
    // its end: for a window that closes. Does not wait for the worker.
    void Discard();
    bool Running() const { return running_; }
    // Waits for the worker and delivers its outstanding reports now.
    void Wait();
    // The time of the collection's start, that ages are told against.
    std::int64_t StartNs() const { return startNs_; }

    // A report when this many rows are waiting, or this long after the last.
    std::size_t BatchRows = 4096;
    int BatchIntervalMs = 100;

    // Called on the GUI thread.
    std::function<void(PreviewBatch&)> OnBatch;
    std::function<void(bool cancelled)> OnFinished;

private:
    struct Report
    {
        std::uint64_t generation = 0;
        std::shared_ptr<PreviewBatch> batch; // null: the end
        bool cancelled = false;
    };

    void Post(std::uint64_t generation, std::shared_ptr<PreviewBatch> batch);
    void PostFinished(std::uint64_t generation, bool cancelled);
    // On this object's thread: hands the waiting reports on.
    Q_INVOKABLE void Deliver();

    struct WorkerFlags
    {
        std::atomic<bool> cancel{false};
        std::atomic<bool> ended{false}; // set by the worker as its last step
    };
    struct Worker
    {
        QThread* thread = nullptr;
        std::shared_ptr<WorkerFlags> flags;
    };
    // Waits for a worker and deletes its thread.
    static void Join(Worker& worker);
    // Deletes the cancelled workers that have ended.
    void Reap();

    Worker current_;
    std::vector<Worker> retired_; // cancelled, still ending their folder
    std::mutex mutex_;
    std::vector<Report> reports_;  // from the worker, under mutex_
    std::uint64_t generation_ = 0; // reports of an older collection are dropped
    bool running_ = false;
    std::int64_t startNs_ = 0;
};

} // namespace pgm::shell
