#pragma once

#include "engine/CheckListModel.h"

#include <QString>

#include <optional>
#include <vector>

namespace pgm::settings {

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
    // Conditions every run obeys (0: none); keys an older version does not
    // write and ignores.
    int MinAgeMinutes = 0;
    int MinSizeKB = 0;
    // Whether the window looks for an update at start (builds that can
    // install updates only).
    bool UpdateCheckAtStart = true;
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
    int MinAgeMinutes = 0;
    int MinSizeKB = 0;
    bool UpdateCheckAtStart = true;
};

// The settings files in the data folder: "pgm-settings.ini" (section
// "Settings"), the list files "Folders.ini", "Files.ini" and
// "Exceptions.ini" and their check states "FoldersState.ini",
// "FileState.ini" and "ExceptionsState.ini" (all in the same line format).
// Every file is opened, read or written, and closed within one call.
//
// A file that exists but cannot be read (a folder, a FIFO, no permission,
// over its size bound, ...) is reported as a value, never thrown, and is
// held: Write leaves it and its partner file as they are for as long as the
// window still shows what the store handed out for it, that is until the
// user changes that list or an option. So a failed load never turns into
// the user's file replaced with less than it held.
class SettingsStore
{
public:
    using Entries = std::vector<engine::CheckListModel::Entry>;

    explicit SettingsStore(QString dataFolder) : dataFolder_(std::move(dataFolder)) {}

    const QString& DataFolder() const { return dataFolder_; }
    QString SettingsFile() const { return dataFolder_ + QStringLiteral("pgm-settings.ini"); }
    QString FoldersFile() const { return dataFolder_ + QStringLiteral("Folders.ini"); }
    QString FoldersStateFile() const { return dataFolder_ + QStringLiteral("FoldersState.ini"); }
    QString FiltersFile() const { return dataFolder_ + QStringLiteral("Files.ini"); }
    QString FiltersStateFile() const { return dataFolder_ + QStringLiteral("FileState.ini"); }
    QString ExceptionsFile() const { return dataFolder_ + QStringLiteral("Exceptions.ini"); }
    QString ExceptionsStateFile() const
    {
        return dataFolder_ + QStringLiteral("ExceptionsState.ini");
    }
    QString FirstStartMarker() const { return dataFolder_ + QStringLiteral("FirstStart.ini"); }
    QString LogFile() const { return dataFolder_ + QStringLiteral("pgm.log"); }

    // Reads the options file once. When it exists but cannot be read, the
    // defaults are returned, `error` (when given) receives the program's
    // open-error text, and the options file is held.
    StoredOptions ReadOptions(QString* error = nullptr);

    // A stored list with its check marks (entries without a state line, or a
    // missing state file, are unchecked; surplus state lines are ignored);
    // nothing when the list file does not exist (the caller's default: no
    // folders, the default filters). When the list file exists but cannot be
    // read, the list is empty; when only its state file cannot be read, the
    // entries are all unchecked, so that nothing is cleaned that the user may
    // have unchecked. In both cases `error` receives the open-error text and
    // the list is held. Never throws.
    std::optional<Entries> ReadFolders(QString* error = nullptr);
    std::optional<Entries> ReadFilters(QString* error = nullptr);
    // Nothing stored means no exceptions.
    std::optional<Entries> ReadExceptions(QString* error = nullptr);

    // Creates the data folder and writes the nine keys, then each list with
    // its state file, leaving out what is held and unchanged. A list file
    // that fails is not followed by its state file, so the two never
    // disagree; the other files are still written. The first failure is then
    // thrown as pgm::platform::FileError with the program's text. An interval
    // text that is no 32-bit integer, and a data folder that belongs to
    // another user or that others can write (see platform/DataFolder.h),
    // throw before anything is written. No file is written through a link
    // planted at its name. The exception list is written when given, and
    // only once it holds an entry or its file exists: an account that never
    // used exceptions gets no files for them.
    void Write(const OptionsToWrite& options, const engine::CheckListModel& folders,
               const engine::CheckListModel& filters,
               const engine::CheckListModel* exceptions = nullptr);

private:
    std::optional<Entries> ReadList(const QString& listFile, const QString& stateFile,
                                    std::optional<Entries>& held, QString* error);

    QString dataFolder_;
    // What the window was given for a file that could not be read: while it
    // still shows exactly that, the file is left alone.
    std::optional<OptionsToWrite> heldOptions_;
    std::optional<Entries> heldFolders_;
    std::optional<Entries> heldFilters_;
    std::optional<Entries> heldExceptions_;
};

} // namespace pgm::settings
