#pragma once

#include "updater/Outcome.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pgm::updater {

// What an install writes down before it changes the first file, so that an
// install cut off at any moment can be undone or finished later. Every name
// in it is planned before the file exists. It lives in the program folder
// (JournalPath), not in the temp folder: a reboot that empties a tmpfs /tmp
// is the very power cut it exists for.
struct JournalFile
{
    bool existed = false; // the target was there before the install
    std::string folder;   // absolute path of the target's folder
    std::string target;   // the target's name in that folder
    std::string temp;     // the name the new file is written under first
    std::string backup;   // the name the old file is kept under; empty when new
    std::string source;   // absolute path of the source in the temp folder
};

enum class JournalState
{
    Prepared, // temporary files may exist; nothing was renamed
    Swapping, // renames may have been made
    Done,     // every rename is durable
};

struct Journal
{
    // 2 since the journal moved into the program folder; 1 was written by
    // older updaters into the temp folder as "<info>.journal", without the
    // information file's path and version.
    int format = 2;
    std::string programFolder;
    std::string tempFolder;
    // Recognises the install information file the journal belongs to: its
    // size and hash when the install started.
    std::uint64_t infoSize = 0;
    std::uint64_t infoHash = 0;
    std::string infoFile;             // absolute path; format 2 only
    std::string version;              // line 1 of the information file; format 2 only
    std::vector<std::string> folders; // created by the install, parents first
    std::vector<JournalFile> files;
    JournalState state = JournalState::Prepared;
    bool complete = false; // the whole list was written
};

// More than this is not a journal the updater wrote.
inline constexpr std::size_t MaxJournalBytes = 64 * 1024 * 1024;

// The journal's name in the program folder.
inline constexpr std::string_view JournalName = ".pgm-update.journal";
// What older updaters added to the information file's name, in the temp folder.
inline constexpr std::string_view JournalSuffix = ".journal";

std::string JournalPath(const std::string& programFolder);
std::string LegacyJournalPath(const std::string& infoFile);

std::uint64_t HashBytes(std::string_view bytes);

// The journal up to and with its "end" line; the state lines follow later.
std::string EncodeJournal(const Journal& journal);
std::string_view StateLine(JournalState state);

// Reads what EncodeJournal and the state lines wrote, in format 2 or 1. Every
// complete line must be valid; a journal cut off before its "end" line is
// accepted with `complete` false, as its install cannot have changed anything
// yet.
bool ParseJournal(std::string_view bytes, Journal& journal, std::string& error);

// Reads the journal `name` in the folder `folderFd`. Only the account's own
// journal is obeyed: a link, anything but a regular file, a file of another
// owner than the effective user, one larger than MaxJournalBytes or one that
// does not parse is refused, with the reason. `missing` says that there is
// none.
Outcome LoadJournal(int folderFd, const std::string& name, Journal& journal, bool& missing);

// The journal file of one install, open for appending its state.
class JournalWriter
{
public:
    // Creates the file (never an existing one, never through a link, mode
    // 0600), writes the journal and makes it and its folder entry durable.
    Outcome Create(const std::string& path, const Journal& journal);
    // Appends the state line and makes it durable.
    Outcome Mark(JournalState state);
    // The file was created, whether or not it was then written whole.
    bool Created() const { return !path_.empty(); }

private:
    Fd fd_;
    std::string path_;
};

// Removes a journal and makes the removal durable; a missing one is fine.
Outcome RemoveJournal(const std::string& path);

// True for the temporary (".new") and backup (".old") names an install
// plans: ".pgm-update-<number>-<number>" and the kind.
bool IsUpdateName(std::string_view name, std::string_view kind);

// Fsyncs the folder that holds `path`.
bool SyncFolderOf(const std::string& path);

} // namespace pgm::updater
