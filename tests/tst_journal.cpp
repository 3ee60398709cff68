// Runs as their journals and locks keep them: a journal that cannot be
// written, the states a run passes through, undo where you stand, pruning,
// one writer per folder, and folders deeper than the system's path limit.
#include "common/brevio.h"
#include "common/lockholder.h"
#include "common/songfiles.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QRegularExpression>
#include <QtTest>

#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Result = CommandResult;

QString g_state;

QProcessEnvironment environment(const QString &state = g_state)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_STATE_HOME"), state);
    return env;
}

Result brevio(const QStringList &arguments)
{
    return runBrevio(arguments, environment());
}

QString runsFolder()
{
    return g_state + QStringLiteral("/brevio/runs");
}

// name -> the name the song was first written under.
QMap<QString, QString> contents(const QString &path)
{
    QMap<QString, QString> result;
    for (const QString &name : QDir(path).entryList(QDir::Files | QDir::Hidden))
        result.insert(name, SongFiles::originOf(QDir(path).filePath(name)));
    return result;
}

// Six songs that all move, two of them into each other's names.
void writeFolder(const QString &path)
{
    QVERIFY(QDir().mkpath(path));
    const QDir dir(path);
    QVERIFY(SongFiles::writeSong(dir, QStringLiteral("Luna.pq3"), QStringLiteral("Sole"), QString()));
    QVERIFY(SongFiles::writeSong(dir, QStringLiteral("Sole.pq3"), QStringLiteral("Luna"), QString()));
    for (const char *name : {"a", "b", "c", "d"})
        QVERIFY(SongFiles::writeSong(dir, QLatin1String(name) + QStringLiteral(".pq3"),
                                     QStringLiteral("Titolo %1").arg(QLatin1String(name)), QString()));
}

Result rename(const QString &folder)
{
    return brevio({QStringLiteral("rename"), QStringLiteral("--layout"), QStringLiteral("title"), folder});
}

// The runs that touched folder, newest first.
QJsonArray runsOf(const QString &folder)
{
    return QJsonDocument::fromJson(brevio({QStringLiteral("runs"), QStringLiteral("--json"), folder}).out.toUtf8()).array();
}

QString newestId(const QString &folder)
{
    return runsOf(folder).at(0).toObject().value(QStringLiteral("id")).toString();
}

