/*
 * Checks the start checks. `IsDigitString` accepts only non-empty strings of ASCII digits, of any
 * length. `CountdownText` turns seconds into minutes and seconds with the German singular for 1.
 * `CheckLists` rejects empty folder or filter lists, or lists with nothing checked, and returns
 * its German messages in a fixed order. While settings load, `CheckLists` checks only the filters.
 */
#include "shell/StartCheck.h"
#include "engine/CheckListModel.h"

#include <gtest/gtest.h>

namespace {

using namespace pgm;

TEST(StartCheck, DigitStrings)
{
    struct Case
    {
        const char* text;
        bool digits;
    };
    // Signs, blanks and non-ASCII digits such as "١" fail. Eleven digits pass, so no range check
    // is made.
    const Case cases[] = {{"10", true},  {"0", true},   {"007", true},        {"", false},
                          {" 1", false}, {"1 ", false}, {"-1", false},        {"+1", false},
                          {"1a", false}, {"١", false},  {"99999999999", true}};
    for (const Case& c : cases)
        EXPECT_EQ(shell::IsDigitString(QString::fromUtf8(c.text)), c.digits) << c.text;
}

TEST(StartCheck, CountdownTexts)
{
    EXPECT_EQ(shell::CountdownText(600),
              QStringLiteral("automatische Ausführung in 10 Minuten, 0 Sekunden"));
    EXPECT_EQ(shell::CountdownText(599),
              QStringLiteral("automatische Ausführung in 9 Minuten, 59 Sekunden"));
    // One second takes the singular "Sekunde"; 0 minutes keeps "Minuten".
    EXPECT_EQ(shell::CountdownText(1),
              QStringLiteral("automatische Ausführung in 0 Minuten, 1 Sekunde"));
    // 2147483647 × 60 seconds is too large for 32 bits, hence the `LL`; it still gives whole
    // minutes.
    EXPECT_EQ(shell::CountdownText(2147483647LL * 60),
              QStringLiteral("automatische Ausführung in 2147483647 Minuten, 0 Sekunden"));
}

TEST(StartCheck, MessagesAndTheirOrder)
{
    const QString noFilter =
        QStringLiteral("Es kann nicht gestartet werden, da keine Datei/Filter ausgewählt wurde!");
    const QString noFolder =
        QStringLiteral("Es kann nicht gestartet werden, da kein zu überwachendes Verzeichnis "
                       "ausgewählt wurde!");
    const QString empty =
        QStringLiteral("Es kann nicht gestartet werden, da eine der beiden Listen leer ist!");
    enum List
    {
        Empty,
        NoneChecked,
        SomeChecked
    };
    struct Case
    {
        List folders;
        List filters;
        bool loading;
        bool ok;
        QStringList messages;
    };
    // The filter message always comes before the folder message. An empty folder list gives the
    // "leer" message instead of the folder one. An empty filter list gives only that message, with
    // no `noFilter`.
    const Case cases[] = {
        {SomeChecked, SomeChecked, false, true, {}},
        {SomeChecked, NoneChecked, false, false, {noFilter}},
        {NoneChecked, SomeChecked, false, false, {noFolder}},
        {NoneChecked, NoneChecked, false, false, {noFilter, noFolder}},
        {Empty, NoneChecked, false, false, {noFilter, empty}},
        {Empty, SomeChecked, false, false, {empty}},
        {SomeChecked, Empty, false, false, {empty}},
        // while the settings load, only the filter check counts
        {Empty, SomeChecked, true, true, {}},
        {NoneChecked, SomeChecked, true, true, {}},
        {Empty, NoneChecked, true, false, {noFilter}},
    };
    // `Empty` adds nothing. The other kinds add an unchecked "a" and a "b" that is checked only
    // for `SomeChecked`. So `NoneChecked` has entries, but none of them is checked.
    auto make = [](List kind, engine::CheckListModel& list) {
        if (kind == Empty)
            return;
        list.Append(QStringLiteral("a"), false);
        list.Append(QStringLiteral("b"), kind == SomeChecked);
    };
    for (const Case& c : cases) {
        engine::CheckListModel folders;
        engine::CheckListModel filters;
        make(c.folders, folders);
        make(c.filters, filters);
        const shell::StartCheckResult result = shell::CheckLists(folders, filters, c.loading);
        // The enum values print as 0, 1 and 2 in failure messages.
        EXPECT_EQ(result.ok, c.ok) << c.folders << c.filters << c.loading;
        EXPECT_EQ(result.messages, c.messages) << c.folders << c.filters << c.loading;
    }
}

} // namespace
