// Qt's own texts (the buttons of message boxes, the file dialogs, the context
// menus of edit boxes and web views) in the user's language: the catalogs of
// the Qt installation (Debian: qt6-translations-l10n), or a "translations"
// folder beside the program.
#pragma once

#include <QLocale>

class QCoreApplication;

namespace caixing::app {

// Installs into app the Qt catalogs that exist for locale; returns how many
// were installed (0 for a language Qt has no catalog of).
int installQtTranslations(QCoreApplication& app, const QLocale& locale = QLocale::system());

}  // namespace caixing::app
