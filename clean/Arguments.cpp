/*
 * Turns purgomat-clean's arguments into an Arguments record in two passes. The first spreads
 * letter groups into long options and copies option values through untouched. The second matches
 * each long option against Options, takes its value after '=' or from the next argument, and fills
 * its flag or list. The first problem met ends parsing; checks across options come last and yield
 * to help and version.
 */
#include "clean/Arguments.h"

namespace pgm::clean {
namespace {

// Whether an option reads a value; Find's result is consulted for it in both passes.
enum class Takes
{
    Nothing,
    Value,
};

struct Option
{
    const char* name;
    Takes takes;
};

// The second pass's branches must use these same strings: a name found here that no branch matches
// is accepted and ignored.
constexpr Option Options[] = {
    {"--help", Takes::Nothing},      {"--version", Takes::Nothing},
    {"--dry-run", Takes::Nothing},   {"--quiet", Takes::Nothing},
    {"--delete", Takes::Nothing},    {"--trash", Takes::Nothing},
    {"--data-folder", Takes::Value}, {"--folder", Takes::Value},
    {"--filter", Takes::Value},      {"--allow-system-folder", Takes::Nothing},
    {"--older-than", Takes::Value},  {"--larger-than", Takes::Value},
    {"--exclude", Takes::Value},     {"--undo", Takes::Nothing},
    {"--null", Takes::Nothing},
};

// The letters and the long options they stand for.
struct Letter
{
    char letter;
    const char* name;
};

constexpr Letter Letters[] = {
    {'n', "--dry-run"}, {'q', "--quiet"}, {'0', "--null"}, {'h', "--help"}, {'V', "--version"},
};

// Null for a letter without a long option, which the caller reports as "-x".
const char* LongName(char letter)
{
    for (const Letter& l : Letters)
        if (l.letter == letter)
            return l.name;
    return nullptr;
}

// Compares the whole argument, so "--folder=/x" is not found here and the first pass copies no
// next argument for it.
const Option* Find(const QByteArray& name)
{
    for (const Option& option : Options)
        if (name == option.name)
            return &option;
    return nullptr;
}

} // namespace

ParsedArguments ParseArguments(const std::vector<QByteArray>& args)
{
    ParsedArguments parsed;
    Arguments& a = parsed.arguments;
    // Returns a copy of parsed, so each failure is a single return statement.
    auto fail = [&parsed](ParsedArguments::Problem problem, const QByteArray& subject) {
        parsed.problem = problem;
        parsed.subject = subject;
        return parsed;
    };
    bool deleteGiven = false;
    bool trashGiven = false;
    QByteArray runOption; // the first option that only a cleaning run takes
    // A group of letters ("-nq") is spread into its long options first; "-"
    // alone and anything else that is no option stays a stray argument.
    std::vector<QByteArray> spread;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const QByteArray& arg = args[i];
        if (arg.size() < 2 || arg[0] != '-' || arg[1] == '-') {
            spread.push_back(arg);
            // The value of an option stays as it is, even when it starts with '-'.
            const Option* option = Find(arg);
            // Example: "--folder -nq" copies "-nq" as the folder. "--folder --quiet" leaves
            // "--quiet" for the second pass, which reports MissingValue.
            if (option && option->takes == Takes::Value && i + 1 < args.size() &&
                !args[i + 1].startsWith("--"))
                spread.push_back(args[++i]);
            continue;
        }
        // "-nq" yields "--dry-run" then "--quiet"; any unknown letter stops parsing at once.
        for (qsizetype k = 1; k < arg.size(); ++k) {
            const char* name = LongName(arg[k]);
            if (!name)
                return fail(ParsedArguments::Problem::UnknownOption, QByteArray("-") + arg[k]);
            spread.emplace_back(name);
        }
    }
    for (std::size_t i = 0; i < spread.size(); ++i) {
        const QByteArray& arg = spread[i];
        // A value that follows an option without a value also lands here, so "--quiet foo" reports
        // "foo".
        if (!arg.startsWith("--"))
            return fail(ParsedArguments::Problem::StrayArgument, arg);
        // Only the first '=' splits, so "--folder=a=b" has the value "a=b".
        const qsizetype equals = arg.indexOf('=');
        const QByteArray name = equals < 0 ? arg : arg.left(equals);
        const Option* option = Find(name);
        if (!option)
            return fail(ParsedArguments::Problem::UnknownOption, name);
        std::optional<QByteArray> value;
        if (option->takes == Takes::Value) {
            if (equals >= 0)
                value = arg.mid(equals + 1);
            else if (i + 1 < spread.size() && !spread[i + 1].startsWith("--"))
                value = spread[++i];
            else
                return fail(ParsedArguments::Problem::MissingValue, name);
        } else if (equals >= 0) {
            // Example: "--quiet=1" fails here with the subject "--quiet".
            return fail(ParsedArguments::Problem::UnexpectedValue, name);
        }
        // Every known option outside this list belongs to a cleaning run only; the first one given
        // becomes the subject of UndoWith.
        const bool forRunOnly = name != "--help" && name != "--version" && name != "--dry-run" &&
                                name != "--quiet" && name != "--data-folder" && name != "--undo" &&
                                name != "--null";
        if (forRunOnly && runOption.isEmpty())
            runOption = name;
        if (name == "--help") {
            a.help = true;
        } else if (name == "--version") {
            a.version = true;
        } else if (name == "--dry-run") {
            a.dryRun = true;
        } else if (name == "--quiet") {
            a.quiet = true;
        } else if (name == "--null") {
            a.null = true;
        } else if (name == "--allow-system-folder") {
            a.allowSystemFolder = true;
        } else if (name == "--delete") {
            // Giving both --delete and --trash is refused after the loop.
            deleteGiven = true;
            a.direct = true;
        } else if (name == "--trash") {
            trashGiven = true;
            a.direct = false;
        } else if (name == "--data-folder") {
            // Repeated single-value options keep the last value; the list options keep every value
            // in order.
            a.dataFolder = *value;
        } else if (name == "--folder") {
            a.folders.push_back(*value);
        } else if (name == "--filter") {
            a.filters.push_back(*value);
        } else if (name == "--older-than") {
            a.olderThan = *value;
        } else if (name == "--larger-than") {
            a.largerThan = *value;
        } else if (name == "--exclude") {
            a.exclusions.push_back(*value);
        } else if (name == "--undo") {
            a.undo = true;
        }
    }
    // --help and --version answer whatever else the line holds.
    if (deleteGiven && trashGiven && !a.help && !a.version)
        return fail(ParsedArguments::Problem::BothMethods, QByteArray());
    // An undo puts back what the record names, nothing a run would choose.
    if (a.undo && !runOption.isEmpty() && !a.help && !a.version)
        return fail(ParsedArguments::Problem::UndoWith, runOption);
    return parsed;
}

} // namespace pgm::clean
