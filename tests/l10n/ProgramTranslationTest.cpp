// The program's own translation data: the texts of every string id, the
// update component's stored values and the update location put in at load.
#include "l10n/ProgramTranslation.h"
#include "l10n/CommaText.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QRegularExpression>

namespace {

using namespace pgm::l10n;
using namespace Qt::StringLiterals;

// The path given to TProgramTranslation. It replaces the single kUpdateUrlPathToken in the data
// and becomes the URLPath value for language 1.
const QString kUrlPath = u"updates.purgomat.example/downloads/inf/"_s;

// One row of the expected string table: the German and English texts for one id.
struct IdTexts
{
    int id;
    QString german;
    QString english;
};

// The expected texts for IDS_0 to IDS_37. An empty string means the stored value is empty, as with
// IDS_0 in both languages and the English IDS_20.
const IdTexts kTable[] = {
    {0, u""_s, u""_s},
    {1, u"CheckUpdate"_s, u"Check Update"_s},
    {2, u"Version "_s, u"Version "_s},
    {3, u"Online Update"_s, u"Online Update"_s},
    {4, u"Suche nach Updates..."_s, u"Checking for updates..."_s},
    {5, u"Lade Dateien herunter..."_s, u"Downloading files..."_s},
    {6, u"Update fertig!"_s, u"Update completed!"_s},
    {7, u"Aktuelle Version: "_s, u"Update Version: "_s},
    {8, u"Ziel: %s"_s, u"Destination: %s"_s},
    {9, u"Quelle: %s"_s, u"Source: %s"_s},
    {10, u"Datei: %s"_s, u"File: %s"_s},
    {11, u"Empfange Dateiinformationen... Bitte warten."_s,
     u"Retrieving file information... please wait."_s},
    {12, u"Verstrichen: %d.%.2d min, verbleibend: %d.%.2d min  (%.2n von %.2n Kb)"_s,
     u"Elapsed: %d.%.2d min, Remaining: %d.%.2d min  (%.2n of %.2n Kb)"_s},
    {13, u"Lade Datei %d von %d herunter"_s, u"Downloading file %d of %d"_s},
    {14, u"Installiere Datei %d von %d"_s, u"Installing file %d of %d"_s},
    {15,
     u"Das Update wurde erfolgreich heruntergeladen. Drücken Sie OK, um das Setup zu starten."_s,
     u"The update downloaded successfully. Press OK to restart application."_s},
    {16,
     u"Das Programm %s ist noch geöffnet. Bitte schließen Sie das Programm und drücken Sie OK."_s,
     u"The application, %s, is open. Close the application and press OK to continue."_s},
    {17, u"Das Programm ist noch geöffnet. Wollen Sie das Programm schließen?"_s,
     u"Application is still open. Do you want Net Update to close the application?"_s},
    {18, u"&Ja"_s, u"Yes"_s},
    {19, u"&Nein"_s, u"No"_s},
    {20, u"&OK"_s, u""_s},
    {21, u"&Abbrechen"_s, u"Cancel"_s},
    {22, u"&Weiter >"_s, u"Next >"_s},
    {23, u"&Später"_s, u"Later"_s},
    {24, u"&Fertig stellen"_s, u"Finish"_s},
    {25, u"Warnung"_s, u"Warning"_s},
    {26, u"Fehler"_s, u"Error"_s},
    {27, u"Information"_s, u"Information"_s},
    {28, u"Eine neue Version dieses Programmes ist verfügbar."_s,
     u"A newer version of this software was released."_s},
    {29, u"Möchten Sie Ihr Programm auf die aktuelle Version updaten?"_s,
     u"Do you want to update your version with the latest one?"_s},
    {30, u"Es ist keine neuere Version dieses Programmes verfügbar!"_s,
     u"No newer version of this software is available."_s},
    {31, u"Update abgebrochen. Folgende Datei wurde nicht gefunden: %s"_s,
     u"Update cancelled. File not found: %s"_s},
    {32, u"Update abgebrochen. Datei korrupt: %s"_s, u"Update cancelled. File corrupt: %s"_s},
    {33, u"Sind Sie sicher, dass Sie das Programm schließen möchten?"_s,
     u"Are you sure you want to exit?"_s},
    {34, u"Zielserver ist nicht erreichbar. Bitte überprüfen Sie Ihre Internet-Einstellungen."_s,
     u"Host is unreachable. Please check your Internet connection."_s},
    {35, u"Das Update ist noch nicht abgeschlossen. Möchten Sie wirklich abbrechen?"_s,
     u"The update is not complete. Are you sure you want to cancel?"_s},
    {36, u"Fehler 404 - auf folgende Datei kann nicht zugegriffen werden:"_s,
     u"Error 404: - File not found or inaccessible: "_s},
    {37,
     u"Verbindung zum Server wurde unterbrochen. Bitte stellen Sie diese wieder her und versuchen Sie es erneut."_s,
     u"Connection with remote server lost. Restore connection and try again."_s},
};

// The 35 message texts stored as one comma text under NetUpdater1.MsgStrs, in language 1 only.
// They differ in places from the English table above (for example "&Yes" and "Yes"), because they
// come from a different line.
const QStringList kStoredMsgStrs = {
    u"Net Update"_s,
    u"Checking for updates..."_s,
    u"Downloading files..."_s,
    u"Update completed!"_s,
    u"Current file:"_s,
    u"Destination: %s"_s,
    u"Source: %s"_s,
    u"File: %s"_s,
    u"Retrieving file information... please wait."_s,
    u"Elapsed: %d.%.2d min, remaining: %d.%.2d min  (%.2n of %.2n Kb)"_s,
    u"Downloading file %d of %d"_s,
    u"Installing file %d of %d"_s,
    u"The update downloaded successfully. Press OK to restart application."_s,
    u"The application, %s, is open. Close the application and press OK to continue."_s,
    u"Application is still open. Do you want Net Update to close the application."_s,
    u"&Yes"_s,
    u"&No"_s,
    u"&OK"_s,
    u"&Cancel"_s,
    u"&Next >"_s,
    u"&Later"_s,
    u"&Finish"_s,
    u"Warning"_s,
    u"Error"_s,
    u"Information"_s,
    u"A newer version of this software was released."_s,
    u"Do you want to update your version with the latest one?"_s,
    u"A newer version of this software was not found."_s,
    u"Update cancelled. File not found: %s"_s,
    u"Update cancelled. File lost: %s"_s,
    u"Are you sure you want to exit?"_s,
    u"Host is unreachable. Please check your Internet connection."_s,
    u"The update is not complete. Are you sure you want to cancel?"_s,
    u"Error: 404 - File not found or inaccessible: "_s,
    u"Connection with remote server lost. Restore connection and try again."_s,
};

// Builds a string-table key, for example Id(7) gives "IDS_7".
QString Id(int n)
{
    return u"IDS_%1"_s.arg(n);
}

// The raw value of a language, without the fallback of a lookup.
QString RawValue(const TLangStore& store, int id, int language)
{
    // Values is indexed from 0 and languages from 1, so language 1 reads index 0. value() gives an
    // empty string past the end of the list. "<missing>" appears only when the id has no entry at
    // all, which keeps a missing id apart from an empty text.
    const TStringIndex::Entry* entry = store.StringIndex().Find(Id(id));
    return entry ? entry->Values.value(language - 1) : u"<missing>"_s;
}

// Collects the format specifiers in order. For example, "%d.%.2d min ... (%.2n of %.2n Kb)" gives
// %d, %.2d, %.2n and %.2n. Comparing these lists checks the count, the kind and the order of the
// placeholders.
QStringList Placeholders(const QString& text)
{
    // Static, so the pattern is compiled once for all calls.
    static const QRegularExpression format(u"%[-0-9.]*[a-zA-Z]"_s);
    QStringList found;
    for (const QRegularExpressionMatch& match : format.globalMatch(text))
        found.append(match.captured());
    return found;
}

// Field n of the line of key in a section; "<missing>" without such a line.
QString FieldOfKey(const TLangStore& store, TStringsType type, const QString& key, int n)
{
    // Field 0 of each line is its key, and the first matching line is the one used.
    for (const QString& line : store.Section(type))
        if (FieldOfLine(line, store.LangDelim(), 0) == key)
            return FieldOfLine(line, store.LangDelim(), n);
    return u"<missing>"_s;
}

// The two references are bound to members of translation. They only work because translation is
// declared before them and is therefore built first.
class ProgramTranslationTest : public ::testing::Test
{
protected:
    TProgramTranslation translation{kUrlPath};
    TLangDispatcher& dispatcher = translation.LangDispatcher1;
    TLangStore& store = translation.LangStore1;
};

TEST_F(ProgramTranslationTest, ConfiguredAsTheUpdateFormKeepsIt)
{
    EXPECT_TRUE(translation.UrlPathStored());
    EXPECT_EQ(dispatcher.LangNames(),
              (QStringList{u"GERMAN"_s, u"ENGLISH"_s, u"SPAIN"_s, u"ITALIAN"_s, u"FRANCE"_s}));
    EXPECT_EQ(dispatcher.Language(), u"GERMAN"_s);
    EXPECT_EQ(dispatcher.ActiveLanguage(), 1);
    EXPECT_EQ(store.NumOfLanguages(), 5);
    EXPECT_EQ(store.ActiveLanguage(), 1);
    EXPECT_EQ(store.Language(), u"GERMAN"_s);
    EXPECT_EQ(store.LangDelim(), QChar(1));
    // 38 entries, one for each id from IDS_0 to IDS_37.
    EXPECT_EQ(store.StringIndex().Size(), 38u);
}

// For languages 1 and 2, checks each id both through a lookup (with fallback) and as its raw
// stored value.
TEST_F(ProgramTranslationTest, GermanAndEnglishTextsOfEveryId)
{
    for (const auto& [language, name] : {std::pair{1, u"GERMAN"_s}, {2, u"ENGLISH"_s}}) {
        dispatcher.SetLanguage(name);
        ASSERT_EQ(store.ActiveLanguage(), language);
        for (const IdTexts& row : kTable) {
            const QString& expected = language == 1 ? row.german : row.english;
            // English IDS_20 is empty and falls back to German.
            EXPECT_EQ(store.LookupString(Id(row.id)), expected.isEmpty() ? row.german : expected)
                << name.toStdString() << " " << row.id;
            EXPECT_EQ(RawValue(store, row.id, language), expected) << row.id;
        }
    }
}

// In all five languages, IDS_20 looks up as "&OK" through the fallback and IDS_0 is empty. For
// languages 3 to 5, every other id must have non-blank text with the same placeholders as German.
// The button labels IDS_18 to IDS_24 must start with "&" followed by a letter.
TEST_F(ProgramTranslationTest, EveryLanguageHasItsTextsWhereTheTableSaysSo)
{
    for (int language = 1; language <= 5; ++language) {
        ASSERT_TRUE(dispatcher.SetActiveLanguage(language).Error.isEmpty());
        EXPECT_EQ(store.LookupString(u"IDS_20"_s), u"&OK"_s) << language;
        EXPECT_EQ(store.LookupString(u"IDS_0"_s), QString()) << language;
        EXPECT_EQ(RawValue(store, 0, language), QString()) << language;
    }
    for (int language = 3; language <= 5; ++language) {
        EXPECT_EQ(RawValue(store, 20, language), QString()) << language;
        for (int id = 1; id <= 37; ++id) {
            if (id == 20)
                continue;
            const QString text = RawValue(store, id, language);
            EXPECT_FALSE(text.trimmed().isEmpty()) << "IDS_" << id << " language " << language;
            EXPECT_EQ(Placeholders(text), Placeholders(RawValue(store, id, 1)))
                << "IDS_" << id << " language " << language << ": " << text.toStdString();
            if (id >= 18 && id <= 24) {
                EXPECT_TRUE(text.startsWith(u'&') && text.size() > 1 && text[1].isLetter())
                    << "IDS_" << id << " language " << language << " has no accelerator";
            }
        }
    }
}

// The keys are sorted as strings, not as numbers. So IDS_10 and IDS_11 come before IDS_2, which
// the last check spells out.
TEST_F(ProgramTranslationTest, StringTableIsStoredInKeyOrder)
{
    QStringList keys;
    for (const QString& line : store.Section(TStringsType::stStrings))
        keys.append(FieldOfLine(line, store.LangDelim(), 0));
    QStringList expected;
    for (int n = 0; n <= 37; ++n)
        expected.append(Id(n));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(keys.mid(0, 4), (QStringList{u"IDS_0"_s, u"IDS_1"_s, u"IDS_10"_s, u"IDS_11"_s}));
}

// Checks each key in all five languages. Languages past the end of values are expected to be
// empty, so the fonts have two values and the character sets have five.
TEST_F(ProgramTranslationTest, StoredValuesOfTheFormAndTheUpdateComponent)
{
    struct Case
    {
        TStringsType section;
        QString key;
        QStringList values; // languages 1..5; missing ones empty
    };
    const QString font = u"Microsoft Sans Serif"_s;
    const QString ansi = u"ANSI_CHARSET"_s;
    const Case cases[] = {
        {TStringsType::stCaptions, u"TOnlineUpdate"_s, {}},
        {TStringsType::stHints, u"TOnlineUpdate"_s, {}},
        {TStringsType::stFonts, u"TOnlineUpdate"_s, {font, font}},
        {TStringsType::stCharSets, u"TOnlineUpdate"_s, {ansi, ansi, ansi, ansi, ansi}},
        {TStringsType::stOtherStrings, u"NetUpdater1.CheckTime"_s, {u"02:00:00"_s}},
        {TStringsType::stOtherStrings, u"NetUpdater1.LaunchParams"_s, {}},
        {TStringsType::stOtherStrings, u"NetUpdater1.Password"_s, {}},
        {TStringsType::stOtherStrings, u"NetUpdater1.ProxyPassword"_s, {}},
        {TStringsType::stOtherStrings, u"NetUpdater1.ProxyServer"_s, {}},
        {TStringsType::stOtherStrings, u"NetUpdater1.ProxyUsername"_s, {}},
        {TStringsType::stOtherStrings, u"NetUpdater1.UserName"_s, {}},
        {TStringsType::stOtherStrings, u"TOnlineUpdate.HelpFile"_s, {}},
        {TStringsType::stOtherStrings, u"NetUpdater1.ProxyBypass"_s, {u"127.0.0.1,"_s}},
        {TStringsType::stOtherStrings, u"NetUpdater1.URLFile"_s, {u"update_01.inf"_s}},
        {TStringsType::stOtherStrings, u"NetUpdater1.URLPath"_s, {kUrlPath}},
        {TStringsType::stOtherStrings, u"NetUpdater1.VersionDate"_s, {u"2008-08-25 13:59:04"_s}},
        {TStringsType::stOtherStrings, u"NetUpdater1.VersionNumber"_s, {u"1.00.00"_s}},
    };
    for (const Case& c : cases)
        for (int language = 1; language <= 5; ++language)
            EXPECT_EQ(FieldOfKey(store, c.section, c.key, language), c.values.value(language - 1))
                << c.key.toStdString() << " language " << language;

    // Exactly those lines, and nothing in the sections the program leaves empty.
    const std::pair<TStringsType, qsizetype> sizes[] = {
        {TStringsType::stCaptions, 1},      {TStringsType::stHints, 1},
        {TStringsType::stDisplayLabels, 0}, {TStringsType::stFonts, 1},
        {TStringsType::stMultiLines, 1},    {TStringsType::stDlgsCaptions, 0},
        {TStringsType::stStrings, 38},      {TStringsType::stOtherStrings, 13},
        {TStringsType::stLocales, 0},       {TStringsType::stCollections, 0},
        {TStringsType::stCharSets, 1},      {TStringsType::stListView_TreeView_Items, 0},
    };
    // The count of lines in each section, so no extra or lost lines go unnoticed.
    for (const auto& [section, size] : sizes)
        EXPECT_EQ(store.Section(section).size(), size) << SectionName(section).toStdString();
}

// The whole message list is one field in language 1. Parsing it gives back the 35 texts, and the
// other languages of that line are empty.
TEST_F(ProgramTranslationTest, MessageTextsAreTheStoredOnesAsCommaText)
{
    ASSERT_EQ(kStoredMsgStrs.size(), 35);
    const QString commaText =
        FieldOfKey(store, TStringsType::stMultiLines, u"NetUpdater1.MsgStrs"_s, 1);
    EXPECT_EQ(ParseCommaText(commaText), kStoredMsgStrs);
    for (int language = 2; language <= 5; ++language)
        EXPECT_EQ(FieldOfKey(store, TStringsType::stMultiLines, u"NetUpdater1.MsgStrs"_s, language),
                  QString());
}

// The embedded data as it is stored before the path is put in.
TEST(ProgramTranslationData, IsStoredEightBitTextWithCrLfLines)
{
    const QByteArray data = ProgramTranslationData();
    ASSERT_FALSE(data.isEmpty());
    EXPECT_NE(data[1], '\0'); // not the UTF-16 form
    EXPECT_TRUE(data.startsWith("stCaptions\r\n"));
    EXPECT_TRUE(data.endsWith("\r\n"));
    // Together with the next check, this means every CR and every LF in the data belongs to a CRLF
    // pair.
    EXPECT_EQ(data.count("\n"), data.count("\r\n"));
    EXPECT_EQ(data.count("\r"), data.count("\r\n"));
    // The path token appears exactly once, so putting in the path changes one field only.
    EXPECT_EQ(data.count(kUpdateUrlPathToken), 1);
    // Fields are separated with code 1 already, so loading this data needs no tab conversion.
    EXPECT_FALSE(data.contains('\t'));
    // German umlauts as single Windows-1252 bytes, not UTF-8 pairs.
    EXPECT_TRUE(data.contains("verf\xFCgbar"));
    EXPECT_FALSE(data.contains("\xC3\xBC"));
}

// An accepted path is stored as given, and an empty path is accepted too. A path that could end a
// line, split a field, or hold characters the 8-bit code page cannot represent is refused and
// leaves the field empty. In every case the section sizes and the lookups stay the same.
TEST(ProgramTranslationUrlPath, ThePathTakesTheTokensPlace)
{
    struct Case
    {
        QString path;
        bool stored;
        QString value;
    };
    const Case cases[] = {
        {u"updates.purgomat.example/downloads/inf/"_s, true,
         u"updates.purgomat.example/downloads/inf/"_s},
        {u""_s, true, u""_s},
        {u"h\u00F6st.example/\u20AC/"_s, true, u"h\u00F6st.example/\u20AC/"_s}, // in the page
        {u"evil.example/\r\nstStrings\r\nIDS_3\1x\1"_s, false, u""_s}, // would end the line
        {u"a\1b"_s, false, u""_s},                                     // would split a field
        {u"\u4E2D.example/"_s, false, u""_s},                          // outside the page
        {u"x\u0081y"_s, false, u""_s},                                 // undefined in the page
    };
    for (const Case& c : cases) {
        // A new translation is built for each case, so each path starts from the same data.
        TProgramTranslation translation(c.path);
        const TLangStore& store = translation.LangStore1;
        EXPECT_EQ(translation.UrlPathStored(), c.stored) << c.path.toStdString();
        EXPECT_EQ(FieldOfKey(store, TStringsType::stOtherStrings, u"NetUpdater1.URLPath"_s, 1),
                  c.value)
            << c.path.toStdString();
        EXPECT_EQ(store.Section(TStringsType::stOtherStrings).size(), 13);
        EXPECT_EQ(store.Section(TStringsType::stStrings).size(), 38);
        EXPECT_EQ(store.LookupString(u"IDS_3"_s), u"Online Update"_s);
    }
}

// The update form as the program builds it, reduced to the properties the
// store's lines name.
class FakeUpdater : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList MsgStrs MEMBER MsgStrs)
    Q_PROPERTY(QString CheckTime MEMBER CheckTime)
    Q_PROPERTY(QString LaunchParams MEMBER LaunchParams)
    Q_PROPERTY(QString Password MEMBER Password)
    Q_PROPERTY(QString ProxyPassword MEMBER ProxyPassword)
    Q_PROPERTY(QString ProxyServer MEMBER ProxyServer)
    Q_PROPERTY(QString ProxyUsername MEMBER ProxyUsername)
    Q_PROPERTY(QString UserName MEMBER UserName)
    Q_PROPERTY(QString ProxyBypass MEMBER ProxyBypass)
    Q_PROPERTY(QString URLFile MEMBER URLFile)
    Q_PROPERTY(QString URLPath MEMBER URLPath)
    Q_PROPERTY(QString VersionDate MEMBER VersionDate)
    Q_PROPERTY(QString VersionNumber MEMBER VersionNumber)

