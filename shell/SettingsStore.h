#pragma once

#include "engine/CheckListModel.h"

#include <QString>

#include <optional>
#include <vector>

namespace pgm::shell {

// ~/.local/share (or $XDG_DATA_HOME) + "/Valdrion/Purgomat/".
QString DataFolderPath();

// The options as stored, with the defaults of a missing file or key.
struct StoredOptions
{
    int Zeitintervall = 15;
    int Loeschmethode = 0; // non-zero: into the trash
    bool StartMinimized = false;
    bool Aktiviert = false;
    bool Logfile = true;
    bool ShowMessages = true;
    bool Autostart = false;
};

// The options as the window holds them, to be written.
struct OptionsToWrite
{
    QString ZeitintervallText;
    bool StartMinimized = false;
    bool ShowMessages = true;
    bool Autostart = false;
    bool Trashcan = false;
    bool Aktiviert = false;
    bool Logfile = true;
};

// The settings files in the data folder: "pgm-settings.ini" (section
// "Settings"), the list files "Folders.ini" and "Files.ini" and their check
// states "FoldersState.ini" and "FileState.ini". Every file is opened,
// read or written, and closed within one call.
class SettingsStore
{
public:
    explicit SettingsStore(QString dataFolder) : dataFolder_(std::move(dataFolder)) {}

    const QString& DataFolder() const { return dataFolder_; }
    QString SettingsFile() const { return dataFolder_ + QStringLiteral("pgm-settings.ini"); }
    QString FoldersFile() const { return dataFolder_ + QStringLiteral("Folders.ini"); }
    QString FoldersStateFile() const { return dataFolder_ + QStringLiteral("FoldersState.ini"); }
    QString FiltersFile() const { return dataFolder_ + QStringLiteral("Files.ini"); }
    QString FiltersStateFile() const { return dataFolder_ + QStringLiteral("FileState.ini"); }
    QString FirstStartMarker() const { return dataFolder_ + QStringLiteral("FirstStart.ini"); }
    QString LogFile() const { return dataFolder_ + QStringLiteral("pgm.log"); }

    StoredOptions ReadOptions() const;
    // A stored list with its check marks (entries without a state line, or a
    // missing state file, are unchecked; surplus state lines are ignored);
    // nothing when the list file does not exist. A list file that exists but
    // cannot be read throws pgm::platform::FileError.
    std::optional<std::vector<engine::CheckListModel::Entry>> ReadFolders() const;
    std::optional<std::vector<engine::CheckListModel::Entry>> ReadFilters() const;

    // Creates the data folder and writes the seven keys, then the two lists,
    // then the two state files. The first failure throws
    // pgm::platform::FileError with the program's text; what comes after it
    // is not written.
    void Write(const OptionsToWrite& options, const engine::CheckListModel& folders,
               const engine::CheckListModel& filters) const;

private:
    QString dataFolder_;
};

} // namespace pgm::shell
