#ifndef BREVIO_ITALIAN_H
#define BREVIO_ITALIAN_H

class QCoreApplication;

// Qt's own dialogs and message boxes speak Italian too: Qt's translations
// from the folder Qt reports, and Italian as the default locale. False when
// the translations are not installed (the dialogs then stay in English).
bool installItalianTranslations(QCoreApplication &app);

#endif