public:
    // The MEMBER properties let the store write these fields by name through Qt's property system.
    // Each name matches the part after "NetUpdater1." in a stored key.
    QStringList MsgStrs;
    QString CheckTime, LaunchParams, Password, ProxyPassword, ProxyServer, ProxyUsername, UserName,
        ProxyBypass, URLFile, URLPath, VersionDate, VersionNumber;
};

class FakeOnlineUpdate : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString HelpFile MEMBER HelpFile)

public:
    // Matches the key TOnlineUpdate.HelpFile, which is written on the form itself.
    QString HelpFile;
};

// French has no stored values, so the component is left as it was. Switching back to German writes
// every language-1 value, replacing the preset "changed/" path and filling the message list.
TEST(ProgramTranslationSwitch, BackToGermanPutsTheStoredValuesOnTheUpdateComponent)
{
    FakeOnlineUpdate form;
    // Owned by the form through its parent, so it is deleted with the form. Its object name is
    // what the "NetUpdater1." keys are matched against.
    auto* updater = new FakeUpdater;
    updater->setObjectName(u"NetUpdater1"_s);
    updater->setParent(&form);
    updater->URLPath = u"changed/"_s;
    // Declared after the form, so it is destroyed before the form. The form it was given therefore
    // outlives it.
    TProgramTranslation translation(kUrlPath, &form);
    TLangDispatcher& dispatcher = translation.LangDispatcher1;

    ASSERT_TRUE(dispatcher.SetLanguage(u"FRANCE"_s).Changed);
    // Only language 1 has values: nothing changes in French.
    EXPECT_EQ(updater->URLPath, u"changed/"_s);
    EXPECT_TRUE(updater->MsgStrs.isEmpty());

    ASSERT_TRUE(dispatcher.SetLanguage(u"GERMAN"_s).Changed);
    EXPECT_EQ(updater->MsgStrs, kStoredMsgStrs);
    EXPECT_EQ(updater->URLPath, kUrlPath);
    EXPECT_EQ(updater->CheckTime, u"02:00:00"_s);
    EXPECT_EQ(updater->ProxyBypass, u"127.0.0.1,"_s);
    EXPECT_EQ(updater->URLFile, u"update_01.inf"_s);
    EXPECT_EQ(updater->VersionDate, u"2008-08-25 13:59:04"_s);
    EXPECT_EQ(updater->VersionNumber, u"1.00.00"_s);
    // Every line found its component and property, so none was dropped.
    EXPECT_EQ(translation.LangStore1.Section(TStringsType::stOtherStrings).size(), 13);
    EXPECT_EQ(translation.LangStore1.Section(TStringsType::stMultiLines).size(), 1);
    EXPECT_EQ(translation.LangStore1.Section(TStringsType::stCaptions).size(), 1);
}

} // namespace

#include "ProgramTranslationTest.moc"
