#ifndef BREVIO_TAGS_LANGUAGE_H
#define BREVIO_TAGS_LANGUAGE_H

#include <QLocale>

class QCoreApplication;

// The window speaks the system's language when it has it (Italian), else
// English: its own texts from brevio-tags_LANG.qm and Qt's dialogs from
// Qt's translations. False when the translations are not found.
bool installTagsTranslations(QCoreApplication &app, const QLocale &locale = QLocale::system());

#endif
