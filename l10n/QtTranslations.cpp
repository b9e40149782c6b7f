#include "l10n/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace pgm::l10n {

bool InstallQtTranslations(const QString& folder)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || folder.isEmpty())
        return false;
    const QLocale german(QLocale::German, QLocale::Germany);
    // "qt" gathers every module's catalogue; a system that ships only the
    // base module's still translates the dialogs.
    for (const QString& name : {QStringLiteral("qt"), QStringLiteral("qtbase")}) {
        auto* translator = new QTranslator(app);
        if (translator->load(german, name, QStringLiteral("_"), folder) &&
            QCoreApplication::installTranslator(translator))
            return true;
        delete translator;
    }
    return false;
}

bool InstallQtTranslations()
{
    return InstallQtTranslations(QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

} // namespace pgm::l10n
