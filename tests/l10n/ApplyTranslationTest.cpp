// A language switch puts the texts of the new language on a form and its
// components, found by name and property name.
#include "l10n/CommaText.h"
#include "l10n/LangStore.h"

#include <gtest/gtest.h>

#include <QObject>

#include <memory>

namespace {

using namespace pgm::l10n;
using namespace Qt::StringLiterals;

// Stands in for the owner form. Its four string properties are bound with MEMBER, so the store
// writes the fields through Qt's property system. The store is created with the key "TFakeForm",
// and lines under that key reach this object itself.
class FakeForm : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Caption MEMBER caption)
    Q_PROPERTY(QString Hint MEMBER hint)
    Q_PROPERTY(QString FontName MEMBER fontName)
    Q_PROPERTY(QString HelpFile MEMBER helpFile)

public:
    // Defaults let the tests tell a field the store never wrote from one it did; the caption
    // starts as the German text.
    QString caption = u"Formular"_s;
    QString hint;
    QString fontName = u"Sans"_s;
    QString helpFile;
};

// Reached only through Updater1's read-only Options property, not as a named child, for the dotted
// key "Updater1.Options.Name".
class FakeOptions : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Name MEMBER name)

public:
    QString name;
};

// Gathers the property kinds a line can address: a QStringList filled from comma text, a
// READ/WRITE pair that counts writes, an int set from text, a property with no WRITE, and a
// QObject pointer that a dotted key descends through.
class FakeUpdater : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList MsgStrs MEMBER msgStrs)
    Q_PROPERTY(QString CheckTime READ CheckTime WRITE SetCheckTime)
    Q_PROPERTY(QString URLPath MEMBER urlPath)
    Q_PROPERTY(int Port MEMBER port)
    Q_PROPERTY(QString Version READ Version)
    Q_PROPERTY(QObject* Options READ Options)

public:
    QString CheckTime() const { return checkTime; }
    // Counts each write, so the tests can tell a skipped write from one that stored an equal
    // value.
    void SetCheckTime(const QString& value)
    {
        checkTime = value;
        ++checkTimeWrites;
    }
    // No WRITE is declared, so the "Updater1.Version" line cannot be applied and is dropped at the
    // first switch.
    QString Version() const { return u"1.00.00"_s; }
    QObject* Options() { return &options; }

    QStringList msgStrs = {u"stored"_s};
    QString checkTime = u"02:00:00"_s;
    int checkTimeWrites = 0;
    QString urlPath;
    // Starts at 80, so the English switch's expected 81 shows the int was set from the line's
    // text.
    int port = 80;
    FakeOptions options;
};

// Named Label1 in the fixture. It has no FontName property, so its stFonts line is dropped.
class FakeLabel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Caption MEMBER caption)
    Q_PROPERTY(QString Hint MEMBER hint)

public:
    QString caption = u"Quelle"_s;
    QString hint;
};

// The order gives each language's column: in kData a line is key, German, English, Spanish, each
// followed by the delimiter.
const QStringList kLanguages = {u"GERMAN"_s, u"ENGLISH"_s, u"SPAIN"_s};

// Languages 1 to 3, delimiter code 1. Lines for missing components and
// properties are mixed in on purpose.
const char kRawData[] = "stCaptions\r\n"
                        "Label1\1Quelle\1Source\1\1\r\n"
                        "Ghost1\1Geist\1Ghost\1\1\r\n"
                        "TFakeForm\1Formular\1Form\1Formulario\1\r\n"
                        "stHints\r\n"
                        "TFakeForm\1Hinweis\1Hint\1\1\r\n"
                        "label1\1Quellhinweis\1Source hint\1\1\r\n"
                        "stFonts\r\n"
                        "TFakeForm\1Sans\1Serif\1\1\r\n"
                        "Label1\1Sans\1Serif\1\1\r\n" // a label has no font name
                        "stMultiLines\r\n"
                        "Updater1.MsgStrs\1\"Net Update\",Fehler,\"Sag \"\"Ja\"\"\"\1"
                        "\"Net Update\",Error\1\1\r\n"
                        "stOtherStrings\r\n"
                        "Updater1.CheckTime\x01"
                        "02:00:00\x01"
                        "03:00:00\x01\x01\r\n"
                        "Updater1.urlpath\1de.example/\1en.example/\1\1\r\n"
                        "Updater1.Port\1\x38\x30\1\x38\x31\1\1\r\n"
                        "Updater1.Version\1\1\x32.0\1\1\r\n" // read-only
                        "Updater1.Options.Name\1Optionen\1Options\1\1\r\n"
                        "Updater1.Options.Nothing\1a\1b\1\1\r\n"
                        "Updater1.NoSuchProperty\1a\1b\1\1\r\n"
                        "Updater1.URLPath\0Port\1a\1b\1\1\r\n" // not URLPath
                        "Updater1\1a\1b\1\1\r\n"               // no property at all
                        ".CheckTime\1a\1b\1\1\r\n"             // no component name
                        "TFakeForm.HelpFile\1hilfe.txt\1help.txt\1\1\r\n"
                        "stStrings\r\n"
                        "IDS_1\1Hallo\1Hello\1Hola\1\r\n";