// Rewrites the head line of a run's journal.
bool editHead(const QString &id, const std::function<void(QJsonObject &)> &edit)
{
    QFile file(runsFolder() + QLatin1Char('/') + id + QStringLiteral(".journal"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = file.readAll();
    file.close();
    const int end = bytes.indexOf('\n');
    QJsonObject head = QJsonDocument::fromJson(bytes.left(end)).object();
    edit(head);
    bytes.replace(0, end, QJsonDocument(head).toJson(QJsonDocument::Compact));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Folders below root, one per part, as deep as the parts make them: made
// and filled relative to each other, as no path reaches them whole.
int openDeep(const QByteArray &root, const QList<QByteArray> &parts, bool make)
{
    int fd = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const QByteArray &part : parts) {
        if (fd < 0)
            return -1;
        if (make)
            ::mkdirat(fd, part.constData(), 0755);
        const int next = ::openat(fd, part.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    return fd;
}

QStringList namesAt(int folder)
{
    QStringList names;
    DIR *dir = ::fdopendir(::dup(folder));
    ::rewinddir(dir);
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.')
            names.append(QFile::decodeName(entry->d_name));
    }
    ::closedir(dir);
    names.sort();
    return names;
}

} // namespace

class TestJournal : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void noJournalNoMove_data();
    void noJournalNoMove();
    void statesAfterSettling_data();
    void statesAfterSettling();
    void undoWhatIsLeft();
    void undoWhereYouStand();
    void innerIdMustBeTheFileName();
    void pruning();
    void folderInUse();
    void runInProgressIsNeverInterrupted();
    void deeperThanThePathLimit();
    void namesNeverDriveTheTerminal();
};

void TestJournal::init()
{
    static QTemporaryDir state;
    QVERIFY(state.isValid());
    // Every test starts with no runs.
    g_state = state.filePath(QString::number(QDateTime::currentMSecsSinceEpoch()) + QTest::currentTestFunction()
                             + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
    QVERIFY(QDir().mkpath(g_state));
}

void TestJournal::noJournalNoMove_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("runs folder is a file") << "runs file";
    QTest::newRow("state folder under a file") << "state under file";
    QTest::newRow("no home and no state folder") << "no home";
    QTest::newRow("disk full at the journal") << "file size";
}

// Without its journal a run moves nothing, says so and fails.
void TestJournal::noJournalNoMove()
{
    QFETCH(QString, how);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("songs"));
    writeFolder(folder);
    const auto before = contents(folder);

    QProcessEnvironment env = environment();
    QString program = QStringLiteral(BREVIO_COMMAND);
    QStringList arguments {QStringLiteral("rename"), QStringLiteral("--layout"), QStringLiteral("title"), folder};
    if (how == QLatin1String("runs file")) {
        QVERIFY(QDir().mkpath(g_state + QStringLiteral("/brevio")));
        QVERIFY(SongFiles::write(runsFolder(), "not a folder"));
    } else if (how == QLatin1String("state under file")) {
        QVERIFY(SongFiles::write(dir.filePath(QStringLiteral("plain")), "a file"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), dir.filePath(QStringLiteral("plain/state")));
    } else if (how == QLatin1String("no home")) {
        env.remove(QStringLiteral("XDG_STATE_HOME"));
        env.remove(QStringLiteral("HOME"));
    } else {
        if (QStandardPaths::findExecutable(QStringLiteral("prlimit")).isEmpty())
            QSKIP("needs prlimit");
        // The journal of six songs is larger than the limit; a refused write
        // must fail the write, not kill the program.
        arguments.prepend(program);
        arguments = QStringList {QStringLiteral("-c"), QStringLiteral("trap '' XFSZ; exec prlimit --fsize=300 \"$@\""),
                                 QStringLiteral("sh")} + arguments;
        program = QStringLiteral("/bin/sh");
    }
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    QVERIFY(process.waitForFinished(60000));
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    QVERIFY2(!out.contains(QStringLiteral(" -> ")), qPrintable(out));
    QVERIFY2(!err.isEmpty(), "the reason is told");
    QCOMPARE(contents(folder), before);
}

void TestJournal::statesAfterSettling_data()
{
    QTest::addColumn<QString>("settle");
    QTest::addColumn<QString>("state");
    QTest::newRow("finished") << "" << "finished";
    QTest::newRow("interrupted") << "lose mark" << "interrupted";
    QTest::newRow("completed") << "--complete" << "completed";
    QTest::newRow("restored") << "--restore" << "restored";
    QTest::newRow("undone") << "undo" << "undone";
}

// What `brevio runs` says of a run after each way it can end, with the
// moves the run made (or that settling found made).
void TestJournal::statesAfterSettling()
{
    QFETCH(QString, settle);
    QFETCH(QString, state);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("songs"));
    writeFolder(folder);
    const auto before = contents(folder);
    QCOMPARE(rename(folder).status, 0);
    const auto after = contents(folder);
    const QString id = newestId(folder);
    QVERIFY(!id.isEmpty());

    int moved = 6;
    if (settle == QLatin1String("undo")) {
        QCOMPARE(brevio({QStringLiteral("undo"), folder}).status, 0);
    } else if (!settle.isEmpty()) {
        // The mark of completion lost: the machine stopped at the run's end.
        QVERIFY(QFile::remove(runsFolder() + QLatin1Char('/') + id + QStringLiteral(".done")));
        if (settle.startsWith(QLatin1String("--"))) {
            const Result recovered = brevio({QStringLiteral("recover"), settle});
            QCOMPARE(recovered.status, 0);
            QVERIFY2(recovered.out.contains(id), qPrintable(recovered.out));
            // Nothing left to settle, and it says so.
            const Result again = brevio({QStringLiteral("recover"), settle});
            QCOMPARE(again.status, 0);
            QVERIFY2(again.out.contains(QStringLiteral("nothing to settle")), qPrintable(again.out));
        }
    }
    QCOMPARE(contents(folder), settle == QLatin1String("undo") || settle == QLatin1String("--restore") ? before : after);

    QJsonObject run;
    for (const QJsonValue &value : runsOf(folder)) {
        if (value.toObject().value(QStringLiteral("id")).toString() == id)
            run = value.toObject();
    }
    QCOMPARE(run.value(QStringLiteral("state")).toString(), state);
    QCOMPARE(run.value(QStringLiteral("planned")).toInt(), 6);
    if (state == QLatin1String("interrupted"))
        QVERIFY(!run.contains(QStringLiteral("moved")));
    else
        QCOMPARE(run.value(QStringLiteral("moved")).toInt(), moved);
    const Result text = brevio({QStringLiteral("runs"), folder});
    QVERIFY2(text.out.contains(id + QStringLiteral("  rename  ") + state), qPrintable(text.out));
}

