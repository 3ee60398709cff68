#include "renameengine.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdlib>

namespace {

// Room kept in every name for " (n)" or "___n" with n up to 999999.
constexpr int kNumberRoomBytes = 9;
constexpr int kTemporaryNumbers = 1000000;
constexpr int kTemporaryAttempts = 1000;

int utf8Length(QChar c)
{
    const ushort u = c.unicode();
    if (u < 0x80)
        return 1;
    if (u < 0x800)
        return 2;
    return 3; // a surrogate pair is two units of 2 bytes each: 4 in all
}

bool isUnsafeInName(QChar c)
{
    const ushort u = c.unicode();
    return u == '/' || u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0);
}

QString cleaned(const QString &text)
{
    QString result = text;
    for (QChar &c : result) {
        if (isUnsafeInName(c))
            c = QLatin1Char('_');
    }
    return result;
}

// The extension as the file has it, dot included: ".pq3", ".PQ4".
QString extensionOf(const QString &fileName)
{
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? fileName.mid(dot) : QString();
}

// name is base + " (n)" + extension, with n a whole number from 1 up.
bool isNumberedName(const QString &name, const QString &base, const QString &extension)
{
    const int prefix = base.size() + 2;
    const int suffix = extension.size() + 1;
    if (name.size() <= prefix + suffix || !name.startsWith(base) || !name.endsWith(extension))
        return false;
    if (name.at(base.size()) != QLatin1Char(' ') || name.at(base.size() + 1) != QLatin1Char('(')
        || name.at(name.size() - suffix) != QLatin1Char(')'))
        return false;
    const QStringView digits = QStringView(name).mid(prefix, name.size() - prefix - suffix);
    if (digits.at(0) == QLatin1Char('0'))
        return false;
    return std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit() && c.unicode() < 0x80; });
}

} // namespace

QStringList RenameEngine::songNameFilters()
{
    return {QStringLiteral("*.pq3"), QStringLiteral("*.PQ3"), QStringLiteral("*.Pq3"),
            QStringLiteral("*.pq4"), QStringLiteral("*.PQ4"), QStringLiteral("*.Pq4"),
            QStringLiteral("*.pq5"), QStringLiteral("*.PQ5"), QStringLiteral("*.Pq5")};
}

QString RenameEngine::newBaseName(Layout layout, const QString &title, const QString &author,
                                  int extensionBytes)
{
    const QString separator = QStringLiteral(" - ");
    QString base;
    switch (layout) {
    case AuthorTitle:
        base = author + separator + title;
        break;
    case TitleAuthor:
        base = title + separator + author;
        break;
    case TitleOnly:
        base = title;
        break;
    }
    base = cleaned(base);
    // A name must never become hidden.
    if (base.startsWith(QLatin1Char('.')))
        base[0] = QLatin1Char('_');

    // Cut whole characters so that the name, numbered, still fits.
    const int room = MaxFileNameBytes - kNumberRoomBytes - extensionBytes;
    int bytes = 0;
    int keep = 0;
    while (keep < base.size()) {
        const bool pair = base.at(keep).isHighSurrogate() && keep + 1 < base.size()
            && base.at(keep + 1).isLowSurrogate();
        const int length = pair ? 4 : utf8Length(base.at(keep));
        if (bytes + length > room)
            break;
        bytes += length;
        keep += pair ? 2 : 1;
    }
    base.truncate(keep);
    return base;
}

void RenameEngine::reset()
{
    counter = 1;
    Original_FileName.clear();
    file_info_string.clear();
    left_side.clear();
    right_side.clear();
    increase_name = false;
    folder = true;
    list.clear();
    list2.clear();
    dir.setPath(QString());
    File_Names.clear();

    m_listedFolder.clear();
    m_taken.clear();
    m_clashes.clear();
    m_clashListSorted = true;
    m_nextNumber.clear();
    m_failures.clear();
    m_done = m_renamed = m_unchanged = 0;
}

void RenameEngine::chooseFile(const QString &path)
{
    Original_FileName = path;
    folder = false;
}

bool RenameEngine::chooseFolder(const QString &path)
{
    dir.setPath(path);
    dir.setNameFilters(songNameFilters());
    list = dir.entryInfoList(QDir::Files, QDir::Unsorted);
    if (list.isEmpty())
        return false;
    folder = true;
    return true;
}

