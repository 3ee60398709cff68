/*
 * Installs translators on the application for the chosen language. loadOwn looks for the program's
 * own .qm file in two folders. installTagsTranslations sets the default locale and, when the
 * system is Italian, also adds Qt's Italian texts.
 */
#include "language.h"
#include "tagslog.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace {

bool loadOwn(QCoreApplication &app, const QString &language)
{
    // Installed beside the program's share folder, or still in the build tree.
    const QStringList folders {QCoreApplication::applicationDirPath() + QStringLiteral("/../share/brevio-tags/translations"),
                               QStringLiteral(BREVIO_TAGS_QM_DIR)};
    // Parented to the app so an installed translator lives as long as the app; it is freed by hand
    // when no folder has the file.
    auto *own = new QTranslator(&app);
    for (const QString &folder : folders) {
        if (own->load(QStringLiteral("brevio-tags_") + language, folder)) {
            QCoreApplication::installTranslator(own);
            return true;
        }
    }
    qCWarning(lcTags) << "brevio-tags_" << language << ".qm not found in" << folders;
    delete own;
    return false;
}

} // namespace

bool installTagsTranslations(QCoreApplication &app, const QLocale &locale)
{
    // English needs its own file only for its plural forms.
    if (locale.language() != QLocale::Italian) {
        // Any language other than Italian falls back to US English.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        return loadOwn(app, QStringLiteral("en"));
    }
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    const QString qtFolder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#else
    const QString qtFolder = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
#endif
    bool found = true;
    auto *qt = new QTranslator(&app);
    if (qt->load(QStringLiteral("qtbase_it"), qtFolder)) {
        QCoreApplication::installTranslator(qt);
    } else {
        qCWarning(lcTags) << "Qt's Italian translations not found in" << qtFolder;
        delete qt;
        found = false;
    }
    // loadOwn runs first, so the program's own texts are installed even when Qt's are missing; the
    // result is true only when both were found.
    return loadOwn(app, QStringLiteral("it")) && found;
}
