#pragma once

#include "l10n/TranslationData.h"

#include <QByteArrayView>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace pgm::l10n {

class TLangDispatcher;

// The outcome of a language change: Changed is false when nothing changed,
// either because the value was already active, a handler refused, or the
// value is invalid (then Error says why).
struct TLangChange
{
    bool Changed = false;
    QString Error;
};

// What a switch does with a value that is empty in the new language.
enum class TTranslateType
{
    ttNoChange,   // the control keeps its text
    ttGetDefault, // language 1's value is taken
};

// Every text of one form in every language, and the lookup of a string id in
// the active language.
class TLangStore
{
public:
    explicit TLangStore(QString ownerClassName);
    ~TLangStore();
    TLangStore(const TLangStore&) = delete;
    TLangStore& operator=(const TLangStore&) = delete;

    // The field delimiter of the stored data; a tab is turned into code 1 on
    // loading, so values may contain tabs afterwards.
    void SetLangDelim(QChar delimiter) { langDelim_ = delimiter; }
    QChar LangDelim() const { return langDelim_; }

    // Replaces the store's content with the stored form and builds the string
    // index. Any bytes are accepted.
    void LoadTranslationData(QByteArrayView data);

    const QStringList& Section(TStringsType type) const { return sections_[type]; }
    const TStringIndex& StringIndex() const { return index_; }

    // The text of a string id in the active language, language 1's when that
    // is empty, and empty for an unknown id. With UseDefaultLanguage the
    // default language is asked before language 1.
    QString LookupString(const QString& id) const;

    bool UseDefaultLanguage = false;
    int DefaultLanguage = 1;

    int ActiveLanguage() const { return activeLanguage_; }
    int NumOfLanguages() const { return numOfLanguages_; }
    const QStringList& LangNames() const { return langNames_; }
    QString Language() const { return language_; }
    TLangChange SetActiveLanguage(int language);

    // Asked before the dispatcher changes the language; false refuses.
    std::function<bool(int newLanguage)> OnLanguageChanging;

    // The form whose texts a language change replaces: the form itself takes
    // its "Caption", "Hint" and "FontName" properties, its components are the
    // descendants found by objectName. Not owned; a form destroyed first is
    // simply gone.
    void SetOwnerForm(QObject* form) { ownerForm_ = form; }
    QObject* OwnerForm() const { return ownerForm_.data(); }

    // Puts the active language's texts on the owner form and its components.
    // A line whose component or property cannot be found is dropped from its
    // section. Runs on every change of the active language, not on loading.
    void ApplyTranslation();

    TTranslateType TranslateType = TTranslateType::ttNoChange;
    // Component names (the form's class name for the form) left untouched.
    QStringList DoNotTranslate;
    // "<form class>.Caption", ".Hint" or ".Font": that property of the form
    // is left untouched.
    QStringList SmartExcludeProps;
    // Fired at the end of every ApplyTranslation.
    std::function<void()> OnChangeLanguage;

private:
    friend class TLangDispatcher;

    QString ValueOfLine(const QString& line) const;
    void ApplyToForm();
    void ApplyImpliedProperty(TStringsType type, const char* property);
    void ApplyPropertyPaths(TStringsType type);

    QString ownerClassName_;
    QChar langDelim_ = u'\t';
    TTranslationSections sections_;
    TStringIndex index_;
    int activeLanguage_ = 1;
    int numOfLanguages_ = 1;
    QStringList langNames_;
    QString language_;
    TLangDispatcher* dispatcher_ = nullptr;
    QPointer<QObject> ownerForm_;
};

// Keeps the language names and the active language for every store linked to
// it.
class TLangDispatcher
{
public:
    explicit TLangDispatcher(QStringList langNames);
    ~TLangDispatcher();
    TLangDispatcher(const TLangDispatcher&) = delete;
    TLangDispatcher& operator=(const TLangDispatcher&) = delete;

    // Gives the store the dispatcher's languages and makes the dispatcher's
    // active language the store's.
    void Link(TLangStore& store);
    void Unlink(TLangStore& store);

    int ActiveLanguage() const { return activeLanguage_; }
    int NumOfLanguages() const { return static_cast<int>(langNames_.size()); }
    const QStringList& LangNames() const { return langNames_; }
    QString Language() const { return language_; }

    TLangChange SetLanguage(const QString& name);
    TLangChange SetActiveLanguage(int language);

    std::function<bool(int newLanguage)> OnLanguageChanging;
    std::function<void()> OnLanguageChanged;

private:
    QStringList langNames_;
    QString language_;
    int activeLanguage_ = 1;
    std::vector<TLangStore*> stores_;
};

} // namespace pgm::l10n