// An undo that could not give every file back leaves the run partly undone;
// once the file is back, the rest is undone.
void TestJournal::undoWhatIsLeft()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("songs"));
    writeFolder(folder);
    const auto before = contents(folder);
    QCOMPARE(rename(folder).status, 0);
    const QString id = newestId(folder);

    // Taken away meanwhile, and a folder the undo can no longer find.
    const QString away = dir.filePath(QStringLiteral("Titolo a.pq3"));
    QVERIFY(QFile::rename(QDir(folder).filePath(QStringLiteral("Titolo a.pq3")), away));
    const Result partly = brevio({QStringLiteral("undo"), folder});
    QCOMPARE(partly.status, 1);
    QVERIFY2(partly.err.contains(QStringLiteral("Titolo a.pq3: not found under any of its names")), qPrintable(partly.err));
    QCOMPARE(runsOf(folder).at(1).toObject().value(QStringLiteral("state")).toString(), QStringLiteral("partly undone"));

    QVERIFY(QFile::rename(away, QDir(folder).filePath(QStringLiteral("Titolo a.pq3"))));
    const Result rest = brevio({QStringLiteral("undo"), folder});
    QCOMPARE(rest.status, 0);
    QCOMPARE(rest.out.count(QStringLiteral(" -> ")), 1);
    QCOMPARE(contents(folder), before);
    QJsonObject run;
    for (const QJsonValue &value : runsOf(folder)) {
        if (value.toObject().value(QStringLiteral("id")).toString() == id)
            run = value.toObject();
    }
    QCOMPARE(run.value(QStringLiteral("state")).toString(), QStringLiteral("undone"));
    const Result undoneAlready = brevio({QStringLiteral("undo"), folder});
    QCOMPARE(undoneAlready.status, 0);
    QVERIFY2(undoneAlready.out.startsWith(QStringLiteral("nothing to undo")), qPrintable(undoneAlready.out));

    // A folder moved away: the undo restores nothing and the run stays as it was.
    QCOMPARE(rename(folder).status, 0);
    const QString moved = dir.filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().rename(folder, moved));
    QVERIFY(QDir().mkpath(folder));
    const Result nothing = brevio({QStringLiteral("undo"), newestId(moved)});
    QCOMPARE(nothing.status, 1);
    QCOMPARE(runsOf(moved).at(0).toObject().value(QStringLiteral("state")).toString(), QStringLiteral("finished"));
}

// undo takes back the last run of the folder it is given, or of the folder
// it is started in; not the newest run anywhere.
void TestJournal::undoWhereYouStand()
{
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("first"));
    const QString second = dir.filePath(QStringLiteral("second"));
    writeFolder(first);
    writeFolder(second);
    const auto firstBefore = contents(first);
    const auto secondBefore = contents(second);
    QCOMPARE(rename(first).status, 0);
    QCOMPARE(rename(second).status, 0);
    const auto secondAfter = contents(second);

    // Through a song of the folder.
    QCOMPARE(brevio({QStringLiteral("undo"), QDir(first).filePath(QStringLiteral("Titolo b.pq3"))}).status, 0);
    QCOMPARE(contents(first), firstBefore);
    QCOMPARE(contents(second), secondAfter);

    QProcess process;
    process.setProcessEnvironment(environment());
    process.setWorkingDirectory(second);
    process.start(QStringLiteral(BREVIO_COMMAND), {QStringLiteral("undo")});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(contents(second), secondBefore);

    // A folder no run touched has nothing to undo.
    const QString untouched = dir.filePath(QStringLiteral("untouched"));
    QVERIFY(QDir().mkpath(untouched));
    const Result none = brevio({QStringLiteral("undo"), untouched});
    QCOMPARE(none.status, 0);
    QCOMPARE(none.out, QStringLiteral("nothing to undo: no rename run in %1\n").arg(untouched));
}

