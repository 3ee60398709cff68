#ifndef BREVIO_TESTS_LOCKHOLDER_H
#define BREVIO_TESTS_LOCKHOLDER_H

#include "song/folderlock.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

// Another program that takes the lock of a folder and keeps it until its
// input ends or it is killed. The program says "held" once it has the lock.
class LockHolder
{
public:
    ~LockHolder() { kill(); }

    bool start(const QString &program, const QStringList &arguments,
               const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        m_process.setProcessEnvironment(environment);
        m_process.start(program, arguments);
        if (!m_process.waitForStarted())
            return false;
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(30000))
                return false;
        }
        return m_process.readLine().trimmed() == "held";
    }
    qint64 pid() const { return m_process.processId(); }
    QString errors() { return QString::fromLocal8Bit(m_process.readAllStandardError()); }

    // Lets go of the lock and ends.
    bool release()
    {
        m_process.closeWriteChannel();
        return m_process.waitForFinished(30000) && m_process.exitCode() == 0;
    }
    // Ends without a chance to let go: only the kernel drops the lock.
    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished(30000);
    }

private:
    QProcess m_process;
};

// The lock file of the folder at path, as FolderLock names it.
inline QString lockFileOf(const QString &folder)
{
    struct stat info;
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0)
        return QString();
    return FolderLock::stateFolder() + QStringLiteral("/runs/%1-%2.lock").arg(quint64(info.st_dev)).arg(quint64(info.st_ino));
}

// Whether process pid has the file at path open, that is, has got as far
// as opening it.
inline bool hasOpen(qint64 pid, const QString &path)
{
    const QByteArray wanted = QFile::encodeName(QFileInfo(path).canonicalFilePath());
    if (wanted.isEmpty())
        return false;
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString &entry : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[4096];
        const ssize_t size = ::readlink(QFile::encodeName(fds + QLatin1Char('/') + entry).constData(), target, sizeof target);
        if (size > 0 && QByteArray(target, int(size)) == wanted)
            return true;
    }
    return false;
}

#endif
