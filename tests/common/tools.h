#ifndef BREVIO_TESTS_TOOLS_H
#define BREVIO_TESTS_TOOLS_H

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Outside programs the tests check our files with: players, converters, a
// browser. scripts/deps.sh (group test) installs them.
namespace Tools {

struct Result
{
    int status = -1; // -1 when it did not exit normally
    QByteArray out;
    QByteArray err;
};

inline QString find(const char *name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

inline Result run(const QString &program, const QStringList &arguments, const QByteArray &input = QByteArray(),
                  int timeoutMs = 180000)
{
    QProcess process;
    process.start(program, arguments);
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(timeoutMs);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
    Result result;
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// Headless Chromium on a page, with a profile of its own; extra says what
// to do (--dump-dom, --screenshot=..., --print-to-pdf=...).
inline Result chromium(const QString &url, const QStringList &extra)
{
    QTemporaryDir profile;
    QStringList arguments {QStringLiteral("--headless"),
                           QStringLiteral("--no-sandbox"),
                           QStringLiteral("--disable-gpu"),
                           QStringLiteral("--disable-quic"),
                           QStringLiteral("--no-first-run"),
                           QStringLiteral("--disable-background-networking"),
                           QStringLiteral("--disable-component-update"),
                           QStringLiteral("--disable-sync"),
                           QStringLiteral("--user-data-dir=") + profile.path()};
    return run(find("chromium"), arguments + extra + QStringList {url});
}

// Python 3 running script with arguments.
inline Result python(const QString &script, const QStringList &arguments)
{
    return run(find("python3"), QStringList {QStringLiteral("-c"), script} + arguments);
}

} // namespace Tools

#endif