// A journal's id is its file name; one that claims another id is not read.
void TestJournal::innerIdMustBeTheFileName()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("songs"));
    writeFolder(folder);
    QCOMPARE(rename(folder).status, 0);
    const auto after = contents(folder);
    const QString id = newestId(folder);
    QVERIFY(editHead(id, [](QJsonObject &head) { head.insert(QStringLiteral("id"), QStringLiteral("../../x")); }));
    const Result undo = brevio({QStringLiteral("undo"), id});
    QVERIFY(undo.status != 0);
    QCOMPARE(contents(folder), after);
    QVERIFY(!QFileInfo::exists(g_state + QStringLiteral("/x.undone")));
    QVERIFY(!QFileInfo::exists(QFileInfo(g_state).path() + QStringLiteral("/x.undone")));
}

// Settled journals go after 30 days, at most 50 runs of a folder stay, and
// the journals of folders that are gone go; an interrupted run stays.
void TestJournal::pruning()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("songs"));
    const QString old = QDateTime::currentDateTimeUtc().addDays(-40).toString(Qt::ISODateWithMs);
    const auto age = [&](const QString &id) {
        return editHead(id, [&](QJsonObject &head) { head.insert(QStringLiteral("created"), old); });
    };
    writeFolder(folder);
    QCOMPARE(rename(folder).status, 0);
    const QString settledOld = newestId(folder);
    QVERIFY(age(settledOld));
    QCOMPARE(brevio({QStringLiteral("undo"), folder}).status, 0);
    QCOMPARE(rename(folder).status, 0);
    const QString interruptedOld = newestId(folder);
    QVERIFY(QFile::remove(runsFolder() + QLatin1Char('/') + interruptedOld + QStringLiteral(".done")));
    QVERIFY(age(interruptedOld));

    const QString gone = dir.filePath(QStringLiteral("gone"));
    writeFolder(gone);
    QCOMPARE(rename(gone).status, 0);
    const QString goneId = newestId(gone);
    QVERIFY(QDir(gone).removeRecursively());

    const Result pruned = brevio({QStringLiteral("runs"), QStringLiteral("--prune")});
    QCOMPARE(pruned.status, 0);
    QVERIFY2(pruned.out.contains(QRegularExpression(QStringLiteral("^\\d+ journals? deleted\n"))), qPrintable(pruned.out));
    const QStringList left = QDir(runsFolder()).entryList({QStringLiteral("*.journal")});
    QVERIFY(!left.contains(settledOld + QStringLiteral(".journal")));
    QVERIFY(!left.contains(goneId + QStringLiteral(".journal")));
    QVERIFY(left.contains(interruptedOld + QStringLiteral(".journal")));
    QVERIFY(QDir(runsFolder()).entryList({settledOld + QStringLiteral(".*")}).isEmpty());
    // Folder locks nobody holds go too; a held one stays.
    QVERIFY(QDir(runsFolder()).entryList({QStringLiteral("*-*.lock")}).isEmpty());
    {
        LockHolder holder;
        QVERIFY(holder.start(QStringLiteral(SAVESONG_HELPER), {QStringLiteral("hold"), folder}, environment()));
        QCOMPARE(brevio({QStringLiteral("runs"), QStringLiteral("--prune")}).status, 0);
        QCOMPARE(QDir(runsFolder()).entryList({QStringLiteral("*-*.lock")}).size(), 1);
        QCOMPARE(rename(folder).status, 1);
    }

    // Settled, the old run goes too; then at most 50 runs of a folder stay,
    // the newest.
    QCOMPARE(brevio({QStringLiteral("recover"), QStringLiteral("--complete")}).status, 0);
    const QString other = dir.filePath(QStringLiteral("other"));
    QVERIFY(QDir().mkpath(other));
    QStringList ids;
    for (int i = 0; i < 53; ++i) {
        QVERIFY(SongFiles::writeSong(QDir(other), QStringLiteral("s.pq3"), QStringLiteral("Titolo %1").arg(i), QString()));
        QCOMPARE(rename(other).status, 0);
        ids.append(newestId(other));
        QVERIFY(QFile::rename(QDir(other).filePath(QStringLiteral("Titolo %1.pq3").arg(i)),
                              QDir(other).filePath(QStringLiteral("s%1.pq3").arg(i))));
    }
    QCOMPARE(brevio({QStringLiteral("runs"), QStringLiteral("--prune")}).status, 0);
    QCOMPARE(runsOf(other).size(), 50);
    QCOMPARE(runsOf(other).at(49).toObject().value(QStringLiteral("id")).toString(), ids.at(3));
}