bool RenameEngine::canStart() const
{
    return folder ? !list.isEmpty() : !Original_FileName.isEmpty();
}

int RenameEngine::total() const
{
    return folder ? int(list.size()) : 1;
}

void RenameEngine::beginRun(Layout layout)
{
    m_layout = layout;
    m_done = m_renamed = m_unchanged = 0;
    m_failures.clear();
    File_Names.clear();
    m_clashes.clear();
    m_clashListSorted = true;
    m_nextNumber.clear();
    // The folder is listed afresh for every run.
    m_listedFolder.clear();
    m_taken.clear();
    list2.clear();
}

void RenameEngine::next()
{
    if (atEnd())
        return;
    if (folder)
        Original_FileName = list.at(m_done).absoluteFilePath();
    rename_file();
    ++m_done;
    if (atEnd())
        sortClashList();
}

void RenameEngine::finish()
{
    sortClashList();
    if (!File_Names.isEmpty())
        set_final_file_name();
}

void RenameEngine::sortClashList()
{
    if (!m_clashListSorted) {
        File_Names = m_clashes.keys();
        m_clashListSorted = true;
    }
}

void RenameEngine::run(Layout layout)
{
    beginRun(layout);
    while (!atEnd())
        next();
    finish();
}

void RenameEngine::rename_file()
{
    const QFileInfo info(Original_FileName);
    const QString name = info.fileName();
    const QString absoluteFolder = info.absolutePath();
    // Names are compared within the folder's canonical path, however the file
    // was reached (a folder behind a symbolic link lists the same names).
    QString folderPath = m_listedFolder;
    if (absoluteFolder != m_listedFolderAlias || m_listedFolder.isEmpty()) {
        const QString canonical = QFileInfo(absoluteFolder).canonicalFilePath();
        folderPath = canonical.isEmpty() ? absoluteFolder : canonical;
        if (folderPath != m_listedFolder)
            listFolder(folderPath);
        m_listedFolderAlias = absoluteFolder;
    }
    file_info_string = folderPath;
    if (!folder)
        dir.setPath(folderPath);

    // Unbuffered: one read of the header bytes, nothing more.
    QFile file(Original_FileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        fail(Original_FileName, QStringLiteral("impossibile leggere il file (%1)").arg(file.errorString()));
        return;
    }
    pqxHeader.headerData = file.read(HeaderBytesNeeded);
    const bool readFailed = file.error() != QFileDevice::NoError;
    const QString readError = file.errorString();
    file.close();
    if (readFailed) {
        fail(Original_FileName, QStringLiteral("impossibile leggere il file (%1)").arg(readError));
        return;
    }

    const QString extension = extensionOf(name);
    const QString base = newBaseName(m_layout, pqxHeader.title(), pqxHeader.author(),
                                     int(extension.toUtf8().size()));
    if (base.isEmpty()) {
        fail(Original_FileName, QStringLiteral("titolo assente nell'intestazione: il nome resta invariato"));
        return;
    }

    const QString target = base + extension;
    // Already named as it should be, numbered or not: a second run changes nothing.
    if (name == target || (m_taken.contains(target) && isNumberedName(name, base, extension))) {
        ++m_unchanged;
        return;
    }

    if (!m_taken.contains(target)) {
        QString error;
        if (renameWithin(folderPath, name, target, &error)
            || (name.compare(target, Qt::CaseInsensitive) == 0 && renameCaseOnly(folderPath, name, target, &error))) {
            ++m_renamed;
            return;
        }
        if (name.compare(target, Qt::CaseInsensitive) == 0 || !existsIn(folderPath, target)) {
            fail(Original_FileName, QStringLiteral("impossibile rinominare il file (%1)").arg(error));
            return;
        }
        // The file system knows the name in another letter case: a clash too.
        m_taken.insert(target);
    }

    increase_name = true;
    moveToTemporary(folderPath, name, base, extension);
    increase_name = false;
}

