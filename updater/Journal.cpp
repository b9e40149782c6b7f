/*
 * Reads and writes the install journal as a line-based text file. EncodeJournal lays out the
 * header, folder and file lines and a closing "end"; JournalWriter::Create writes that text once
 * and makes it durable, and Mark later appends state lines to the same open file. LoadJournal
 * opens a journal relative to a folder descriptor, refuses anything it should not obey, reads it
 * whole and hands it to ParseJournal. ParseJournal feeds each complete line to ParseLine, which
 * advances through a fixed Stage order. Every name is percent-encoded, so blanks and newlines
 * never split a field.
 */
#include "updater/Journal.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pgm::updater {

namespace {

// One line a field: a keyword and fields separated by single blanks. Bytes
// that would break a line or a field are written as %XX.
constexpr std::string_view FirstLine = "purgomat-update-journal 2";
constexpr std::string_view FirstLineOfFormat1 = "purgomat-update-journal 1";
constexpr char Hex[] = "0123456789ABCDEF";

// Control bytes, the blank, DEL and '%' itself become %XX in uppercase hex: a blank (0x20) becomes
// "%20" and '%' becomes "%25". Bytes of 0x80 and above pass unchanged.
std::string Encode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7f || c == '%') {
            out += '%';
            out += Hex[byte >> 4];
            out += Hex[byte & 0xf];
        } else {
            out += c;
        }
    }
    return out;
}

// Only uppercase hex digits are accepted, matching Hex, so Decode refuses "%2a".
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// An empty field is refused, which is why an empty version is written as a bare "version" keyword.
bool Decode(std::string_view field, std::string& out)
{
    out.clear();
    if (field.empty())
        return false;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '%') {
            out += field[i];
            continue;
        }
        // Two characters must follow the '%': in "ab%4" (size 4), i is 2 and i+2 is 4, which is
        // not below the size, so the field fails.
        if (i + 2 >= field.size())
            return false;
        const int high = HexValue(field[i + 1]);
        const int low = HexValue(field[i + 2]);
        if (high < 0 || low < 0)
            return false;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

// Splits at every single blank and keeps empty pieces: "a  b" gives "a", "", "b", and an empty
// line gives one empty field. ParseLine can therefore always take fields.front(), and empty pieces
// later fail Decode or Number.
std::vector<std::string_view> Fields(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t blank = line.find(' ', start);
        // When no blank is left, blank - start wraps around, but substr clamps it to the rest of
        // the line.
        fields.push_back(line.substr(start, blank - start));
        if (blank == std::string_view::npos)
            return fields;
        start = blank + 1;
    }
}

bool Number(std::string_view text, std::uint64_t& value, int base)
{
    // Twenty characters is the length of the largest 64-bit decimal; any larger value is still
    // caught as out of range by from_chars.
    if (text.empty() || text.size() > 20)
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The whole text must be consumed, so "12x" fails. A sign is rejected, and base 16 also takes
    // lowercase digits.
    return error == std::errc() && end == text.data() + text.size();
}

// Reads one line of the journal into `journal`; `stage` counts the lines of
// the fixed order: magic, program, temp, info, (format 2:) infofile and
// version, then folders and files, end, and the states.
enum class Stage
{
    Magic,
    Program,
    Temp,
    Info,
    InfoFile,
    Version,
    List,
    AfterEnd,
};