// Sized by hand: a line holds a NUL.
const QByteArray kData(kRawData, sizeof(kRawData) - 1);

// Builds the form with Label1 as a direct child and Updater1 under Panel1, loads kData, sets the
// owner form, counts language changes and only then links the store to the dispatcher; the first
// test shows none of this applies texts.
class ApplyTranslationTest : public ::testing::Test
{
protected:
    ApplyTranslationTest() : dispatcher(kLanguages), store(u"TFakeForm"_s)
    {
        // Label and updater are created with new and given a parent in the form's tree, so the
        // form deletes them; the fixture keeps plain pointers only.
        label = new FakeLabel;
        label->setObjectName(u"Label1"_s);
        label->setParent(&form);
        updater = new FakeUpdater;
        updater->setObjectName(u"Updater1"_s);
        // A component below another one is still the form's.
        auto* panel = new QObject(&form);
        panel->setObjectName(u"Panel1"_s);
        updater->setParent(panel);

        // Character 1 is the field separator kData uses; it is set before the data is loaded.
        store.SetLangDelim(QChar(1));
        store.LoadTranslationData(kData);
        store.SetOwnerForm(&form);
        // Counts OnChangeLanguage calls, which the tests compare with the number of switches that
        // reported Changed.
        store.OnChangeLanguage = [this] {
            ++changes;
        };
        dispatcher.Link(store);
    }

    // Lists the first field, the key, of each line still in a section, to show which lines a
    // switch dropped.
    QStringList Keys(TStringsType type) const
    {
        QStringList keys;
        for (const QString& line : store.Section(type))
            keys.append(FieldOfLine(line, store.LangDelim(), 0));
        return keys;
    }

    FakeForm form;
    FakeLabel* label = nullptr;
    FakeUpdater* updater = nullptr;
    TLangDispatcher dispatcher;
    TLangStore store;
    int changes = 0;
};

TEST_F(ApplyTranslationTest, LoadingAndLinkingKeepTheFormsOwnTexts)
{
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(form.caption, u"Formular"_s);
    EXPECT_EQ(form.hint, QString());
    EXPECT_EQ(updater->msgStrs, QStringList{u"stored"_s});
    EXPECT_EQ(updater->checkTimeWrites, 0);
    // Nothing was applied, so nothing was judged missing either.
    EXPECT_TRUE(Keys(TStringsType::stCaptions).contains(u"Ghost1"_s));
    // German is already the current language, so asking for it reports no change and the callback
    // does not run.
    EXPECT_FALSE(dispatcher.SetLanguage(u"GERMAN"_s).Changed);
    EXPECT_EQ(changes, 0);
}

TEST_F(ApplyTranslationTest, SwitchPutsTheLanguagesTextsOnFormAndComponents)
{
    // English is the second column; each property named by a line takes that column's value.
    ASSERT_TRUE(dispatcher.SetLanguage(u"ENGLISH"_s).Changed);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(form.caption, u"Form"_s);
    EXPECT_EQ(form.hint, u"Hint"_s);
    EXPECT_EQ(form.fontName, u"Serif"_s);
    EXPECT_EQ(form.helpFile, u"help.txt"_s);
    EXPECT_EQ(label->caption, u"Source"_s);
    EXPECT_EQ(label->hint, u"Source hint"_s); // names compare without regard to case
    // Only two items, because the English value is the comma text "Net Update",Error.
    EXPECT_EQ(updater->msgStrs, (QStringList{u"Net Update"_s, u"Error"_s}));
    EXPECT_EQ(updater->checkTime, u"03:00:00"_s);
    EXPECT_EQ(updater->urlPath, u"en.example/"_s);
    EXPECT_EQ(updater->port, 81); // converted from text
    EXPECT_EQ(updater->options.name, u"Options"_s);
    EXPECT_EQ(store.LookupString(u"IDS_1"_s), u"Hello"_s);

    ASSERT_TRUE(dispatcher.SetLanguage(u"GERMAN"_s).Changed);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(form.caption, u"Formular"_s);
    EXPECT_EQ(label->caption, u"Quelle"_s);
    // The doubled quotes inside the third, quoted German item become single ones.
    EXPECT_EQ(updater->msgStrs, (QStringList{u"Net Update"_s, u"Fehler"_s, u"Sag \"Ja\""_s}));
    EXPECT_EQ(updater->urlPath, u"de.example/"_s);
}

