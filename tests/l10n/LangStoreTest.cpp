// Looking up texts and switching the language of stores through their
// dispatcher.
#include "l10n/LangStore.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace pgm::l10n;
using namespace Qt::StringLiterals;

// The position of each name is its language number: GERMAN is 1, ENGLISH is 2 and FRANCE is 5, as
// the tests below check through ActiveLanguage and SetActiveLanguage(5).
const QStringList kLanguages = {u"GERMAN"_s, u"ENGLISH"_s, u"SPAIN"_s, u"ITALIAN"_s, u"FRANCE"_s};

// A small store in the stored 8-bit form, ids out of order as stored.
const QByteArray kData = "stCaptions\r\n"
                         "TOnlineUpdate\1\1\1\1\1\1\r\n"
                         "stStrings\r\n"
                         "IDS_0\1\1\1\1\1\1\r\n"
                         "IDS_20\1&OK\1\1\1\1\1\r\n"
                         "IDS_3\1Online Update\1Online Update\1Actualizaci\xF3n\1\1\1\r\n"
                         "IDS_30\1Es ist keine neuere Version dieses Programmes verf\xFC"
                         "gbar!\1"
                         "No newer version of this software is available.\1"
                         "No hay ninguna versi\xF3n m\xE1s reciente.\1\1\1\r\n"
                         "IDS_33\1Sind Sie sicher, da\xDF Sie das Programm schlie\xDF"
                         "en "
                         "m\xF6"
                         "chten?\1Are you sure you want to exit?\1\1\1\1\r\n";

// Every test gets a new dispatcher and store, already linked, with language 1 active. So no test
// depends on the language another test left behind.
class LangStoreTest : public ::testing::Test
{
protected:
    // The store's name is the prefix that its own error messages carry, for example
    // "TOnlineUpdate: 0 - ...". A store with an empty name has no prefix.
    LangStoreTest() : dispatcher(kLanguages), store(u"TOnlineUpdate"_s)
    {
        // The delimiter must be set before loading, because kData separates its fields with code
        // 1. A new store starts with tab as its delimiter.
        store.SetLangDelim(QChar(1));
        store.LoadTranslationData(kData);
        // Linking gives the store the dispatcher's five languages and its active language. Without
        // it, the store would reject any number above its own count.
        dispatcher.Link(store);
    }

    // Declared before the store, so the store is destroyed first. The last test shows that either
    // order of destruction is accepted.
    TLangDispatcher dispatcher;
    TLangStore store;
};

// Lookup ignores case, as the ids_3 row shows. An empty value falls back to language 1: IDS_20
// only has German text, so all five languages give "&OK". Unknown ids, the empty id and keys from
// other sections give an empty string.
TEST_F(LangStoreTest, LookupInEachLanguageWithFallbackToTheFirst)
{
    struct Case
    {
        QString language;
        QString id;
        QString expected;
    };
    const QString german30 = u"Es ist keine neuere Version dieses Programmes verfügbar!"_s;
    const Case cases[] = {
        {u"GERMAN"_s, u"IDS_3"_s, u"Online Update"_s},
        {u"GERMAN"_s, u"ids_3"_s, u"Online Update"_s},
        {u"GERMAN"_s, u"IDS_30"_s, german30},
        {u"GERMAN"_s, u"IDS_33"_s, u"Sind Sie sicher, daß Sie das Programm schließen möchten?"_s},
        {u"ENGLISH"_s, u"IDS_30"_s, u"No newer version of this software is available."_s},
        {u"SPAIN"_s, u"IDS_3"_s, u"Actualización"_s},
        {u"ITALIAN"_s, u"IDS_30"_s, german30}, // empty: language 1's text
        {u"GERMAN"_s, u"IDS_20"_s, u"&OK"_s},
        {u"ENGLISH"_s, u"IDS_20"_s, u"&OK"_s},
        {u"SPAIN"_s, u"IDS_20"_s, u"&OK"_s},
        {u"ITALIAN"_s, u"IDS_20"_s, u"&OK"_s},
        {u"FRANCE"_s, u"IDS_20"_s, u"&OK"_s},
        {u"GERMAN"_s, u"IDS_0"_s, u""_s},
        {u"ENGLISH"_s, u"IDS_0"_s, u""_s},
        {u"GERMAN"_s, u"IDS_99"_s, u""_s},
        {u"ENGLISH"_s, u""_s, u""_s},
        {u"GERMAN"_s, u"TOnlineUpdate"_s, u""_s}, // a caption key is not a string id
    };
    for (const Case& c : cases) {
        // Switching to the language that is already active gives no error. Changed is not checked,
        // because several rows in a row keep the same language.
        const TLangChange change = dispatcher.SetLanguage(c.language);
        // The error text is printed with the failure, so a rejected name shows up in the test
        // output.
        EXPECT_TRUE(change.Error.isEmpty()) << change.Error.toStdString();
        EXPECT_EQ(store.LookupString(c.id), c.expected)
            << c.language.toStdString() << " " << c.id.toStdString();
    }
}

