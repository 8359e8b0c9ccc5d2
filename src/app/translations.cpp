/*
 * Installs Qt's own translation catalogs for a locale. For each catalog it tries the Qt
 * installation's translations folder first, then a "translations" folder beside the program, and
 * keeps a translator only if it loaded and was installed.
 */
#include "app/translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace caixing::app {

int installQtTranslations(QCoreApplication& app, const QLocale& locale) {
    const QStringList folders{QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                              QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations"))};
    int installed = 0;
    // qtbase: dialogs, buttons, edit menus; qtwebengine: the web views' menus.
    for (const QString& catalog : {QStringLiteral("qtbase"), QStringLiteral("qtwebengine")}) {
        auto* translator = new QTranslator(&app);
        bool loaded = false;
        for (const QString& folder : folders)
            if ((loaded = translator->load(locale, catalog, QStringLiteral("_"), folder))) break;
        if (loaded && QCoreApplication::installTranslator(translator)) {
            ++installed;
        } else {
            // A translator that found no file, or that the application refused, is deleted instead
            // of being left parented to app.
            delete translator;
        }
    }
    return installed;
}

}  // namespace caixing::app
