/*
 * Sets Italian as the default locale, then loads Qt's qtbase_it translation from the folder Qt
 * reports, using the Qt 6 or Qt 5 call to find it.
 */
#include "italian.h"
#include "applog.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool installItalianTranslations(QCoreApplication &app)
{
    // Set first, so the locale stays Italian even when the translation fails to load.
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#else
    const QString folder = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
#endif
    auto *translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral("qtbase_it"), folder)) {
        qCWarning(lcApp) << "Qt's Italian translations not found in" << folder;
        // A failed load leaves a useless translator, removed here instead of living on as a child
        // of app.
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}