// With UseDefaultLanguage set, an empty text is looked for in DefaultLanguage before language 1.
// Italian IDS_33 is empty, so the English text is returned. IDS_20 is also empty in English, so
// the lookup goes on to German. A default of 9 does not exist, so only language 1 is asked.
TEST_F(LangStoreTest, DefaultLanguageIsAskedBeforeTheFirst)
{
    store.UseDefaultLanguage = true;
    store.DefaultLanguage = 2;
    ASSERT_TRUE(dispatcher.SetLanguage(u"ITALIAN"_s).Changed);
    EXPECT_EQ(store.LookupString(u"IDS_33"_s), u"Are you sure you want to exit?"_s);
    EXPECT_EQ(store.LookupString(u"IDS_20"_s), u"&OK"_s); // empty in the default too
    store.DefaultLanguage = 9;                            // no such language: language 1
    EXPECT_EQ(store.LookupString(u"IDS_3"_s), u"Online Update"_s);
}

// OnLanguageChanged runs only when the language really changes. A rejected name returns an error
// and leaves both sides on English. Setting the language by number reaches the store just as
// setting it by name does.
TEST_F(LangStoreTest, SwitchReachesTheStoreAndRefusesUnknownNames)
{
    int changed = 0;
    dispatcher.OnLanguageChanged = [&] {
        ++changed;
    };

    EXPECT_FALSE(dispatcher.SetLanguage(u"GERMAN"_s).Changed); // already active
    EXPECT_EQ(changed, 0);

    const TLangChange english = dispatcher.SetLanguage(u"ENGLISH"_s);
    EXPECT_TRUE(english.Changed);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(dispatcher.ActiveLanguage(), 2);
    EXPECT_EQ(store.ActiveLanguage(), 2);
    EXPECT_EQ(store.Language(), u"ENGLISH"_s);
    EXPECT_EQ(store.LookupString(u"IDS_30"_s),
              u"No newer version of this software is available."_s);

    // The error text refers to the dispatcher's LangNames; any name not in that list is rejected
    // this way.
    const TLangChange unknown = dispatcher.SetLanguage(u"KLINGON"_s);
    EXPECT_FALSE(unknown.Changed);
    EXPECT_EQ(unknown.Error, u"Language name shall be included in LangNames property!"_s);
    EXPECT_EQ(dispatcher.Language(), u"ENGLISH"_s);
    EXPECT_EQ(store.ActiveLanguage(), 2);

    EXPECT_TRUE(dispatcher.SetActiveLanguage(5).Changed);
    EXPECT_EQ(dispatcher.Language(), u"FRANCE"_s);
    EXPECT_EQ(store.Language(), u"FRANCE"_s);
    EXPECT_EQ(changed, 2);
}

// A number below 1 or above the language count is rejected by either side, and nothing changes.
// Only the store adds "name: " to the front of the message. The range shown, [1..5], comes from
// the linked dispatcher's five names.
TEST_F(LangStoreTest, NumbersOutsideTheLanguagesAreRefused)
{
    struct Case
    {
        bool onStore;
        int language;
        QString error;
    };
    const Case cases[] = {
        {false, 6, u"6 - is not a valid property value!\rValue must be within [1..5]!"_s},
        {false, 0, u"0 - is not a valid property value!\rValue must be within [1..5]!"_s},
        {true, 0,
         u"TOnlineUpdate: 0 - is not a valid property value!\rValue must be within [1..5]!"_s},
        {true, -3,
         u"TOnlineUpdate: -3 - is not a valid property value!\rValue must be within [1..5]!"_s},
        {true, 9,
         u"TOnlineUpdate: 9 - is not a valid property value!\rValue must be within [1..5]!"_s},
    };
    for (const Case& c : cases) {
        const TLangChange change = c.onStore ? store.SetActiveLanguage(c.language)
                                             : dispatcher.SetActiveLanguage(c.language);
        EXPECT_FALSE(change.Changed);
        EXPECT_EQ(change.Error, c.error);
        EXPECT_EQ(dispatcher.ActiveLanguage(), 1);
        EXPECT_EQ(store.ActiveLanguage(), 1);
        EXPECT_EQ(dispatcher.Language(), u"GERMAN"_s);
    }

    // A store with an empty name reports the same message with no prefix. Because it is linked to
    // the dispatcher, the range it reports is still [1..5].
    TLangStore ownerless{QString()};
    ownerless.SetLangDelim(QChar(1));
    dispatcher.Link(ownerless);
    EXPECT_EQ(ownerless.SetActiveLanguage(7).Error,
              u"7 - is not a valid property value!\rValue must be within [1..5]!"_s);
}

