#ifndef BREVIO_TESTS_SONGFILES_H
#define BREVIO_TESTS_SONGFILES_H

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Small container files for rename tests: a header block with a title and
// an author, then a few body bytes that identify the file.
namespace SongFiles {

inline QByteArray header(const QString &title, const QString &author, const char *magic = "_PQ3")
{
    QByteArray data(512, '\0');
    data.replace(0, 4, QByteArray(magic, 4));
    data.replace(122, 32, title.toUtf8().left(32).leftJustified(32, '\0'));
    data.replace(186, 32, author.toUtf8().left(32).leftJustified(32, '\0'));
    return data;
}

inline bool write(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// The body carries the file's first name, so a test can tell files apart
// whatever they are called afterwards.
inline bool writeSong(const QDir &dir, const QString &name, const QString &title, const QString &author)
{
    return write(dir.filePath(name), header(title, author) + "body:" + name.toUtf8());
}

inline QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The first name a song file was written under, from its body.
inline QString originOf(const QString &path)
{
    const QByteArray data = read(path);
    const int at = data.indexOf("body:", 512);
    return at < 0 ? QString() : QString::fromUtf8(data.mid(at + 5));
}

#ifdef TESTS_DATA_DIR
// Copies the sample songs of every kind (data/songs) into dir; their names
// as copied.
inline QStringList copySamples(const QDir &dir)
{
    const QDir samples(QStringLiteral(TESTS_DATA_DIR "/songs"));
    QStringList names;
    for (const QString &name : samples.entryList(QDir::Files, QDir::Name)) {
        if (QFile::copy(samples.filePath(name), dir.filePath(name)))
            names.append(name);
    }
    return names;
}
#endif

// A new empty folder at each call, all under one temporary folder that
// goes with the object.
class FreshFolders
{
public:
    bool isValid() const { return m_root.isValid(); }
    QString next()
    {
        const QString path = m_root.filePath(QString::number(++m_made));
        QDir().mkpath(path);
        return path;
    }

private:
    QTemporaryDir m_root;
    int m_made = 0;
};

} // namespace SongFiles

#endif
