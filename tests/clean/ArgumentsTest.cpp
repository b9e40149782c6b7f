/*
 * Checks how purgomat-clean reads its command line and picks its language. ParseArguments gets the
 * words after the program name and returns either the problem found, with the word it concerns, or
 * the collected Arguments. LanguageOf picks the message language from three locale values.
 */
#include "clean/Arguments.h"
#include "clean/Texts.h"

#include <QByteArrayList>

#include <gtest/gtest.h>

namespace {

using namespace pgm::clean;
using Problem = ParsedArguments::Problem;

// Splits a test line at single spaces and drops the empty pieces, so "" yields no words and
// doubled spaces add none. There is no quoting, so no case can hold a word with a space in it.
std::vector<QByteArray> Split(const char* line)
{
    std::vector<QByteArray> args;
    for (const QByteArray& part : QByteArray(line).split(' '))
        if (!part.isEmpty())
            args.push_back(part);
    return args;
}

TEST(ParseArguments, OptionsValuesAndMistakes)
{
    struct Case
    {
        const char* line;
        Problem problem;
        const char* subject;
    };
    // Each row gives the line, the problem expected and its subject word. For a bad letter inside
    // a group, the subject is that letter alone with a dash ("-nqx" reports "-x"). An accepted
    // line has an empty subject, and --help on the line keeps --delete with --trash from counting
    // as BothMethods.
    const Case cases[] = {
        {"", Problem::None, ""},
        {"--dry-run --quiet --trash", Problem::None, ""},
        {"--folder /a --folder=/b --filter *.tmp --filter=x.db", Problem::None, ""},
        {"--bogus", Problem::UnknownOption, "--bogus"},
        {"--dry-run=yes", Problem::UnexpectedValue, "--dry-run"},
        {"-x", Problem::UnknownOption, "-x"},
        {"-nqx", Problem::UnknownOption, "-x"},
        {"-n -", Problem::StrayArgument, "-"},
        {"-n0qhV", Problem::None, ""},
        {"-n --folder -q", Problem::None, ""}, // a value, even when it looks like a letter
        {"--folder -n=", Problem::None, ""},
        {"--folder=-n", Problem::None, ""},
        {"-0 --undo", Problem::None, ""},
        {"--undo -nq", Problem::None, ""},
        {"/tmp", Problem::StrayArgument, "/tmp"},
        {"--folder", Problem::MissingValue, "--folder"},
        {"--folder --filter x", Problem::MissingValue, "--folder"},
        {"--data-folder", Problem::MissingValue, "--data-folder"},
        {"--delete --trash", Problem::BothMethods, ""},
        {"--delete --trash --help", Problem::None, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const ParsedArguments parsed = ParseArguments(Split(c.line));
        EXPECT_EQ(parsed.problem, c.problem);
        EXPECT_EQ(parsed.subject, QByteArray(c.subject));
    }

    // Every valued option appears in both spellings. Repeated --folder and --filter add up in the
    // order given, the text after the first '=' is kept whole ("/b="), and --delete sets direct to
    // true.
    const Arguments a =
        ParseArguments(Split("--folder /a --folder=/b= --filter *.tmp --filter=x.db --delete "
                             "--data-folder=/d --quiet --dry-run"))
            .arguments;
    EXPECT_EQ(a.folders, (std::vector<QByteArray>{"/a", "/b="}));
    EXPECT_EQ(a.filters, (std::vector<QByteArray>{"*.tmp", "x.db"}));
    EXPECT_EQ(a.dataFolder, QByteArray("/d"));
    EXPECT_EQ(a.direct, true);
    EXPECT_TRUE(a.quiet);
    EXPECT_TRUE(a.dryRun);
    // --trash sets direct to false rather than leaving it unset.
    EXPECT_EQ(ParseArguments(Split("--trash")).arguments.direct, false);
    // The letters stand for their long options, alone and grouped.
    const struct
    {
        const char* line;
        bool dryRun, quiet, null, help, version;
    } letters[] = {
        {"-n", true, false, false, false, false},   {"-q", false, true, false, false, false},
        {"-0", false, false, true, false, false},   {"-h", false, false, false, true, false},
        {"-V", false, false, false, false, true},   {"-nq", true, true, false, false, false},
        {"-q0 -n", true, true, true, false, false}, {"--null", false, false, true, false, false},
    };
    for (const auto& l : letters) {
        SCOPED_TRACE(l.line);
        const ParsedArguments parsed = ParseArguments(Split(l.line));
        ASSERT_TRUE(parsed.ok());
        EXPECT_EQ(parsed.arguments.dryRun, l.dryRun);
        EXPECT_EQ(parsed.arguments.quiet, l.quiet);
        EXPECT_EQ(parsed.arguments.null, l.null);
        EXPECT_EQ(parsed.arguments.help, l.help);
        EXPECT_EQ(parsed.arguments.version, l.version);
    }
    // A valued option takes the next word even when that word looks like a letter option, so "-q"
    // and "-0" here become values and set neither quiet nor null.
    const Arguments valued = ParseArguments(Split("-n --folder -q --exclude -0")).arguments;
    EXPECT_EQ(valued.folders, (std::vector<QByteArray>{"-q"}));
    EXPECT_EQ(valued.exclusions, (std::vector<QByteArray>{"-0"}));
    EXPECT_FALSE(valued.quiet);
    EXPECT_FALSE(valued.null);
    // With neither --delete nor --trash, direct stays empty, and the run then uses the deletion
    // method from the stored settings.
    EXPECT_FALSE(ParseArguments({}).arguments.direct.has_value()) << "the stored method then";
    // Bytes that are no text stay as they are.
    EXPECT_EQ(ParseArguments({"--folder", "/x\xff"}).arguments.folders.front(), "/x\xff");
}

TEST(LanguageOf, TheFirstLocaleVariableSetDecides)
{
    struct Case
    {
        const char* all;
        const char* messages;
        const char* lang;
        Language expected;
    };
    // The three values are passed in the order LanguageOf takes them. A null or empty value is
    // passed over, so the fourth row falls through to "de_AT". The first value that is set
    // decides: German for "de", "de_AT" or "de_CH.UTF-8", and English for "C", "fr_FR", "dk" or no
    // value at all.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, Language::English},
        {nullptr, nullptr, "de_DE.UTF-8", Language::German},
        {nullptr, nullptr, "de", Language::German},
        {"", "", "de_AT", Language::German},
        {nullptr, "en_GB.UTF-8", "de_DE.UTF-8", Language::English},
        {"de_CH.UTF-8", "en_US", "en_US", Language::German},
        {"C", nullptr, "de_DE", Language::English},
        {nullptr, nullptr, "fr_FR", Language::English},
        {nullptr, nullptr, "dk", Language::English},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LanguageOf(c.all, c.messages, c.lang), c.expected)
            << (c.all ? c.all : "-") << ' ' << (c.messages ? c.messages : "-") << ' '
            << (c.lang ? c.lang : "-");
}

} // namespace