TEST_F(ApplyTranslationTest, EmptyValuesKeepTheTextUnlessTheDefaultIsAsked)
{
    ASSERT_TRUE(dispatcher.SetLanguage(u"ENGLISH"_s).Changed);
    ASSERT_TRUE(dispatcher.SetLanguage(u"SPAIN"_s).Changed);
    // Spanish has only the form's caption; everything else stays English.
    EXPECT_EQ(form.caption, u"Formulario"_s);
    EXPECT_EQ(form.hint, u"Hint"_s);
    EXPECT_EQ(label->caption, u"Source"_s);
    EXPECT_EQ(updater->msgStrs, (QStringList{u"Net Update"_s, u"Error"_s}));
    EXPECT_EQ(updater->checkTime, u"03:00:00"_s);

    // Back to English, then ttGetDefault makes an empty Spanish field fall back to the German
    // column: hint Hinweis, caption Quelle, check time 02:00:00.
    ASSERT_TRUE(dispatcher.SetLanguage(u"ENGLISH"_s).Changed);
    store.TranslateType = TTranslateType::ttGetDefault;
    ASSERT_TRUE(dispatcher.SetLanguage(u"SPAIN"_s).Changed);
    EXPECT_EQ(form.caption, u"Formulario"_s);
    EXPECT_EQ(form.hint, u"Hinweis"_s);
    EXPECT_EQ(label->caption, u"Quelle"_s);
    EXPECT_EQ(updater->checkTime, u"02:00:00"_s);
}

TEST_F(ApplyTranslationTest, LinesOfMissingComponentsAndPropertiesAreDropped)
{
    // The first switch drops lines whose component or property is not found or cannot be written:
    // Ghost1, the label's font, Version, Options.Nothing, NoSuchProperty, the key cut short by a
    // NUL, the bare "Updater1" and ".CheckTime", keeping 5 of 11 other strings.
    ASSERT_TRUE(dispatcher.SetLanguage(u"ENGLISH"_s).Changed);
    EXPECT_EQ(Keys(TStringsType::stCaptions), (QStringList{u"TFakeForm"_s, u"Label1"_s}));
    EXPECT_EQ(Keys(TStringsType::stHints), (QStringList{u"TFakeForm"_s, u"label1"_s}));
    EXPECT_EQ(Keys(TStringsType::stFonts), QStringList{u"TFakeForm"_s});
    EXPECT_EQ(Keys(TStringsType::stMultiLines), QStringList{u"Updater1.MsgStrs"_s});
    EXPECT_EQ(Keys(TStringsType::stOtherStrings),
              (QStringList{u"Updater1.CheckTime"_s, u"Updater1.urlpath"_s, u"Updater1.Port"_s,
                           u"Updater1.Options.Name"_s, u"TFakeForm.HelpFile"_s}));
    // The string table is not the form's and stays whole.
    EXPECT_EQ(store.Section(TStringsType::stStrings).size(), 1);
}

TEST_F(ApplyTranslationTest, PlainValuesAreWrittenOnlyWhenTheyDiffer)
{
    // German's check time equals the current one: no write.
    ASSERT_TRUE(dispatcher.SetLanguage(u"ENGLISH"_s).Changed);
    // English's 03:00:00 differs from 02:00:00: one write.
    EXPECT_EQ(updater->checkTimeWrites, 1);
    ASSERT_TRUE(dispatcher.SetLanguage(u"SPAIN"_s).Changed); // empty: untouched
    EXPECT_EQ(updater->checkTimeWrites, 1);
    // Set on the field directly, bypassing SetCheckTime, so the count stays 1 while the value now
    // equals German's.
    updater->checkTime = u"02:00:00"_s;
    ASSERT_TRUE(dispatcher.SetLanguage(u"GERMAN"_s).Changed);
    // German's equal value is not written again.
    EXPECT_EQ(updater->checkTimeWrites, 1);
}