void RenameEngine::moveToTemporary(const QString &folderPath, const QString &name, const QString &base,
                                   const QString &extension)
{
    QString error;
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        random_number = std::rand() % kTemporaryNumbers;
        const QString temporary = base + QStringLiteral("___") + QString::number(random_number) + extension;
        // The rename itself refuses a name taken on disk.
        if (m_taken.contains(temporary))
            continue;
        if (!renameWithin(folderPath, name, temporary, &error)) {
            if (existsIn(folderPath, temporary))
                continue;
            fail(Original_FileName, QStringLiteral("impossibile rinominare il file (%1)").arg(error));
            return;
        }
        const QString full = folderPath + QLatin1Char('/') + temporary;
        // Kept in order by the map; the list is refreshed from it, since
        // inserting into the middle of a long list on every clash would make
        // big runs slow.
        m_clashes.insert(full, Clash {folderPath, temporary, name, base, extension});
        File_Names.append(full);
        m_clashListSorted = false;
        return;
    }
    fail(Original_FileName, QStringLiteral("nessun nome temporaneo libero"));
}

// Some file systems that ignore letter case refuse a rename that changes only
// the case, taking the target for another file: go through a free name.
bool RenameEngine::renameCaseOnly(const QString &folderPath, const QString &name, const QString &target,
                                  QString *error)
{
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        const QString step = target + QStringLiteral("___") + QString::number(std::rand() % kTemporaryNumbers);
        if (m_taken.contains(step) || existsIn(folderPath, step))
            continue;
        if (!renameWithin(folderPath, name, step, error))
            return false;
        if (renameWithin(folderPath, step, target, error))
            return true;
        renameWithin(folderPath, step, name, nullptr);
        return false;
    }
    return false;
}

void RenameEngine::set_final_file_name()
{
    sortClashList();
    for (int i = 0; i < File_Names.size(); ++i) {
        const auto found = m_clashes.constFind(File_Names.at(i));
        if (found == m_clashes.cend())
            continue;
        const Clash clash = found.value();
        left_side = clash.folderPath + QLatin1Char('/') + clash.base;
        right_side = clash.extension;

        // Numbers are handed out in ascending order per name, so the search
        // for a free one goes on where the last one for this name ended.
        const QString key = left_side + right_side;
        counter = m_nextNumber.value(key, 1);
        for (;;) {
            const QString candidate = clash.base + QStringLiteral(" (") + QString::number(counter)
                + QLatin1Char(')') + clash.extension;
            if (m_taken.contains(candidate)) {
                ++counter;
                continue;
            }
            QString error;
            if (renameWithin(clash.folderPath, clash.temporaryName, candidate, &error)) {
                File_Names[i] = clash.folderPath + QLatin1Char('/') + candidate;
                ++m_renamed;
                break;
            }
            if (existsIn(clash.folderPath, candidate)) {
                m_taken.insert(candidate);
                ++counter;
                continue;
            }
            // No final name: the file goes back to the name it had.
            const QString reason = QStringLiteral("impossibile rinominare il file (%1)").arg(error);
            if (renameWithin(clash.folderPath, clash.temporaryName, clash.originalName, nullptr))
                fail(clash.folderPath + QLatin1Char('/') + clash.originalName, reason);
            else
                fail(File_Names.at(i), reason);
            break;
        }
        m_nextNumber.insert(key, counter + 1);
        counter = 1;
    }
}

void RenameEngine::listFolder(const QString &folderPath)
{
    // Every entry blocks its name, hidden or not, file or not.
    list2 = QDir(folderPath).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                       QDir::Unsorted);
    m_taken = QSet<QString>(list2.cbegin(), list2.cend());
    m_listedFolder = folderPath;
}

bool RenameEngine::renameWithin(const QString &folderPath, const QString &from, const QString &to, QString *error)
{
    const QString prefix = folderPath + QLatin1Char('/');
    QFile file(prefix + from);
    if (!file.rename(prefix + to)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (folderPath == m_listedFolder) {
        m_taken.remove(from);
        m_taken.insert(to);
    }
    return true;
}

bool RenameEngine::existsIn(const QString &folderPath, const QString &name) const
{
    return QFileInfo::exists(folderPath + QLatin1Char('/') + name);
}

void RenameEngine::fail(const QString &path, const QString &reason)
{
    m_failures.append(Failure {path, reason});
}
