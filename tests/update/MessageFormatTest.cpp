/*
 * Tests the update code's message helpers. FormatMessage fills printf-like specifiers from a
 * QVariantList, writes numbers in the default locale, and leaves any specifier it cannot fill as
 * written. UnscrambleText is its own inverse, and ConvertProxyBypass rewrites a bypass list as a
 * comma list. The format tests change the process-wide default locale through LocaleScope, so each
 * test pins the locale its expected strings assume.
 */
#include "update/MessageFormat.h"
#include "update/Transfer.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <limits>

namespace pgm::update {
namespace {

// Sets the default locale for one test and restores the previous one.
class LocaleScope
{
public:
    explicit LocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(previous_); }

private:
    // Default-constructed before the constructor body calls setDefault, so it holds the default
    // locale in force before the change; the destructor restores it even when an expectation in
    // the test fails.
    QLocale previous_;
};

// One row of a table: Name labels a failure, and Expected is the whole string FormatMessage must
// return for Format filled from Args.
struct FormatCase
{
    const char* Name;
    QString Format;
    QVariantList Args;
    QString Expected;
};

TEST(FormatMessage, FormatsEachSpecifierAndKeepsWhatItCannotFill)
{
    const LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    // Rows test refusal as much as filling. A wrong-kind argument, a missing one or an unknown
    // specifier leaves that specifier's text in place. The mismatched argument is still used up,
    // so "%d %s" with two texts gives "%d y". "%n" with no precision prints two decimals, even for
    // an integer.
    const FormatCase cases[] = {
        {"text",
         QStringLiteral("File: %s"),
         {QStringLiteral("a.inf")},
         QStringLiteral("File: a.inf")},
        {"integers in order", QStringLiteral("%d of %d"), {3, 7}, QStringLiteral("3 of 7")},
        {"two digits", QStringLiteral("%.2d"), {5}, QStringLiteral("05")},
        {"two digits negative", QStringLiteral("%.2d"), {-5}, QStringLiteral("-05")},
        {"two digits wider", QStringLiteral("%.2d"), {123}, QStringLiteral("123")},
        {"smallest integer",
         QStringLiteral("%d"),
         {std::numeric_limits<qlonglong>::min()},
         QStringLiteral("-9223372036854775808")},
        {"grouped number", QStringLiteral("%.2n"), {1234.5}, QStringLiteral("1,234.50")},
        {"number of an integer", QStringLiteral("%n"), {1234567}, QStringLiteral("1,234,567.00")},
        {"fixed number", QStringLiteral("%.1f"), {1234.56}, QStringLiteral("1234.6")},
        {"per cent", QStringLiteral("100%% done"), {}, QStringLiteral("100% done")},
        {"width",
         QStringLiteral("[%5d][%-3s]"),
         {42, QStringLiteral("a")},
         QStringLiteral("[   42][a  ]")},
        {"missing argument",
         QStringLiteral("File: %s, %d"),
         {QStringLiteral("x")},
         QStringLiteral("File: x, %d")},
        {"text for an integer",
         QStringLiteral("%d %s"),
         {QStringLiteral("x"), QStringLiteral("y")},
         QStringLiteral("%d y")},
        {"fraction for an integer", QStringLiteral("%.2d"), {1.5}, QStringLiteral("%.2d")},
        {"text for a number",
         QStringLiteral("%.2n"),
         {QStringLiteral("big")},
         QStringLiteral("%.2n")},
        {"unknown specifier",
         QStringLiteral("%q %s"),
         {QStringLiteral("a")},
         QStringLiteral("%q a")},
        {"lone per cent at the end", QStringLiteral("50%"), {}, QStringLiteral("50%")},
        {"progress line",
         QStringLiteral("Elapsed: %d.%.2d min, remaining: %d.%.2d min  (%.2n of %.2n Kb)"),
         {1, 5, 0, 9, 1536.0, 20480.0},
         QStringLiteral("Elapsed: 1.05 min, remaining: 0.09 min  (1,536.00 of 20,480.00 Kb)")},
    };
    for (const FormatCase& c : cases)
        EXPECT_EQ(FormatMessage(c.Format, c.Args), c.Expected) << c.Name;
}

TEST(FormatMessage, NumbersFollowTheDefaultLocale)
{
    const LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
    // German groups digits with dots and writes the decimal part after a comma; the padding of
    // "%.2d" is unchanged, turning 7 into "07".
    EXPECT_EQ(FormatMessage(QStringLiteral("%.2n Kb"), {1234567.891}),
              QStringLiteral("1.234.567,89 Kb"));
    EXPECT_EQ(FormatMessage(QStringLiteral("%.2d"), {7}), QStringLiteral("07"));
}

TEST(UnscrambleText, CombinesEachUnitWith0x17UpToTheFirstZero)
{
    struct Case
    {
        QString Scrambled, Plain;
    } const cases[] = {
        {QString(), QString()},
        {QStringLiteral("vut"), QStringLiteral("abc")},
        {QString::fromUtf16(u"ab\0cd", 5), QStringLiteral("vu")},
        {QStringLiteral("\x17x"), QString::fromUtf16(u"\0o", 2)}, // a 0x17 gives a zero, no stop
    };
    for (const Case& c : cases)
        EXPECT_EQ(UnscrambleText(c.Scrambled), c.Plain) << c.Scrambled.toStdString();
    // Scrambling is its own inverse, also for letters beyond ASCII.
    const QString password = QStringLiteral("pässwörd€");
    // Requiring a changed text rules out a function that returns its input untouched, which the
    // double application below would also pass.
    EXPECT_NE(UnscrambleText(password), password);
    EXPECT_EQ(UnscrambleText(UnscrambleText(password)), password);
}

// The rows show commas, semicolons and spaces as separators, a trailing comma dropped, "<local>"
// dropped, and wildcard entries dropped or reduced. A leading "*." leaves the bare domain, while a
// lone "*" replaces the whole list.
TEST(ConvertProxyBypass, GivesTheCommaListOfTheLibrary)
{
    struct Case
    {
        QString Bypass, Expected;
    } const cases[] = {
        {QStringLiteral("127.0.0.1,"), QStringLiteral("127.0.0.1")},
        {QString(), QString()},
        {QStringLiteral("a.example; b.example  c.example"),
         QStringLiteral("a.example,b.example,c.example")},
        {QStringLiteral("*.intra.example;<local>"), QStringLiteral("intra.example")},
        {QStringLiteral("10.*;host"), QStringLiteral("host")},
        {QStringLiteral("host;*"), QStringLiteral("*")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConvertProxyBypass(c.Bypass), c.Expected) << c.Bypass.toStdString();
}

} // namespace
} // namespace pgm::update