TEST_F(ApplyTranslationTest, ExcludedNamesAndPropertiesAreLeftAlone)
{
    // Names match without regard to case, so "LABEL1" excludes Label1; excluding Updater1 keeps
    // its URL path empty; SmartExcludeProps leaves only the form's Hint alone while its caption
    // still switches.
    store.DoNotTranslate = {u"LABEL1"_s, u"Ghost1"_s, u"Updater1"_s};
    store.SmartExcludeProps = {u"TFakeForm.Hint"_s};
    ASSERT_TRUE(dispatcher.SetLanguage(u"ENGLISH"_s).Changed);
    EXPECT_EQ(form.caption, u"Form"_s);
    EXPECT_EQ(form.hint, QString());
    EXPECT_EQ(label->caption, u"Quelle"_s);
    EXPECT_EQ(updater->urlPath, QString());
    // Excluded lines are not judged missing.
    EXPECT_TRUE(Keys(TStringsType::stCaptions).contains(u"Ghost1"_s));
    EXPECT_TRUE(Keys(TStringsType::stOtherStrings).contains(u"Updater1.NoSuchProperty"_s));

    // Now the form itself is excluded: the Spanish caption Formulario is not applied and the
    // English one stays.
    store.DoNotTranslate = {u"TFakeForm"_s};
    store.SmartExcludeProps.clear();
    ASSERT_TRUE(dispatcher.SetLanguage(u"SPAIN"_s).Changed);
    EXPECT_EQ(form.caption, u"Form"_s); // the form's own texts are excluded now
}

// The store is given a form that is destroyed before linking and switching.
TEST(ApplyTranslation, WithoutAFormNothingIsDroppedAndTheChangeIsStillReported)
{
    TLangDispatcher dispatcher(kLanguages);
    TLangStore store(u"TFakeForm"_s);
    store.SetLangDelim(QChar(1));
    store.LoadTranslationData(kData);
    int changes = 0;
    store.OnChangeLanguage = [&] {
        ++changes;
    };
    {
        auto form = std::make_unique<FakeForm>();
        store.SetOwnerForm(form.get());
    } // the form is gone before the switch
    dispatcher.Link(store);
    // The switch still reports Changed and fires the callback once; the store's owner form reads
    // null and no line is dropped: all 11 other strings and 3 captions remain.
    ASSERT_TRUE(dispatcher.SetLanguage(u"ENGLISH"_s).Changed);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(store.OwnerForm(), nullptr);
    EXPECT_EQ(store.Section(TStringsType::stOtherStrings).size(), 11);
    EXPECT_EQ(store.Section(TStringsType::stCaptions).size(), 3);
}

TEST(CommaText, SplitsLikeStoredStringLists)
{
    struct Case
    {
        QString text;
        QStringList items;
    };
    // Each case pairs a text with the items ParseCommaText must give: quotes group blanks and
    // commas, doubled quotes stand for one, a trailing comma adds an empty item unless blanks
    // follow, an unclosed quote runs to the end, and a NUL ends the text.
    const Case cases[] = {
        {u""_s, {}},
        {u"   "_s, {}},
        {u"a,b,c"_s, {u"a"_s, u"b"_s, u"c"_s}},
        {u"\"Net Update\",Error"_s, {u"Net Update"_s, u"Error"_s}},
        {u"\"a, b\",\"say \"\"hi\"\"\""_s, {u"a, b"_s, u"say \"hi\""_s}},
        {u"a b"_s, {u"a"_s, u"b"_s}},        // a blank separates outside quotes
        {u"  a ,  b  "_s, {u"a"_s, u"b"_s}}, // blanks around items are dropped
        {u"a,"_s, {u"a"_s, u""_s}},          // a trailing comma: one empty item
        {u"a, "_s, {u"a"_s}},                // ... but not when a blank follows
        {u","_s, {u""_s, u""_s}},
        {u"a,,b"_s, {u"a"_s, u""_s, u"b"_s}},
        {u"\"\",x"_s, {u""_s, u"x"_s}},
        {u"\"open, never closed"_s, {u"open, never closed"_s}},
        {u"\"a\"b"_s, {u"a"_s, u"b"_s}}, // text after a closing quote: next item
        {u"\"Error 404: \",next"_s, {u"Error 404: "_s, u"next"_s}}, // trailing blank kept
        {u"a\tb\nc"_s, {u"a"_s, u"b"_s, u"c"_s}},
        {u"a,b"_s + QChar(0) + u",c"_s, {u"a"_s, u"b"_s}}, // NUL ends the text
        {u"Grüße,ñ"_s, {u"Grüße"_s, u"ñ"_s}},
    };
    // The text is printed with each failing case.
    for (const Case& c : cases)
        EXPECT_EQ(ParseCommaText(c.text), c.items) << c.text.toStdString();
}

} // namespace

#include "ApplyTranslationTest.moc"
