#include "engine/Cleaner.h"

#include "engine/CheckListModel.h"
#include "engine/FileCollector.h"
#include "engine/Filters.h"
#include "engine/RunHost.h"
#include "platform/FileOps.h"

#include <vector>

namespace pgm::engine {
namespace {

// Returns the run to idle however it ends, also when a log error ends it.
class RunGuard
{
public:
    RunGuard(bool& running, bool& abortRequested, RunHost& host)
        : running_(running), abortRequested_(abortRequested), host_(host)
    {
        running_ = true;
    }
    ~RunGuard()
    {
        running_ = false;
        abortRequested_ = false;
        host_.SetAbortEnabled(false);
    }
    RunGuard(const RunGuard&) = delete;
    RunGuard& operator=(const RunGuard&) = delete;

private:
    bool& running_;
    bool& abortRequested_;
    RunHost& host_;
};

QString Summary(std::int64_t files, std::int64_t bytes, const QString& ending)
{
    return QString::number(files) + QStringLiteral(" Files with together ") +
           QString::number(bytes) + QStringLiteral(" Bytes have been ") + ending;
}

} // namespace

std::int64_t FileSizeOf(const QByteArray& path)
{
    return platform::PathSize(path);
}

Cleaner::Cleaner(CheckListModel& watchFolderList, CheckListModel& filterList, RunHost& host)
    : watchFolderList_(watchFolderList), filterList_(filterList), host_(host)
{}

void Cleaner::AbortButtonClick()
{
    // Outside a run the button is disabled; a stale request must not end
    // the next run at its first file.
    if (running_)
        abortRequested_ = true;
}

void Cleaner::Log(const QString& title, const QString& description)
{
    if (host_.LoggingOn())
        host_.AddLogRecord(LogTimeStamp(), title, description);
}

bool Cleaner::StartDeleting()
{
    if (running_)
        return false;
    RunGuard guard(running_, abortRequested_, host_);
    host_.SetAbortEnabled(true);
    fileCount_ = 0;
    byteTotal_ = 0;

    QStringList foldersToDrop;
    const QStringList runFilters = BuildRunFilters(filterList_);
    // The run works on the list as it was at its start; edits made meanwhile
    // act on the list itself.
    const std::vector<CheckListModel::Entry> folders = watchFolderList_.Entries();
    std::vector<QByteArray> collectedFiles;
    const auto pump = [this] {
        host_.ProcessEvents();
    };

    for (const CheckListModel::Entry& folder : folders) {
        if (!folder.checked)
            continue;
        const QByteArray folderPath = platform::PathBytes(folder.text);
        if (platform::IsExistingFolder(folderPath)) {
            collectedFiles.clear();
            GetAllFiles(folderPath, collectedFiles, runFilters, pump);
            for (const QByteArray& path : collectedFiles) {
                if (abortRequested_) {
                    Abort();
                    return true;
                }
                if (host_.DirectDeleteChosen())
                    myDeleteFile(path);
                else
                    myRecycleFile(path);
            }
        } else {
            Log(QStringLiteral(" Folder doesnt exist "), folder.text);
            if (InteractiveRun &&
                host_.AskQuestion(QStringLiteral("Achtung! Das Verzeichnis ") + folder.text +
                                      QStringLiteral(" existiert nicht! Möchten Sie ihn "
                                                     "entfernen, ansonsten wird es übersprungen!"),
                                  QStringLiteral("Bestätigung erforderlich")))
                foldersToDrop.append(folder.text);
        }
    }

    if (InteractiveRun) {
        for (const QString& text : foldersToDrop) {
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

    if (host_.DirectDeleteChosen())
        Log(QStringLiteral(" Direct Deleting finished "),
            Summary(fileCount_, byteTotal_, QStringLiteral("deleted!")));
    else
        Log(QStringLiteral(" Moving to trashcan finished "),
            Summary(fileCount_, byteTotal_, QStringLiteral("sent to trashcan!")));
    return true;
}

void Cleaner::Abort()
{
    abortRequested_ = false;
    host_.SetAbortEnabled(false);
    host_.ShowError(QStringLiteral("Aktion abgebrochen!!"), QStringLiteral("Abbruch"));
    Log(QStringLiteral(" Purgomat aborted by User "), QString());
}

void Cleaner::ReportOutcome(const QString& title, const QString& status, const QString& popup,
                            const QString& pathText)
{
    Log(title, QStringLiteral(" ") + pathText);
    host_.SetStatusText(status + pathText);
    if (host_.MessagesOn())
        host_.PopupMessage(popup + pathText);
}

bool Cleaner::myDeleteFile(const QByteArray& path)
{
    host_.ProcessEvents();
    const std::int64_t size = FileSizeOf(path);
    const QString pathText = platform::PathText(path);
    if (!platform::DeletePath(path)) {
        ReportOutcome(QStringLiteral(" Error deleting file "), QStringLiteral("Fehler: "),
                      QStringLiteral("Fehler beim löschen der Datei:<br>"), pathText);
        return false;
    }
    ++fileCount_;
    byteTotal_ += size;
    ReportOutcome(QStringLiteral(" File successfully deleted "), QStringLiteral("Gelöscht: "),
                  QStringLiteral("Datei gelöscht:<br>"), pathText);
    return true;
}

bool Cleaner::myRecycleFile(const QByteArray& path)
{
    host_.ProcessEvents();
    const std::int64_t size = FileSizeOf(path);
    const QString pathText = platform::PathText(path);
    if (!platform::MoveToTrash(path)) {
        ReportOutcome(QStringLiteral(" Error while moving to trashcan "),
                      QStringLiteral("Fehler: "),
                      QStringLiteral("Fehler beim Verschieben in den Papierkorb:<br>"), pathText);
        return false;
    }
    ++fileCount_;
    byteTotal_ += size;
    ReportOutcome(QStringLiteral(" File successfully moved to trashcan "),
                  QStringLiteral("Verschoben: "),
                  QStringLiteral("Datei in Papierkorb verschoben:<br>"), pathText);
    return true;
}

} // namespace pgm::engine
