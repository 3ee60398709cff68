/*
 * Stores a TagJournal as one compact JSON file per save in the runs folder, with a side file of
 * appended lines for the songs saved since the last write. write replaces the JSON file whole and
 * then drops the side file, and recordSaved appends one line to it per saved song. load reads the
 * JSON, then fills the after stamp of each entry still lacking one from those lines. ids and
 * latest find journals by listing the folder; each id starts with the UTC time of its first write.
 */
#include "tagjournal.h"

#include "journal.h"
#include "names.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <iterator>

namespace {

const char *const kSuffix = ".tagsave";
constexpr int kVersion = 1;

QString pathOf(const QString &id)
{
    return TagJournal::folder() + QLatin1Char('/') + id + QLatin1String(kSuffix);
}

// The songs saved so far, a line each: index, device, inode, size, time.
QString savedPathOf(const QString &id)
{
    return pathOf(id) + QStringLiteral(".saved");
}

bool validId(const QString &id)
{
    // Up to 64 characters, starting with a letter or digit and with no '/', so pathOf stays inside
    // folder() and "." or ".." are refused.
    static const QRegularExpression pattern(QStringLiteral("^[0-9A-Za-z][0-9A-Za-z.-]{0,63}$"));
    return pattern.match(id).hasMatch();
}

// Paths keep their bytes, also those that are not UTF-8.
QString pathField(const QString &path)
{
    // Bytes outside the unreserved set become %XX, with '/' kept as it is, so the JSON holds only
    // ASCII; pathFrom reverses this.
    return QString::fromLatin1(Names::encode(path).toPercentEncoding("/"));
}

QString pathFrom(const QJsonValue &value)
{
    return Names::decode(QByteArray::fromPercentEncoding(value.toString().toLatin1()));
}

QJsonObject stampObject(const FileStamp &stamp)
{
    // Kept as strings, because JSON numbers are doubles and would round 64-bit values above 2^53.
    return {{QStringLiteral("device"), QString::number(stamp.device)},
            {QStringLiteral("inode"), QString::number(stamp.inode)},
            {QStringLiteral("size"), QString::number(stamp.size)},
            {QStringLiteral("modified_ns"), QString::number(stamp.modifiedNs)}};
}

FileStamp stampFrom(const QJsonObject &object)
{
    FileStamp stamp;
    // No stamp object means the song was not saved, and the default stamp, which does not exist,
    // says so. A stamp that is present is taken as a regular file that existed.
    if (object.isEmpty())
        return stamp;
    stamp.exists = true;
    stamp.regular = true;
    stamp.device = object.value(QStringLiteral("device")).toString().toULongLong();
    stamp.inode = object.value(QStringLiteral("inode")).toString().toULongLong();
    stamp.size = object.value(QStringLiteral("size")).toString().toLongLong();
    stamp.modifiedNs = object.value(QStringLiteral("modified_ns")).toString().toLongLong();
    return stamp;
}

} // namespace

QString TagJournal::folder()
{
    return Rename::Journal::runsFolder();
}

QStringList TagJournal::ids()
{
    if (folder().isEmpty())
        return {};
    QStringList names = QDir(folder()).entryList({QLatin1String("*") + QLatin1String(kSuffix)}, QDir::Files, QDir::Name);
    QStringList result;
    for (QString &name : names) {
        // Drops the 8 characters of ".tagsave"; any remaining name that is not a valid id is
        // skipped.
        name.chop(int(qstrlen(kSuffix)));
        if (validId(name))
            result.append(name);
    }
    return result;
}

QString TagJournal::latest(const QString &scope)
{
    const QStringList all = ids();
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        TagJournal journal;
        QString error;
        // Journals that fail to load are passed over, so a damaged newer one does not hide an
        // older usable save.
        if (load(*it, &journal, &error) && !journal.undone && journal.scope == scope)
            return journal.id;
    }
    return QString();
}