// Each stage accepts exactly one kind of line and moves the stage on; any mismatch breaks out to
// the shared error at the end.
bool ParseLine(std::string_view line, Stage& stage, Journal& journal, std::string& error)
{
    const std::vector<std::string_view> fields = Fields(line);
    const std::string_view key = fields.front();
    std::string value;
    switch (stage) {
    case Stage::Magic:
        if (line != FirstLine && line != FirstLineOfFormat1)
            return (error = "it does not start as a journal of this updater", false);
        // The format decides whether the infofile and version lines are expected after the info
        // line.
        journal.format = line == FirstLine ? 2 : 1;
        stage = Stage::Program;
        return true;
    case Stage::Program:
    case Stage::Temp:
        if (fields.size() != 2 || key != (stage == Stage::Program ? "program" : "temp") ||
            !Decode(fields[1], value))
            break;
        (stage == Stage::Program ? journal.programFolder : journal.tempFolder) = value;
        stage = stage == Stage::Program ? Stage::Temp : Stage::Info;
        return true;
    case Stage::Info:
        if (fields.size() != 3 || key != "info" || !Number(fields[1], journal.infoSize, 10) ||
            !Number(fields[2], journal.infoHash, 16))
            break;
        stage = journal.format == 2 ? Stage::InfoFile : Stage::List;
        return true;
    case Stage::InfoFile:
        if (fields.size() != 2 || key != "infofile" || !Decode(fields[1], journal.infoFile))
            break;
        stage = Stage::Version;
        return true;
    case Stage::Version:
        // An empty version has no field.
        if (key != "version" || fields.size() > 2 ||
            (fields.size() == 2 && !Decode(fields[1], journal.version)))
            break;
        stage = Stage::List;
        return true;
    case Stage::List:
        if (line == "end") {
            journal.complete = true;
            stage = Stage::AfterEnd;
            return true;
        }
        // Folder lines are accepted only before the first file line, the order in which
        // EncodeJournal writes them.
        if (key == "folder" && fields.size() == 2 && journal.files.empty() &&
            Decode(fields[1], value)) {
            journal.folders.push_back(std::move(value));
            return true;
        }
        // A file line has seven fields: keyword, existed flag, folder, target, temporary name,
        // backup name or "-", and source.
        if (key == "file" && fields.size() == 7 && (fields[1] == "0" || fields[1] == "1")) {
            JournalFile file;
            file.existed = fields[1] == "1";
            const bool noBackup = fields[5] == "-";
            // A file that existed must carry a backup name, and a new one must carry "-"; for
            // example "file 1" with "-" is refused.
            if (noBackup == file.existed)
                break;
            if (!Decode(fields[2], file.folder) || !Decode(fields[3], file.target) ||
                !Decode(fields[4], file.temp) || (!noBackup && !Decode(fields[5], file.backup)) ||
                !Decode(fields[6], file.source))
                break;
            journal.files.push_back(std::move(file));
            return true;
        }
        break;
    case Stage::AfterEnd:
        // State lines advance one step at a time: swapping only after prepared, done only after
        // swapping. A repeated or skipped state makes the line invalid.
        if (line == StateLine(JournalState::Swapping) && journal.state == JournalState::Prepared) {
            journal.state = JournalState::Swapping;
            return true;
        }
        if (line == StateLine(JournalState::Done) && journal.state == JournalState::Swapping) {
            journal.state = JournalState::Done;
            return true;
        }
        break;
    }
    error = "a line of it is not valid";
    return false;
}

} // namespace

// Adds a slash unless one already ends the folder, so "/opt/p" and "/opt/p/" both give
// "/opt/p/.pgm-update.journal".
std::string JournalPath(const std::string& programFolder)
{
    std::string path = programFolder;
    if (path.empty() || path.back() != '/')
        path += '/';
    return path + std::string(JournalName);
}

std::string LegacyJournalPath(const std::string& infoFile)
{
    return infoFile + std::string(JournalSuffix);
}