// A refusal from either handler stops the switch quietly. Changed is false, Error is empty,
// OnLanguageChanged is not called, and the name and the number stay in step.
TEST_F(LangStoreTest, ChangingHandlersCanRefuse)
{
    bool dispatcherAllows = false;
    bool storeAllows = true;
    int changed = 0;
    dispatcher.OnLanguageChanging = [&](int) {
        return dispatcherAllows;
    };
    store.OnLanguageChanging = [&](int) {
        return storeAllows;
    };
    dispatcher.OnLanguageChanged = [&] {
        ++changed;
    };

    // In round 0 the dispatcher's handler refuses. The flags are then flipped, so in round 1 the
    // dispatcher allows the switch but the store refuses it.
    for (int round = 0; round < 2; ++round) {
        const TLangChange change = dispatcher.SetLanguage(u"ENGLISH"_s);
        EXPECT_FALSE(change.Changed);
        EXPECT_TRUE(change.Error.isEmpty());
        EXPECT_EQ(dispatcher.Language(), u"GERMAN"_s); // name and number stay in step
        EXPECT_EQ(dispatcher.ActiveLanguage(), 1);
        EXPECT_EQ(store.ActiveLanguage(), 1);
        EXPECT_EQ(changed, 0);
        dispatcherAllows = true;
        storeAllows = false;
    }
    storeAllows = true;
    EXPECT_TRUE(dispatcher.SetLanguage(u"ENGLISH"_s).Changed);
    EXPECT_EQ(store.ActiveLanguage(), 2);
}

// When a store loads tab-separated data, its delimiter becomes code 1 and the stored lines are
// rewritten with it. Lookups then work as they would for data stored with code 1.
TEST(LangStore, TabDelimiterBecomesCodeOne)
{
    TLangStore store(u"TOnlineUpdate"_s);
    ASSERT_EQ(store.LangDelim(), u'\t');
    store.LoadTranslationData("stStrings\r\nIDS_1\tHallo\tHello\t\r\n");
    EXPECT_EQ(store.LangDelim(), QChar(1));
    EXPECT_EQ(store.Section(TStringsType::stStrings), QStringList({u"IDS_1\1Hallo\1Hello\1"_s}));

    TLangDispatcher dispatcher({u"GERMAN"_s, u"ENGLISH"_s});
    dispatcher.Link(store);
    EXPECT_EQ(store.LookupString(u"IDS_1"_s), u"Hallo"_s);
    dispatcher.SetLanguage(u"ENGLISH"_s);
    EXPECT_EQ(store.LookupString(u"IDS_1"_s), u"Hello"_s);
}

// Link copies the dispatcher's current language into the store. Once linked, either side may be
// destroyed first. The dispatcher still switches after the store is gone. The store still switches
// by number after its dispatcher is gone, and it keeps the five names, so 3 gives SPAIN.
TEST(LangStore, LinkingTakesTheDispatchersLanguageAndOutlivesEitherSide)
{
    TLangDispatcher dispatcher(kLanguages);
    ASSERT_TRUE(dispatcher.SetLanguage(u"ENGLISH"_s).Changed);
    {
        TLangStore store(u"TOnlineUpdate"_s);
        store.SetLangDelim(QChar(1));
        store.LoadTranslationData(kData);
        dispatcher.Link(store);
        EXPECT_EQ(store.NumOfLanguages(), 5);
        EXPECT_EQ(store.ActiveLanguage(), 2);
        EXPECT_EQ(store.LookupString(u"IDS_33"_s), u"Are you sure you want to exit?"_s);
    }
    // The store is gone; the dispatcher no longer reaches it.
    EXPECT_TRUE(dispatcher.SetLanguage(u"GERMAN"_s).Changed);

    TLangStore store(u"TOnlineUpdate"_s);
    {
        TLangDispatcher shortLived(kLanguages);
        shortLived.Link(store);
    }
    EXPECT_TRUE(store.SetActiveLanguage(3).Changed);
    EXPECT_EQ(store.Language(), u"SPAIN"_s);
}

} // namespace
