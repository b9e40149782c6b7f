/*
 * Implements the translation store of one form and the dispatcher that keeps several stores on one
 * language. Link copies the dispatcher's language count, names and current name into the store,
 * then switches the store to the dispatcher's active language. The store and the dispatcher point
 * at each other, so either destructor can break the link. Loading parses the stored data, turns a
 * tab delimiter into code 1 and rebuilds the sorted string index. A switch of the store's language
 * puts the texts on the owner form again.
 */
#include "l10n/LangStore.h"

#include <algorithm>
#include <utility>

namespace pgm::l10n {

namespace {

QString OutOfRangeText(const QString& owner, int value, int count)
{
    // Example: owner "TOnlineUpdate", value 7, count 5 gives "TOnlineUpdate: 7 - is not a valid
    // property value!\rValue must be within [1..5]!".
    const QString text = QStringLiteral("%1 - is not a valid property value!\rValue must be "
                                        "within [1..%2]!")
                             .arg(value)
                             .arg(count);
    return owner.isEmpty() ? text : owner + QStringLiteral(": ") + text;
}

} // namespace

TLangStore::TLangStore(QString ownerClassName) : ownerClassName_(std::move(ownerClassName)) {}

TLangStore::~TLangStore()
{
    // Unlink takes this store out of the dispatcher's list, so the dispatcher never reaches a
    // destroyed store.
    if (dispatcher_)
        dispatcher_->Unlink(*this);
}

void TLangStore::LoadTranslationData(QByteArrayView data)
{
    sections_ = ParseTranslationData(data, ownerClassName_, langDelim_);
    // Parsing has already split the fields on the tab; only then does code 1 replace it, and
    // langDelim_ stays code 1 for every later load and lookup.
    if (langDelim_ == u'\t') {
        langDelim_ = QChar(1);
        for (QStringList& lines : sections_.Lines)
            for (QString& line : lines)
                line.replace(u'\t', langDelim_);
    }
    // Values of every field the lines carry, so a store linked later to more
    // languages still finds them.
    int fields = numOfLanguages_;
    // Each field, the last included, ends with a delimiter, so languages = delimiters - 1.
    // Example: "K d a d b d c d" has 4 delimiters and gives 3 values, even with one language
    // linked.
    for (const QString& line : sections_[TStringsType::stStrings])
        fields = std::max(fields, static_cast<int>(line.count(langDelim_)) - 1);
    index_ = TStringIndex(sections_[TStringsType::stStrings], langDelim_, fields);
}

QString TLangStore::LookupString(const QString& id) const
{
    // Find compares ids without regard to ASCII case.
    const TStringIndex::Entry* entry = index_.Find(id);
    if (!entry)
        return {};
    // Languages are 1-based; a number outside the entry's values gives empty text.
    const auto valueOf = [entry](int language) {
        return language >= 1 && language <= entry->Values.size() ? entry->Values[language - 1]
                                                                 : QString();
    };
    QString text = valueOf(activeLanguage_);
    if (text.isEmpty() && UseDefaultLanguage)
        text = valueOf(DefaultLanguage);
    // Example: language 3 empty and UseDefaultLanguage off gives Values[0], which may itself be
    // empty.
    return text.isEmpty() ? valueOf(1) : text;
}

TLangChange TLangStore::SetActiveLanguage(int language)
{
    // The same language gives Changed false, no error and no reapplying of texts.
    if (language == activeLanguage_)
        return {};
    // Until a dispatcher links the store, numOfLanguages_ is 1, so only language 1 is valid.
    if (language < 1 || language > numOfLanguages_)
        return {false, OutOfRangeText(ownerClassName_, language, numOfLanguages_)};
    activeLanguage_ = language;
    // With fewer names than languages, the name becomes empty.
    language_ = language <= langNames_.size() ? langNames_[language - 1] : QString();
    ApplyTranslation();
    return {true, {}};
}

TLangDispatcher::TLangDispatcher(QStringList langNames)
    : langNames_(std::move(langNames)), language_(langNames_.value(0))
{}

TLangDispatcher::~TLangDispatcher()
{
    for (TLangStore* store : stores_)
        store->dispatcher_ = nullptr;
}

void TLangDispatcher::Link(TLangStore& store)
{
    // A store linked elsewhere leaves that dispatcher first; linking twice to this one adds no
    // second entry.
    if (store.dispatcher_ && store.dispatcher_ != this)
        store.dispatcher_->Unlink(store);
    if (std::find(stores_.begin(), stores_.end(), &store) == stores_.end())
        stores_.push_back(&store);
    store.dispatcher_ = this;
    // At least 1, so a dispatcher with no names still gives the store a valid range.
    store.numOfLanguages_ = std::max(1, NumOfLanguages());
    store.langNames_ = langNames_;
    store.language_ = language_;
    store.SetActiveLanguage(activeLanguage_);
}

void TLangDispatcher::Unlink(TLangStore& store)
{
    // Removes every entry of the store from the list.
    std::erase(stores_, &store);
    if (store.dispatcher_ == this)
        store.dispatcher_ = nullptr;
}

TLangChange TLangDispatcher::SetLanguage(const QString& name)
{
    if (name == language_)
        return {};
    const qsizetype position = langNames_.indexOf(name);
    // An empty name list accepts any name; the name is then kept and no number changes.
    if (!langNames_.isEmpty() && position < 0)
        return {false, QStringLiteral("Language name shall be included in LangNames property!")};
    const QString previous = language_;
    language_ = name;
    if (position < 0)
        return {true, {}};
    // Example: names GERMAN..FRANCE, "SPAIN" is at position 2 and becomes language 3.
    TLangChange change = SetActiveLanguage(static_cast<int>(position) + 1);
    // A refused switch keeps the name and the number in step.
    if (!change.Changed && activeLanguage_ != position + 1)
        language_ = previous;
    return change;
}

TLangChange TLangDispatcher::SetActiveLanguage(int language)
{
    if (language == activeLanguage_)
        return {};
    // Checked before anything changes: the stores would refuse the number
    // and the dispatcher would be left on a language without a name.
    if (language < 1 || language > NumOfLanguages())
        return {false, OutOfRangeText({}, language, NumOfLanguages())};
    // A refusal by the dispatcher's handler or by any store's stops before anything changes and
    // gives Changed false without an error.
    if (OnLanguageChanging && !OnLanguageChanging(language))
        return {};
    for (TLangStore* store : stores_)
        if (store->OnLanguageChanging && !store->OnLanguageChanging(language))
            return {};
    activeLanguage_ = language;
    for (TLangStore* store : stores_)
        store->SetActiveLanguage(language);
    // In range, because the number was checked against the count of names.
    language_ = langNames_[language - 1];
    if (OnLanguageChanged)
        OnLanguageChanged();
    return {true, {}};
}

} // namespace pgm::l10n