std::uint64_t HashBytes(std::string_view bytes)
{
    // FNV-1a: it only has to tell one information file from another that
    // took its place, not to resist anyone who can write the folder.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : bytes) {
        // Bytes are taken as unsigned, so the hash does not depend on whether char is signed.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

std::string EncodeJournal(const Journal& journal)
{
    std::string text(FirstLine);
    text += "\nprogram " + Encode(journal.programFolder);
    text += "\ntemp " + Encode(journal.tempFolder);
    char hash[17];
    for (int i = 0; i < 16; ++i)
        hash[i] = Hex[(journal.infoHash >> (60 - 4 * i)) & 0xf];
    text += "\ninfo " + std::to_string(journal.infoSize) + ' ' + std::string(hash, 16);
    text += "\ninfofile " + Encode(journal.infoFile);
    // An empty version writes a bare "version", which the parser accepts because Decode would
    // refuse an empty field.
    text += "\nversion" + (journal.version.empty() ? "" : ' ' + Encode(journal.version));
    for (const std::string& folder : journal.folders)
        text += "\nfolder " + Encode(folder);
    for (const JournalFile& file : journal.files) {
        text += "\nfile ";
        text += file.existed ? '1' : '0';
        for (const std::string* field : {&file.folder, &file.target, &file.temp})
            text += ' ' + Encode(*field);
        text += ' ' + (file.backup.empty() ? std::string("-") : Encode(file.backup));
        text += ' ' + Encode(file.source);
    }
    // The final newline is needed, because ParseJournal only counts lines that end in one, and
    // "end" is what sets complete.
    text += "\nend\n";
    return text;
}

// Prepared has no line of its own, since it is the state before any mark, so it yields an empty
// view.
std::string_view StateLine(JournalState state)
{
    switch (state) {
    case JournalState::Swapping:
        return "swapping";
    case JournalState::Done:
        return "done";
    case JournalState::Prepared:
        break;
    }
    return "";
}

bool ParseJournal(std::string_view bytes, Journal& journal, std::string& error)
{
    // Starting from defaults leaves the state Prepared and complete false unless the lines say
    // otherwise.
    journal = Journal();
    Stage stage = Stage::Magic;
    // Only lines with their end count: a last line without one was cut off
    // while it was written.
    std::size_t start = 0;
    // Any bytes after the last newline are never parsed. Empty input returns true with complete
    // false and an empty program folder.
    for (std::size_t end = bytes.find('\n'); end != std::string_view::npos;
         start = end + 1, end = bytes.find('\n', start))
        if (!ParseLine(bytes.substr(start, end - start), stage, journal, error))
            return false;
    return true;
}

Outcome LoadJournal(int folderFd, const std::string& name, Journal& journal, bool& missing)
{
    missing = false;
    // O_NOFOLLOW makes a link fail with ELOOP, which is reported below. O_NONBLOCK keeps the open
    // from blocking on a FIFO, which fstat then rejects.
    const Fd fd(::openat(folderFd, name.c_str(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.Valid()) {
        const int error = errno;
        missing = error == ENOENT;
        return Outcome::Failure(error == ELOOP ? "it is a symbolic link"
                                               : "cannot read it: " + ErrnoText(error));
    }
    struct stat st
    {};
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return Outcome::Failure("it is not a regular file");
    // Whoever else wrote it could make us put any file of ours anywhere in
    // the program folder.
    if (st.st_uid != ::geteuid())
        return Outcome::Failure("it belongs to another user");
    if (static_cast<unsigned long long>(st.st_size) > MaxJournalBytes)
        return Outcome::Failure("it is too large");
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Outcome::Failure("cannot read it: " + ErrnoText(errno));
        if (n == 0)
            break;
        // The size is checked again while reading, because the file can grow after fstat.
        if (bytes.size() + static_cast<std::size_t>(n) > MaxJournalBytes)
            return Outcome::Failure("it is too large");
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    std::string error;
    if (!ParseJournal(bytes, journal, error))
        return Outcome::Failure("it is not valid: " + error);
    return {};
}

Outcome JournalWriter::Create(const std::string& path, const Journal& journal)
{
    const std::string text = EncodeJournal(journal);
    // The 16 spare bytes cover the later state lines "swapping\n" (9) and "done\n" (5), 14 in all,
    // so the finished journal still fits within MaxJournalBytes and LoadJournal accepts it.
    if (text.size() + 16 > MaxJournalBytes)
        return Outcome::Failure("the install is too large to be journaled");
    // O_EXCL makes this fail if any file already has the name, including a journal left behind by
    // an earlier install.
    fd_.Reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd_.Valid())
        return SystemFailure("cannot write the install journal ", path);
    // path_ is set before the write, so Created() reports true even if the write then fails and
    // the partial file has to be removed.
    path_ = path;
    // The file and then its folder are synced, so both the contents and the directory entry
    // survive a power cut before any target is touched.
    if (!WriteAll(fd_.Get(), text) || ::fsync(fd_.Get()) != 0 || !SyncFolderOf(path))
        return SystemFailure("cannot write the install journal ", path);
    return {};
}

Outcome JournalWriter::Mark(JournalState state)
{
    // Create must have succeeded first; the descriptor's offset is already past "end\n", so the
    // line is appended.
    const std::string line = std::string(StateLine(state)) + '\n';
    if (!WriteAll(fd_.Get(), line) || ::fsync(fd_.Get()) != 0)
        return SystemFailure("cannot write the install journal ", path_);
    return {};
}

Outcome RemoveJournal(const std::string& path)
{
    // A journal that is already gone counts as removed, but the folder is still synced so the
    // removal is durable.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return SystemFailure("cannot remove the install journal ", path);
    if (!SyncFolderOf(path))
        return SystemFailure("cannot remove the install journal ", path);
    return {};
}

// For ".pgm-update-12-34.new" with kind ".new", the middle is "12-34" with its dash at index 2 and
// digits on both sides, so the result is true. ".pgm-update-12.new" has no dash, and "1-2-3" has a
// second dash that is not a digit, so both are false.
bool IsUpdateName(std::string_view name, std::string_view kind)
{
    constexpr std::string_view prefix = ".pgm-update-";
    // The length test requires a non-empty middle between the prefix and the kind.
    if (name.size() <= prefix.size() + kind.size() || name.substr(0, prefix.size()) != prefix ||
        name.substr(name.size() - kind.size()) != kind)
        return false;
    const std::string_view numbers =
        name.substr(prefix.size(), name.size() - prefix.size() - kind.size());
    const std::size_t dash = numbers.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == numbers.size())
        return false;
    for (std::size_t i = 0; i < numbers.size(); ++i)
        if (i != dash && (numbers[i] < '0' || numbers[i] > '9'))
            return false;
    return true;
}

bool SyncFolderOf(const std::string& path)
{
    const Fd folder(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return folder.Valid() && ::fsync(folder.Get()) == 0;
}

} // namespace pgm::updater
