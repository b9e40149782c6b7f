#pragma once

#include "engine/CollectedFiles.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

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
    // The window is closing: the run ends before its next file or folder,
    // without a notice and without dropping folders, and logs the abort and
    // its summary. No effect outside a run.
    void StopForClose();

private:
    void Log(const QString& title, const QString& description);
    void ReportOutcome(const QString& title, const QString& status, const QString& popup,
                       const QString& pathText);
    void LogSummary();
    void Abort();
    void Stop();
    // Remove one collected entry, reached through the run's cursor.
    bool myDeleteFile(const CollectedFiles& files, std::size_t entry);
    bool myRecycleFile(const CollectedFiles& files, std::size_t entry);
    void ReportTrashRefused(std::uint64_t device, const QString& reason, const QString& folderText);

    CheckListModel& watchFolderList_;
    CheckListModel& filterList_;
    RunHost& host_;
    bool running_ = false;
    bool abortRequested_ = false;
    bool stopRequested_ = false;
    std::int64_t fileCount_ = 0;
    std::int64_t byteTotal_ = 0;
    FolderCursor cursor_;
    std::vector<std::uint64_t> trashRefusedOn_; // devices already explained in this run
};

// Size of an entry of an open folder in bytes, without opening it (0 for a
// folder, a link or anything that cannot be measured).
std::int64_t FileSizeOf(int folderFd, const QByteArray& name);

// A path as the pop-up's markup shows it character for character.
QString PopupEscaped(const QString& text);

} // namespace pgm::engine
