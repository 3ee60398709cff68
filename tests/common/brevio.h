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
};

inline CommandResult runBrevio(const QStringList &arguments,
                               const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(BREVIO_COMMAND), arguments);
    process.waitForFinished(300000);
    CommandResult result;
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

#endif
