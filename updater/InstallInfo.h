#pragma once

#include "updater/Outcome.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pgm::updater {

// The install information file the program writes before it starts the
// updater: the offered version and date, then the paths of the install.
struct InstallInfo
{
    std::string version;
    std::string date;
    std::vector<std::string> rest; // every line after the first two
};

struct InstallInfoRead
{
    Outcome outcome;
    InstallInfo info;
};

// More than this is not a file the program wrote.
inline constexpr std::size_t MaxInstallInfoBytes = 16 * 1024 * 1024;

// Splits at CR LF, LF or a lone CR; a final line without an end counts, an
// end after the last line adds no empty line.
std::vector<std::string> SplitLines(std::string_view bytes);

// Reads the file without following a link and without blocking on a FIFO;
// only a regular file of at most MaxInstallInfoBytes with two lines or more is
// accepted.
InstallInfoRead ReadInstallInfo(const std::string& path);

// The file's bytes, read under the same rules as ReadInstallInfo.
Outcome ReadInstallInfoBytes(const std::string& path, std::string& bytes);

// Appends `line` and CR LF, starting a new line first when the file does not
// end with one, so the mark never merges with the last path.
Outcome AppendInstallInfoLine(const std::string& path, std::string_view line);

// Makes `reason` safe as one line of the file: control characters become
// '?', and it is cut (at a character boundary) to a length a message can show.
std::string OneLine(std::string_view reason);

} // namespace pgm::updater
