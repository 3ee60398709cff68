#ifndef BREVIO_TESTS_BREVIO_H
#define BREVIO_TESTS_BREVIO_H

#include <QProcess>
#include <QString>
#include <QStringList>

// Runs the brevio command (BREVIO_COMMAND, set by the test's build) to its
// end and keeps what it said.
struct CommandResult
{
    int status = -1; // -1 when it did not exit normally
    QString out;
    QString err;
    QByteArray outBytes; // as written, for checks of what reaches a terminal
    QByteArray errBytes;
};

inline CommandResult runBrevio(const QStringList &arguments,
                               const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
                               const QString &workingDirectory = QString())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(QStringLiteral(BREVIO_COMMAND), arguments);
    process.waitForFinished(300000);
    CommandResult result;
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.outBytes = process.readAllStandardOutput();
    result.errBytes = process.readAllStandardError();
    result.out = QString::fromUtf8(result.outBytes);
    result.err = QString::fromUtf8(result.errBytes);
    return result;
}

#endif
