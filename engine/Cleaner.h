#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace pgm::engine {

class CheckListModel;
class RunHost;

// The cleaning run over the two lists: walks every checked folder, removes
// what a checked filter matches and reports each outcome through the host.
class Cleaner
{
public:
    Cleaner(CheckListModel& watchFolderList, CheckListModel& filterList, RunHost& host);

    // Set by the interactive starter around its run: vanished folders are
    // then asked about and dropped from the list at the end.
    bool InteractiveRun = false;
    bool AbortRequested() const { return abortRequested_; }
    // Totals of the current or last run.
    std::int64_t FileCount() const { return fileCount_; }
    std::int64_t ByteTotal() const { return byteTotal_; }
    bool Running() const { return running_; }

    // One run. Returns false, doing nothing, while a run is in progress:
    // runs never overlap. A log write error ends the run with the state idle
    // again and reaches the caller.
    bool StartDeleting();
    // The abort button: takes effect before the next file of the run.
    void AbortButtonClick();

    bool myDeleteFile(const QByteArray& path);
    bool myRecycleFile(const QByteArray& path);

private:
    void Log(const QString& title, const QString& description);
    void ReportOutcome(const QString& title, const QString& status, const QString& popup,
                       const QString& pathText);
    void Abort();

    CheckListModel& watchFolderList_;
    CheckListModel& filterList_;
    RunHost& host_;
    bool running_ = false;
    bool abortRequested_ = false;
    std::int64_t fileCount_ = 0;
    std::int64_t byteTotal_ = 0;
};

// Size of a collected path in bytes, without opening it (0 for a folder, a
// link or anything that cannot be measured).
std::int64_t FileSizeOf(const QByteArray& path);

} // namespace pgm::engine
