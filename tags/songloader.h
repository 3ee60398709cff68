#ifndef BREVIO_SONGLOADER_H
#define BREVIO_SONGLOADER_H

#include "songrow.h"

#include <QObject>
#include <QStringList>

#include <atomic>
#include <memory>

class QThread;

// Reads the songs of a folder (or one song) on a thread of its own and
// hands them over in batches, so that the window stays answering; a
// cancelled load hands over nothing more.
class SongLoader : public QObject
{
    Q_OBJECT

public:
    explicit SongLoader(QObject *parent = nullptr);
    ~SongLoader() override;

    // Cancels any load under way and starts reading path.
    void start(const QString &path, bool recursive);
    void cancel();
    bool isRunning() const { return m_running; }

    // The song files of a folder, with their names relative to it.
    struct Listed
    {
        QString path;
        QString name;
    };
    static QVector<Listed> list(const QString &folder, bool recursive, QStringList *unreadable);

signals:
    void listed(int total);
    void batch(const QVector<SongRow> &rows);
    void progress(int done, int total);
    // unreadable: folders that could not be listed, with the reason.
    void finished(bool cancelled, const QStringList &unreadable);

private:
    void stopThread();

    std::unique_ptr<QThread> m_thread;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    quint64 m_generation = 0;
    bool m_running = false;
};

#endif
