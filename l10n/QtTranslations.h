#pragma once

#include <QString>

namespace pgm::l10n {

// Installs Qt's own German texts (the buttons and labels of message boxes
// and file dialogs) in the running application, so that they speak the
// program's language whatever the session's locale. folder: where Qt's
// catalogues lie. Returns false when none could be loaded there; Qt's
// texts then stay English and the program runs on.
bool InstallQtTranslations(const QString& folder);

// The same from the folder where this Qt keeps its catalogues.
bool InstallQtTranslations();

} // namespace pgm::l10n