bool TagJournal::load(const QString &id, TagJournal *journal, QString *error)
{
    // error must not be null; every failure sets it.
    if (!validId(id)) {
        *error = QStringLiteral("no such save");
        return false;
    }
    QFile file(pathOf(id));
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    const QJsonObject root = document.object();
    // A root that is not an object reads as empty, with version 0, and is refused like bad JSON.
    if (parseError.error != QJsonParseError::NoError || root.value(QStringLiteral("version")).toInt() != kVersion) {
        *error = QStringLiteral("damaged journal");
        return false;
    }
    journal->id = id;
    journal->scope = pathFrom(root.value(QStringLiteral("scope")));
    journal->created = QDateTime::fromString(root.value(QStringLiteral("created")).toString(), Qt::ISODateWithMs);
    journal->undone = root.value(QStringLiteral("undone")).toBool();
    journal->entries.clear();
    for (const QJsonValue &value : root.value(QStringLiteral("songs")).toArray()) {
        const QJsonObject object = value.toObject();
        Entry entry;
        entry.path = pathFrom(object.value(QStringLiteral("path")));
        for (const QJsonValue &field : object.value(QStringLiteral("before")).toArray())
            entry.before.append(field.toString());
        // One bad song fails the whole journal rather than loading only part of it.
        if (entry.path.isEmpty() || entry.before.size() != TagField::Count) {
            *error = QStringLiteral("damaged journal");
            return false;
        }
        entry.after = stampFrom(object.value(QStringLiteral("after")).toObject());
        entry.restored = object.value(QStringLiteral("restored")).toBool();
        journal->entries.push_back(entry);
    }
    // A save cut short: the songs it noted as saved. A line cut short or
    // damaged counts for nothing.
    QFile saved(savedPathOf(id));
    // A missing notes file is no error; the journal alone is then used.
    if (saved.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = saved.readAll().split('\n');
        for (const QByteArray &line : lines) {
            const QList<QByteArray> fields = line.split(' ');
            // The empty piece after the final newline, and any line cut short, splits into fewer
            // than five fields.
            if (fields.size() != 5)
                continue;
            bool ok[5] = {};
            const qulonglong index = fields.at(0).toULongLong(&ok[0]);
            FileStamp stamp;
            stamp.exists = stamp.regular = true;
            stamp.device = fields.at(1).toULongLong(&ok[1]);
            stamp.inode = fields.at(2).toULongLong(&ok[2]);
            stamp.size = fields.at(3).toLongLong(&ok[3]);
            stamp.modifiedNs = fields.at(4).toLongLong(&ok[4]);
            // Only entries the journal does not already mark as saved take a note. A stamp written
            // by write() therefore wins, and of several notes for one index the first one wins.
            if (std::all_of(std::begin(ok), std::end(ok), [](bool b) { return b; }) && index < journal->entries.size()
                && !journal->entries[index].after.exists)
                journal->entries[index].after = stamp;
        }
    }
    return true;
}

bool TagJournal::recordSaved(int index, const FileStamp &after)
{
    // Nothing is noted for a journal not yet written (no id), for an index outside entries, or for
    // a file that does not exist.
    if (id.isEmpty() || index < 0 || index >= int(entries.size()) || !after.exists)
        return false;
    QFile saved(savedPathOf(id));
    // For entry 3 the line reads like "3 10 20 512 99" (index, device, inode, size, time), the
    // layout that load() parses.
    const QByteArray line = QByteArray::number(index) + ' ' + QByteArray::number(after.device) + ' '
        + QByteArray::number(after.inode) + ' ' + QByteArray::number(after.size) + ' '
        + QByteArray::number(after.modifiedNs) + '\n';
    // One short write in append mode: a line lands whole or not at all.
    return saved.open(QIODevice::WriteOnly | QIODevice::Append) && saved.write(line) == line.size() && saved.flush();
}

bool TagJournal::write(QString *error)
{
    if (folder().isEmpty() || !QDir().mkpath(folder())) {
        *error = QStringLiteral("cannot make the folder %1").arg(Names::shownName(folder()));
        return false;
    }
    // The first write fixes created and the id, and later writes keep both; a name already taken
    // gets ".1", ".2" and so on.
    if (id.isEmpty()) {
        created = QDateTime::currentDateTimeUtc();
        const QString stem = created.toString(QStringLiteral("yyyyMMdd'T'HHmmss.zzz")) + QLatin1Char('-')
            + QString::number(QCoreApplication::applicationPid());
        id = stem;
        for (int n = 1; QFile::exists(pathOf(id)); ++n)
            id = stem + QLatin1Char('.') + QString::number(n);
    }
    QJsonArray songs;
    for (const Entry &entry : std::as_const(entries)) {
        QJsonObject object {{QStringLiteral("path"), pathField(entry.path)},
                            {QStringLiteral("before"), QJsonArray::fromStringList(entry.before)}};
        // An unsaved song gets no "after", which stampFrom reads back as a stamp that does not
        // exist.
        if (entry.after.exists)
            object.insert(QStringLiteral("after"), stampObject(entry.after));
        if (entry.restored)
            object.insert(QStringLiteral("restored"), true);
        songs.append(object);
    }
    const QJsonObject root {{QStringLiteral("version"), kVersion},
                            {QStringLiteral("kind"), QStringLiteral("tags")},
                            {QStringLiteral("scope"), pathField(scope)},
                            {QStringLiteral("created"), created.toString(Qt::ISODateWithMs)},
                            {QStringLiteral("undone"), undone},
                            {QStringLiteral("songs"), songs}};
    // QSaveFile flushes the file to disk before it takes the name.
    QSaveFile file(pathOf(id));
    // The notes are removed only after the commit succeeds. If the program stops between the two,
    // load() still applies the notes only to entries the journal leaves unsaved.
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(root).toJson(QJsonDocument::Compact)) < 0
        || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    // The journal holds what the notes said now.
    QFile::remove(savedPathOf(id));
    return true;
}

bool TagJournal::remove()
{
    if (id.isEmpty())
        return false;
    // The notes go first; the result reports only whether the journal itself was removed.
    QFile::remove(savedPathOf(id));
    return QFile::remove(pathOf(id));
}
