/*
 * Reads songs on a worker thread and hands the rows to the loader's own thread in batches. start
 * lists the path and emits listed with the count, then batch and progress as rows accumulate, and
 * at the end a last batch, progress and finished. Each handoff carries a generation number and a
 * shared cancel flag, so the results of a replaced or cancelled load are dropped. cancel and the
 * destructor stop the thread and wait for it.
 */
#include "songloader.h"
#include "tagslog.h"

#include "names.h"
#include "renameengine.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QThread>

namespace {

constexpr int kBatchRows = 250;
constexpr int kBatchMs = 100;

} // namespace

SongLoader::SongLoader(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<QVector<SongRow>>();
}

SongLoader::~SongLoader()
{
    stopThread();
}

QVector<SongLoader::Listed> SongLoader::list(const QString &folder, bool recursive, QStringList *unreadable)
{
    QVector<Listed> songs;
    QVector<Names::Unreadable> failed;
    const QString root = Names::absolutePath(folder);
    // unreadable must not be null, since failures are appended through it.
    const QStringList folders = recursive ? Names::walk(root, &failed) : QStringList {root};
    for (const Names::Unreadable &entry : std::as_const(failed))
        unreadable->append(Names::shownName(entry.path) + QStringLiteral(": ") + Names::systemError(entry.error));
    if (folders.isEmpty())
        return songs;
    const QString base = folders.first();
    for (const QString &path : folders) {
        Names::Folder dir;
        QVector<Names::Folder::Item> items;
        if (!dir.open(path) || !dir.list(&items)) {
            // In a recursive walk over several folders, a folder that cannot be opened is skipped
            // without a note here.
            if (!recursive || folders.size() == 1)
                unreadable->append(Names::shownName(path) + QStringLiteral(": ") + Names::systemError(dir.error()));
            continue;
        }
        // Names are shown relative to the first folder: with base "/m" and path "/m/a/b" the
        // prefix is "a/b/".
        const QString prefix = path == base ? QString() : path.mid(base.size() + 1) + QLatin1Char('/');
        for (const Names::Folder::Item &item : std::as_const(items)) {
            if (!item.isFolder && RenameEngine::kindOfName(item.name) != 0)
                songs.append({path + QLatin1Char('/') + item.name, prefix + item.name});
        }
    }
    return songs;
}

void SongLoader::stopThread()
{
    if (m_cancel)
        m_cancel->store(true);
    if (m_thread) {
        // Blocks until the worker returns; the cancel flag set above makes it stop before its next
        // song.
        m_thread->wait();
        m_thread.reset();
    }
    m_running = false;
}

void SongLoader::cancel()
{
    if (!m_running)
        return;
    stopThread();
    // Bumping the generation drops any handoff still queued; finished(true) is emitted here
    // because the stopped worker sends none.
    ++m_generation;
    emit finished(true, QStringList());
}

void SongLoader::start(const QString &path, bool recursive)
{
    stopThread();
    const quint64 generation = ++m_generation;
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    m_cancel = cancelled;
    m_running = true;
    QPointer<SongLoader> self(this);
    // Hands a result to the window's thread, unless the load it belongs to
    // was cancelled or replaced meanwhile.
    const auto deliver = [self, generation, cancelled](std::function<void(SongLoader *)> what) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, generation, cancelled, what] {
                // Checked on the loader's thread when the call runs, not when it was queued, so a
                // start or cancel in between drops it.
                if (self && self->m_generation == generation && !cancelled->load())
                    what(self.data());
            },
            Qt::QueuedConnection);
    };

    m_thread.reset(QThread::create([path, recursive, cancelled, deliver] {
        QStringList unreadable;
        QVector<Listed> songs;
        if (Names::isFolder(path)) {
            songs = list(path, recursive, &unreadable);
        } else {
            // A single file is taken as given, without the kind check that list applies.
            songs.append({Names::absolutePath(path), QFileInfo(path).fileName()});
        }
        const int total = int(songs.size());
        qCDebug(lcTags) << "loading" << total << "songs";
        deliver([total](SongLoader *loader) { emit loader->listed(total); });
        QVector<SongRow> rows;
        QElapsedTimer sinceBatch;
        sinceBatch.start();
        int done = 0;
        for (const Listed &song : std::as_const(songs)) {
            if (cancelled->load())
                return;
            rows.append(readSongRow(song.path, song.name));
            ++done;
            // A batch goes out every 250 rows, or sooner once 100 ms have passed since the last
            // one; the test runs after each read.
            if (rows.size() >= kBatchRows || sinceBatch.elapsed() >= kBatchMs) {
                deliver([rows, done, total](SongLoader *loader) {
                    emit loader->batch(rows);
                    emit loader->progress(done, total);
                });
                rows.clear();
                sinceBatch.restart();
            }
        }
        deliver([rows, done, total, unreadable](SongLoader *loader) {
            if (!rows.isEmpty())
                emit loader->batch(rows);
            emit loader->progress(done, total);
            loader->m_running = false;
            emit loader->finished(false, unreadable);
        });
    }));
    m_thread->start();
}
