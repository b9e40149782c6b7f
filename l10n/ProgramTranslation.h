#pragma once

#include "l10n/LangStore.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

namespace pgm::l10n {

// The class name of the update form, which owns the program's store.
inline constexpr char16_t kProgramOwnerClass[] = u"TOnlineUpdate";

// Stands in the stored data for the update location, a setting of the build.
inline constexpr char kUpdateUrlPathToken[] = "@UPDATE_URL_PATH@";

// GERMAN, ENGLISH, SPAIN, ITALIAN, FRANCE: languages 1 to 5.
QStringList ProgramLanguageNames();

// The program's translation data exactly as embedded, token included.
QByteArray ProgramTranslationData();

// Loads the program's translation data into store with updateUrlPath in
// place of the token. A location that the stored 8-bit text cannot carry (a
// character outside Windows-1252 or a control character, which would end the
// line or split its fields) is left out: the value stays empty and the
// result is false.
bool LoadProgramTranslation(TLangStore& store, const QString& updateUrlPath);

// The dispatcher and store of the update form, configured as the form keeps
// them: five languages, German active, delimiter code 1, the program's data
// loaded and the store linked. ownerForm (may be null) receives the texts of
// a language switch.
class TProgramTranslation
{
public:
    explicit TProgramTranslation(const QString& updateUrlPath, QObject* ownerForm = nullptr);

    // False when the update location could not be stored (see above).
    bool UrlPathStored() const { return urlPathStored_; }

    // Declared first: the store unlinks itself while the dispatcher lives.
    TLangDispatcher LangDispatcher1;
    TLangStore LangStore1;

private:
    bool urlPathStored_ = false;
};

} // namespace pgm::l10n
