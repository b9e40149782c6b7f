#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace pgm::clean {

// The command line of purgomat-clean. Paths and masks are kept as the bytes
// the caller passed: a name that is not valid UTF-8 must not turn into
// another one on the way.
struct Arguments
{
    bool help = false;
    bool version = false;
    bool dryRun = false;
    bool quiet = false;
    bool null = false;              // end each output line with NUL (for xargs -0)
    bool undo = false;              // put the last run into the trash back
    bool allowSystemFolder = false; // the root or a folder above home may be cleaned
    std::optional<bool> direct;     // --delete (true) or --trash (false)
    std::optional<QByteArray> dataFolder;
    std::vector<QByteArray> folders;
    std::vector<QByteArray> filters;
    // The conditions of this run, checked by MakePlan: a duration ("7d"), a
    // size ("10M"), and exceptions added to the stored ones.
    std::optional<QByteArray> olderThan;
    std::optional<QByteArray> largerThan;
    std::vector<QByteArray> exclusions;
};

struct ParsedArguments
{
    Arguments arguments;
    // What is wrong with the command line, in English; the caller puts it
    // into the user's language with the option's name.
    enum class Problem
    {
        None,
        UnknownOption,   // subject: the option ("-x" for a letter of a group)
        MissingValue,    // subject: the option
        UnexpectedValue, // subject: the option that takes no value
        StrayArgument,   // subject: the argument
        BothMethods,     // --delete and --trash together
        UndoWith,        // subject: an option of a cleaning run given with --undo
    };
    Problem problem = Problem::None;
    QByteArray subject;
    bool ok() const { return problem == Problem::None; }
};

// Parses the arguments after the program name. Options take their value as
// the next argument or after '=' ("--folder=/x"); a next argument that starts
// with "--" is taken for a forgotten value, not as one. The options without a
// value that scripts use most have a letter too ("-n", "-q", "-0", "-h",
// "-V"), which may be grouped ("-nq").
ParsedArguments ParseArguments(const std::vector<QByteArray>& args);

} // namespace pgm::clean
