#ifndef BREVIO_OUTPUTFILE_H
#define BREVIO_OUTPUTFILE_H

#include <QByteArray>
#include <QString>

// Writes bytes to path whole, or not at all. Without replace a file of that
// name is never touched, even one another program makes meanwhile: the new
// file is made beside it and moved in without replacing. With replace it
// takes the place of what is there only once complete. False, with the
// reason in *reason, on failure.
bool writeOutputFile(const QString &path, const QByteArray &bytes, bool replace, QString *reason);

#endif
