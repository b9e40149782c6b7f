#include "shell/PreviewCollector.h"

#include "engine/CollectedFiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QThread>

namespace pgm::shell {
namespace {

// Feeds what one walk has collected so far into batches: every folder and
// entry is sent once, the folders ahead of the rows that use them.
class BatchFeed
{
public:
    BatchFeed(std::size_t rowsPerBatch, int intervalMs,
              std::function<void(std::shared_ptr<PreviewBatch>)> post)
        : rowsPerBatch_(rowsPerBatch), intervalMs_(intervalMs), post_(std::move(post)),
          batch_(std::make_shared<PreviewBatch>())
    {
        clock_.start();
    }

    // A new walk: its folder 0 continues the table after the last one's.
    void BeginWalk()
    {
        base_ += sentFolders_;
        sentFolders_ = 0;
        sentEntries_ = 0;
    }

    void Take(const engine::CollectedFiles& files)
    {
        for (; sentFolders_ < files.FolderCount(); ++sentFolders_)
            batch_->folders.push_back(
                files.FolderPrefix(static_cast<engine::CollectedFiles::FolderIndex>(sentFolders_)));
        for (; sentEntries_ < files.Size(); ++sentEntries_) {
            const QByteArray name = files.Name(sentEntries_);
            PreviewRow row;
            row.folder = static_cast<std::uint32_t>(base_ + files.FolderOf(sentEntries_));
            row.nameLength = static_cast<std::uint32_t>(name.size());
            row.nameOffset = static_cast<std::uint64_t>(batch_->names.size());
            row.size = files.SizeOf(sentEntries_);
            row.changedNs = files.ChangedNs(sentEntries_);
            batch_->names += name;
            batch_->rows.push_back(row);
        }
        if (batch_->rows.size() >= rowsPerBatch_ || clock_.elapsed() >= intervalMs_)
            Flush();
    }

    void Note(const QString& text) { batch_->notes.append(text); }

