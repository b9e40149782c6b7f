/*
 * Reads the install information file and appends to it through a descriptor that is opened without
 * following a link and is checked to be a regular file. It also splits the file's bytes into lines
 * and flattens a failure reason to one bounded line. ReadInstallInfo builds on
 * ReadInstallInfoBytes and SplitLines and takes the first two lines as version and date.
 * AppendInstallInfoLine first makes sure the last line is ended before it writes its own.
 */
#include "updater/InstallInfo.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pgm::updater {

namespace {

constexpr std::size_t MaxReasonBytes = 2048;

Fd OpenRegular(const std::string& path, int flags, Outcome& outcome)
{
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO. O_NOFOLLOW
    // makes a link as the last component fail instead of being followed.
    Fd fd(::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.Valid()) {
        outcome = NoFollowFailure("cannot open the install information file ", path);
        return fd;
    }
    struct stat st
    {};
    // The check runs on the opened descriptor, not the path, so it applies to the very file that
    // will be read or written.
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        outcome =
            Outcome::Failure("the install information file " + path + " is not a regular file");
        fd.Reset();
    }
    return fd;
}

} // namespace

std::vector<std::string> SplitLines(std::string_view bytes)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const char c = bytes[i];
        if (c != '\r' && c != '\n') {
            ++i;
            continue;
        }
        lines.emplace_back(bytes.substr(start, i - start));
        // CR LF counts as one end. For example, "a\r\nb" splits at index 1, skips 2 bytes, and
        // restarts at 3, giving {"a","b"}. "a\n\nb" gives {"a","","b"}.
        i += (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ? 2 : 1;
        start = i;
    }
    // After a final line end, start equals the size, so no empty line is added.
    if (start < bytes.size())
        lines.emplace_back(bytes.substr(start));
    return lines;
}

Outcome ReadInstallInfoBytes(const std::string& path, std::string& bytes)
{
    bytes.clear();
    Outcome outcome;
    Fd fd = OpenRegular(path, O_RDONLY, outcome);
    if (!fd.Valid())
        return outcome;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return SystemFailure("cannot read the install information file ", path);
        }
        // At end of file the outcome is still the success left by OpenRegular.
        if (n == 0)
            return outcome;
        // The check comes before the append, so bytes never exceeds MaxInstallInfoBytes; a file of
        // exactly that size is accepted.
        if (bytes.size() + static_cast<std::size_t>(n) > MaxInstallInfoBytes)
            return Outcome::Failure("the install information file " + path + " is too large");
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

InstallInfoRead ReadInstallInfo(const std::string& path)
{
    InstallInfoRead result;
    std::string bytes;
    result.outcome = ReadInstallInfoBytes(path, bytes);
    if (!result.outcome.ok)
        return result;

    std::vector<std::string> lines = SplitLines(bytes);
    if (lines.size() < 2) {
        result.outcome =
            Outcome::Failure("the install information file " + path + " is incomplete");
        return result;
    }
    result.info.version = std::move(lines[0]);
    result.info.date = std::move(lines[1]);
    result.info.rest.assign(std::make_move_iterator(lines.begin() + 2),
                            std::make_move_iterator(lines.end()));
    return result;
}

Outcome AppendInstallInfoLine(const std::string& path, std::string_view line)
{
    Outcome outcome;
    Fd fd = OpenRegular(path, O_RDWR | O_APPEND, outcome);
    if (!fd.Valid())
        return outcome;

    std::string text;
    struct stat st
    {};
    // If fstat or pread fails, no separator is added and the line is appended directly.
    if (::fstat(fd.Get(), &st) == 0 && st.st_size > 0) {
        char last = 0;
        // For example, a file ending in "…/lib.so" gets "\r\n", then the line, then "\r\n".
        if (::pread(fd.Get(), &last, 1, st.st_size - 1) == 1 && last != '\n' && last != '\r')
            text = "\r\n";
    }
    text.append(line);
    text.append("\r\n");
    // fsync puts the appended line on disk before success is reported.
    if (!WriteAll(fd.Get(), text) || ::fsync(fd.Get()) != 0)
        return SystemFailure("cannot write the install information file ", path);
    return outcome;
}

std::string OneLine(std::string_view reason)
{
    std::string line;
    line.reserve(std::min(reason.size(), MaxReasonBytes));
    for (const char c : reason) {
        const auto byte = static_cast<unsigned char>(c);
        // Only bytes below 0x20 and DEL are replaced. Bytes from 0x80 up are kept, so UTF-8 text
        // survives.
        line.push_back(byte < 0x20 || byte == 0x7f ? '?' : c);
    }
    if (line.size() > MaxReasonBytes) {
        // The start says what failed and the end why; a long path between
        // them loses its middle.
        std::size_t headEnd = MaxReasonBytes / 2;
        // For a 3000-byte line, the head keeps bytes 0–1023 and the tail starts at 1976, giving at
        // most 1024+3+1024 bytes. Stepping headEnd back and tailStart forward past UTF-8
        // continuation bytes (10xxxxxx) keeps a multibyte character from being cut.
        std::size_t tailStart = line.size() - MaxReasonBytes / 2;
        const auto continuation = [&line](std::size_t i) {
            return (static_cast<unsigned char>(line[i]) & 0xC0) == 0x80;
        };
        while (headEnd > 0 && continuation(headEnd))
            --headEnd;
        while (tailStart < line.size() && continuation(tailStart))
            ++tailStart;
        line = line.substr(0, headEnd) + "..." + line.substr(tailStart);
    }
    return line;
}

} // namespace pgm::updater