// One writer per folder: while another program of ours holds the folder,
// a run and a save wait, then say who holds it and touch nothing.
void TestJournal::folderInUse()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("songs"));
    writeFolder(folder);
    const QString real = QDir(folder).filePath(QStringLiteral("real.pq3"));
    QVERIFY(QFile::copy(QStringLiteral(TESTS_DATA_DIR "/songs/sample.pq3"), real));
    const QByteArray realBefore = SongFiles::read(real);
    const auto before = contents(folder);
    LockHolder holder;
    QVERIFY(holder.start(QStringLiteral(SAVESONG_HELPER), {QStringLiteral("hold"), folder}, environment()));

    const Result run = rename(folder);
    QCOMPARE(run.status, 1);
    QVERIFY2(run.err.contains(QStringLiteral("in use by")), qPrintable(run.err));
    QVERIFY(!run.out.contains(QStringLiteral(" -> ")));
    const Result set = brevio({QStringLiteral("set"), QStringLiteral("--title"), QStringLiteral("Nuovo"), real});
    QCOMPARE(set.status, 1);
    QVERIFY2(set.err.contains(QStringLiteral("in use by")), qPrintable(set.err));
    QCOMPARE(contents(folder), before);
    QCOMPARE(SongFiles::read(real), realBefore);

    // The kernel lets go of a killed holder's lock.
    holder.kill();
    QCOMPARE(rename(folder).status, 0);
}

// A run at work shows as running, and recover leaves it alone.
void TestJournal::runInProgressIsNeverInterrupted()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("songs"));
    QVERIFY(QDir().mkpath(folder));
    const int count = 6000;
    for (int i = 0; i < count; ++i)
        QVERIFY(SongFiles::writeSong(QDir(folder), QStringLiteral("s%1.pq3").arg(i), QStringLiteral("T%1").arg(count - 1 - i),
                                     QString()));
    const Result plan = brevio({QStringLiteral("rename"), QStringLiteral("--dry-run"), QStringLiteral("--layout"),
                                QStringLiteral("title"), folder});
    QCOMPARE(plan.status, 0);

    QProcess run;
    run.setProcessEnvironment(environment());
    run.start(QStringLiteral(BREVIO_COMMAND), {QStringLiteral("rename"), QStringLiteral("--layout"), QStringLiteral("title"), folder});
    QVERIFY(run.waitForStarted());
    while (QDir(runsFolder()).entryList({QStringLiteral("*.journal")}).isEmpty() && run.state() != QProcess::NotRunning)
        QThread::usleep(200);
    const Result listed = brevio({QStringLiteral("runs"), QStringLiteral("--json")});
    const Result recovered = brevio({QStringLiteral("recover"), QStringLiteral("--restore")});
    QVERIFY(run.waitForFinished(120000));
    QCOMPARE(run.exitCode(), 0);

    const QJsonArray runs = QJsonDocument::fromJson(listed.out.toUtf8()).array();
    QCOMPARE(runs.size(), 1);
    const QString state = runs.at(0).toObject().value(QStringLiteral("state")).toString();
    QVERIFY2(state == QLatin1String("running") || state == QLatin1String("finished"), qPrintable(state));
    QCOMPARE(recovered.status, 0);
    QVERIFY2(recovered.out.contains(QStringLiteral("nothing to settle")), qPrintable(recovered.out));
    // The run was left to do its work whole.
    // The same moves; the summary says "renamed" where the plan said "to rename".
    const QString performed = QString::fromUtf8(run.readAllStandardOutput());
    QCOMPARE(performed.section(QLatin1Char('\n'), 0, -3), plan.out.section(QLatin1Char('\n'), 0, -3));
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), count);
    QVERIFY(QDir(folder).entryList({QStringLiteral("*___*")}).isEmpty());
}

