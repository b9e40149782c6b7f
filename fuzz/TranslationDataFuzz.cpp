// Feeds any bytes to the loading of a translation store: the parser, the
// string index, lookups, field splitting and comma text, and language
// switches that put the values on a small form.
#include "l10n/CommaText.h"
#include "l10n/LangStore.h"

#include <QObject>
#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace {

using namespace pgm::l10n;

class FuzzUpdater : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList MsgStrs MEMBER msgStrs)
    Q_PROPERTY(QString URLPath MEMBER urlPath)
    Q_PROPERTY(int Port MEMBER port)
    Q_PROPERTY(QString Caption MEMBER caption)
    Q_PROPERTY(QObject* Self READ Self)

public:
    QObject* Self() { return this; }

    QStringList msgStrs;
    QString urlPath;
    int port = 80;
    QString caption;
};

class FuzzForm : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Caption MEMBER caption)
    Q_PROPERTY(QString Hint MEMBER hint)
    Q_PROPERTY(QString FontName MEMBER fontName)

public:
    QString caption;
    QString hint;
    QString fontName;
};

const QStringList& Languages()
{
    static const QStringList names = {QStringLiteral("GERMAN"), QStringLiteral("ENGLISH"),
                                      QStringLiteral("SPAIN"), QStringLiteral("ITALIAN"),
                                      QStringLiteral("FRANCE")};
    return names;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView bytes(data, static_cast<qsizetype>(size));
    const QString owner = QStringLiteral("TOnlineUpdate");
    // Both delimiters the stored data knows: the tab of a fresh store and
    // code 1 of the program's.
    const QChar delimiter = size > 2 && (data[size - 1] & 1) ? QChar(1) : QChar(u'\t');

    const TTranslationSections sections = ParseTranslationData(bytes, owner, delimiter);
    for (const QStringList& lines : sections.Lines) {
        for (const QString& line : lines) {
            for (int n = -1; n <= 7; ++n)
                (void)FieldOfLine(line, delimiter, n);
            (void)ParseCommaText(line);
        }
    }

    FuzzForm form;
    auto* updater = new FuzzUpdater;
    updater->setObjectName(QStringLiteral("NetUpdater1"));
    updater->setParent(&form);

    TLangDispatcher dispatcher(Languages());
    TLangStore store(owner);
    store.SetLangDelim(delimiter);
    store.LoadTranslationData(bytes);
    store.SetOwnerForm(&form);
    dispatcher.Link(store);

    const TStringIndex& index = store.StringIndex();
    for (int language = 1; language <= 6; ++language) {
        (void)dispatcher.SetActiveLanguage(language);
        store.TranslateType =
            language % 2 ? TTranslateType::ttNoChange : TTranslateType::ttGetDefault;
        for (int id = 0; id <= 40; ++id)
            (void)store.LookupString(QStringLiteral("IDS_%1").arg(id));
        (void)store.LookupString(QString());
    }
    for (const QString& line : store.Section(TStringsType::stStrings)) {
        const QString key = FieldOfLine(line, store.LangDelim(), 0);
        if (!index.Find(key))
            __builtin_trap(); // every line of the table must be found by its key
        (void)store.LookupString(key.toLower());
    }
    (void)dispatcher.SetLanguage(QStringLiteral("GERMAN"));
    return 0;
}

#include "TranslationDataFuzz.moc"