    void Flush()
    {
        clock_.restart();
        if (batch_->rows.empty() && batch_->folders.empty() && batch_->notes.isEmpty())
            return;
        post_(std::exchange(batch_, std::make_shared<PreviewBatch>()));
    }

private:
    std::size_t rowsPerBatch_;
    int intervalMs_;
    std::function<void(std::shared_ptr<PreviewBatch>)> post_;
    std::shared_ptr<PreviewBatch> batch_;
    QElapsedTimer clock_;
    std::size_t base_ = 0;
    std::size_t sentFolders_ = 0;
    std::size_t sentEntries_ = 0;
};

// Why a run would leave a folder out, as the list's state line says it.
QString NoteOf(const engine::PlannedFolder& folder)
{
    switch (folder.verdict) {
    case engine::FolderVerdict::Walk:
        break;
    case engine::FolderVerdict::Missing:
        return QStringLiteral("existiert nicht: ") + folder.entry;
    case engine::FolderVerdict::SystemFolder:
        return QStringLiteral("ausgelassen (Systemverzeichnis): ") + folder.entry;
    case engine::FolderVerdict::OpticalDisc:
        return QStringLiteral("ausgelassen (CD/DVD): ") + folder.entry;
    }
    return QString();
}

// What the run's plan yields, folder by folder, each entry measured.
bool CollectAll(PreviewRequest request, const std::atomic<bool>& cancel, BatchFeed& feed)
{
    engine::RunPlan plan(std::move(request), true);
    const auto keepGoing = [&] {
        feed.Take(plan.Files());
        return !cancel.load(std::memory_order_relaxed);
    };
    while (!cancel.load(std::memory_order_relaxed)) {
        const std::optional<engine::PlannedFolder> folder = plan.Next(keepGoing);
        if (!folder)
            return true;
        if (folder->verdict == engine::FolderVerdict::Walk) {
            feed.Take(plan.Files());
            // The next walk's folder 0 continues the table after this one's.
            feed.BeginWalk();
        } else {
            feed.Note(NoteOf(*folder));
        }
    }
    return false;
}

} // namespace

TPreviewCollector::TPreviewCollector(QObject* parent) : QObject(parent) {}

TPreviewCollector::~TPreviewCollector()
{
    if (current_.thread)
        retired_.push_back(std::exchange(current_, {}));
    for (Worker& worker : retired_) {
        worker.flags->cancel = true;
        Join(worker);
    }
}

void TPreviewCollector::Join(Worker& worker)
{
    worker.thread->wait();
    // The wait orders the worker's last steps before what follows, but out
    // of sight of the thread checkers; this pair says the same to them.
    static_cast<void>(worker.flags->ended.load(std::memory_order_acquire));
    delete worker.thread;
    worker.thread = nullptr;
}

void TPreviewCollector::Reap()
{
    std::erase_if(retired_, [this](Worker& worker) {
        if (!worker.flags->ended.load(std::memory_order_acquire))
            return false;
        Join(worker); // past its last report: a moment at most
        return true;
    });
}

void TPreviewCollector::Start(PreviewRequest request)
{
    // A collection in progress ends at its next folder by itself; nothing
    // waits for it here, and its reports are dropped.
    if (current_.thread) {
        current_.flags->cancel = true;
        retired_.push_back(std::exchange(current_, {}));
    }
    Reap();
    const std::uint64_t generation = ++generation_;
    running_ = true;
    startNs_ = request.clock ? request.clock() : engine::NowNs();
    // The ages of the list are told against the start; the conditions use
    // the same clock, as a run does.
    const std::int64_t start = startNs_;
    if (!request.clock)
        request.clock = [start] {
            return start;
        };
    auto flags = std::make_shared<WorkerFlags>();
    current_.flags = flags;
    current_.thread = QThread::create([this, generation, flags, rows = BatchRows,
                                       interval = BatchIntervalMs, request = std::move(request)] {
        BatchFeed feed(rows, interval,
                       [this, generation](auto batch) { Post(generation, std::move(batch)); });
        const bool complete = CollectAll(request, flags->cancel, feed);
        feed.Flush();
        PostFinished(generation, !complete);
        flags->ended.store(true, std::memory_order_release);
    });
    current_.thread->setObjectName(QStringLiteral("preview"));
    connect(current_.thread, &QThread::finished, this, [this] { Reap(); });
    current_.thread->start();
}

void TPreviewCollector::Cancel()
{
    if (current_.flags)
        current_.flags->cancel = true;
}

void TPreviewCollector::Discard()
{
    Cancel();
    ++generation_;
    running_ = false;
}

void TPreviewCollector::Wait()
{
    if (current_.thread) {
        current_.thread->wait();
        static_cast<void>(current_.flags->ended.load(std::memory_order_acquire));
    }
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

// Called on the worker. The reports wait in a queue of their own, under a
// lock that the thread checkers see, and a queued call hands them to this
// object's thread; one call takes all that are waiting.
void TPreviewCollector::Post(std::uint64_t generation, std::shared_ptr<PreviewBatch> batch)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        reports_.push_back({generation, std::move(batch), false});
    }
    QMetaObject::invokeMethod(this, "Deliver", Qt::QueuedConnection);
}

void TPreviewCollector::PostFinished(std::uint64_t generation, bool cancelled)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        reports_.push_back({generation, nullptr, cancelled});
    }
    QMetaObject::invokeMethod(this, "Deliver", Qt::QueuedConnection);
}

void TPreviewCollector::Deliver()
{
    std::vector<Report> reports;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        reports.swap(reports_);
    }
    for (Report& report : reports) {
        // Reports of an older collection are dropped, also when a handler
        // below started a new one.
        if (report.generation != generation_)
            continue;
        if (report.batch) {
            if (OnBatch)
                OnBatch(*report.batch);
        } else {
            running_ = false;
            if (OnFinished)
                OnFinished(report.cancelled);
        }
    }
}

} // namespace pgm::shell