// Songs in folders whose path is longer than the system takes in one call
// are renamed, undone and checked like any other, or named with the reason.
void TestJournal::deeperThanThePathLimit()
{
    QTemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    QList<QByteArray> parts;
    for (int depth = 0; depth * 201 < PATH_MAX + 400; ++depth)
        parts.append(QByteArray(200, char('a' + depth % 26)));
    const int deep = openDeep(root, parts, true);
    QVERIFY(deep >= 0);
    const QByteArray song = SongFiles::header(QStringLiteral("Sole"), QStringLiteral("Rossi")) + "body:deep";
    for (const char *name : {"x.pq3", "y.pq3"}) {
        const int fd = ::openat(deep, name, O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, song.constData(), size_t(song.size())), ssize_t(song.size()));
        ::close(fd);
    }
    ::close(deep);

    const Result checked = brevio({QStringLiteral("check"), QStringLiteral("-r"), dir.path()});
    QCOMPARE(checked.status, 1);
    QVERIFY2(checked.err.count(QStringLiteral("longer than the system's limit")) == 2, qPrintable(checked.out + checked.err));

    QCOMPARE(brevio({QStringLiteral("rename"), QStringLiteral("-r"), dir.path()}).status, 0);
    int folder = openDeep(root, parts, false);
    QCOMPARE(namesAt(folder), (QStringList {"Rossi - Sole (1).pq3", "Rossi - Sole.pq3"}));
    ::close(folder);

    QCOMPARE(brevio({QStringLiteral("undo"), dir.path()}).status, 0);
    folder = openDeep(root, parts, false);
    QCOMPARE(namesAt(folder), (QStringList {"x.pq3", "y.pq3"}));
    ::close(folder);
}

// Names from disk and titles reach the terminal as escapes: no control
// character, no direction override, no byte that is not UTF-8.
void TestJournal::namesNeverDriveTheTerminal()
{
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    const QByteArray song = SongFiles::header(QString::fromUtf8("\u202Egnp.exe"), QStringLiteral("Rossi"));
    for (const QByteArray &name : {QByteArray("a\x1b]0;pwned\x07.pq3"), QByteArray("caf\xe9.pq3"), QByteArray("c\xc2\x9b" "2J.pq3")}) {
        const QByteArray path = folder + '/' + name;
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, song.constData(), size_t(song.size())), ssize_t(song.size()));
        ::close(fd);
    }
    for (const QStringList &command : {QStringList {QStringLiteral("rename"), QStringLiteral("--dry-run"), dir.path()},
                                       QStringList {QStringLiteral("rename"), dir.path()},
                                       QStringList {QStringLiteral("undo"), dir.path()}}) {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(QStringLiteral(BREVIO_COMMAND), command);
        QVERIFY(process.waitForFinished(60000));
        const QByteArray said = process.readAllStandardOutput() + process.readAllStandardError();
        QVERIFY2(process.exitCode() == 0, said.constData());
        for (const QByteArray &unsafe : {QByteArray("\x1b"), QByteArray("\x07"), QByteArray("\xc2\x9b"),
                                         QByteArray("\xe2\x80\xae"), QByteArray("\xe9")})
            QVERIFY2(!said.contains(unsafe), said.toHex().constData());
        QVERIFY2(said.contains("a\\e]0;pwned\\a.pq3"), said.constData());
        QVERIFY2(said.contains("caf\\xe9.pq3"), said.constData());
        QVERIFY2(said.contains("c\\x9b2J.pq3"), said.constData());
        // The new names drop the direction override as they drop controls.
        QVERIFY2(said.contains("Rossi - _gnp.exe"), said.constData());
    }
}

QTEST_GUILESS_MAIN(TestJournal)
#include "tst_journal.moc"
