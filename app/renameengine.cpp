#include "renameengine.h"

#include "container/pqxfile.h"
#include "renamejournal.h"

#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#if defined(Q_OS_UNIX)
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#if defined(Q_OS_LINUX)
#include <linux/fs.h>
#endif
#endif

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

// The extension as the file has it, dot included: ".pq3", ".PQ4". A name
// that is all extension (".pq3") keeps it whole.
QString extensionOf(const QString &fileName)
{
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 ? fileName.mid(dot) : QString();
}

// File systems of USB sticks and Windows disks, which refuse some characters
// in names.
bool refusesSomeCharacters(const QByteArray &type)
{
    static const QByteArray plain[] = {"vfat", "msdos", "umsdos", "fat", "exfat", "ntfs", "ntfs3", "fuseblk"};
    for (const QByteArray &name : plain) {
        if (type == name)
            return true;
    }
    return type.startsWith("fuse.") && (type.contains("fat") || type.contains("ntfs"));
}

// ---------------------------------------------------------------------------
// File names as bytes. Names that are not valid UTF-8 (written by other
// systems) cannot go through QFile, which would lose their bytes: every
// operation here works on the bytes, and each byte that is not part of valid
// UTF-8 travels in the QString as a lone surrogate U+DC80..U+DCFF.

// Absolute by string alone: Qt makes a relative path absolute through the
// system's encoding, which drops the bytes that are not UTF-8.
QString absoluteName(const QString &path)
{
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path);
}

// Whether Qt's file classes reach path with its bytes intact.
bool qtKeepsName(const QString &path)
{
    return QFile::encodeName(path) == encodeName(path);
}

#if defined(Q_OS_UNIX)
// Every entry of a folder but . and .., with whether it is a regular file
// (a link followed).
bool readFolder(const QString &path, QStringList *names, QVector<bool> *regular)
{
    const QByteArray folder = encodeName(path);
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return false;
    while (const dirent *entry = ::readdir(dir)) {
        const char *raw = entry->d_name;
        if (raw[0] == '.' && (raw[1] == '\0' || (raw[1] == '.' && raw[2] == '\0')))
            continue;
        names->append(decodeName(QByteArray(raw)));
        if (regular) {
            bool isFile = entry->d_type == DT_REG;
            if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
                struct stat info;
                const QByteArray full = folder + '/' + raw;
                isFile = ::stat(full.constData(), &info) == 0 && S_ISREG(info.st_mode);
            }
            regular->append(isFile);
        }
    }
    ::closedir(dir);
    return true;
}

bool entryExists(const QString &path)
{
    struct stat info;
    return ::lstat(encodeName(path).constData(), &info) == 0;
}

// The first bytes of a regular file; a FIFO or a device is refused without
// waiting on it.
bool readHead(const QString &path, int count, QByteArray *bytes, QString *error, PlannedFile *identity)
{
    // A file is known by its folder entry, which is what a rename moves: a
    // symlink by the link itself, its target read through it.
    const QByteArray name = encodeName(path);
    constexpr int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    int fd = ::open(name.constData(), flags | O_NOFOLLOW);
    const bool link = fd < 0 && errno == ELOOP;
    if (link)
        fd = ::open(name.constData(), flags);
    if (fd < 0) {
        *error = systemError(errno);
        return false;
    }
    const FileStamp target = FileStamp::of(fd);
    if (!target.regular) {
        ::close(fd);
        *error = QStringLiteral("non è un file regolare");
        return false;
    }
    identity->setIdentity(link ? entryStamp(path) : target);
    bytes->resize(count);
    int done = 0;
    while (done < count) {
        const ssize_t got = ::read(fd, bytes->data() + done, size_t(count - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *error = systemError(errno);
            ::close(fd);
            return false;
        }
        if (got == 0)
            break;
        done += int(got);
    }
    ::close(fd);
    bytes->truncate(done);
    return true;
}
#else
bool readFolder(const QString &path, QStringList *names, QVector<bool> *regular)
{
    const QDir dir(path);
    if (!dir.exists())
        return false;
    const auto entries = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                           QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
        names->append(entry.fileName());
        if (regular)
            regular->append(entry.isFile());
    }
    return true;
}

bool entryExists(const QString &path)
{
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

bool readHead(const QString &path, int count, QByteArray *bytes, QString *error, PlannedFile *identity)
{
    identity->size = QFileInfo(path).size();
    if (!QFileInfo(path).isFile()) {
        *error = QStringLiteral("non è un file regolare");
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        *error = file.errorString();
        return false;
    }
    *bytes = file.read(count);
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return false;
    }
    return true;
}
#endif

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

QString RenameEngine::fatSafeBaseName(const QString &base)
{
    QString safe = base;
    for (QChar &c : safe) {
        if (QStringView(u"\\:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    }
    while (!safe.isEmpty() && (safe.endsWith(QLatin1Char('.')) || safe.endsWith(QLatin1Char(' '))))
        safe.chop(1);
    return safe;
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
    m_numberedInPlace.clear();
    m_restrictedNames = false;
    m_caseBlind = false;
    m_takenFolded.clear();
    m_done = m_renamed = m_unchanged = 0;
    m_phase = Idle;
    m_simulate = false;
    m_planned.clear();
    m_plannedPaths.clear();
    m_operations.clear();
    m_applied = 0;
    m_journal = RenameJournal();
    m_journalled = false;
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
    list.clear();
    // Listed by bytes, so that names from other systems are not lost.
    QStringList names;
    QVector<bool> regular;
    readFolder(path, &names, &regular);
    // Absolute once, so that no file's path needs the working folder again.
    const QString prefix = absoluteName(path) + QLatin1Char('/');
    for (int i = 0; i < names.size(); ++i) {
        const QString &name = names.at(i);
        if (!regular.at(i) || name.startsWith(QLatin1Char('.')))
            continue;
        const QString extension = extensionOf(name).toLower();
        if (extension == QLatin1String(".pq3") || extension == QLatin1String(".pq4")
            || extension == QLatin1String(".pq5"))
            list.append(QFileInfo(prefix + name));
    }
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
    m_numberedInPlace.clear();
    // The folder is listed afresh for every run.
    m_listedFolder.clear();
    m_taken.clear();
    m_takenFolded.clear();
    list2.clear();
    m_planned.clear();
    m_plannedPaths.clear();
    m_operations.clear();
    m_numbers.clear();
    m_freedNumbers.clear();
    m_failedFiles.clear();
    m_applied = 0;
    m_stopRequested = false;
    m_journal = RenameJournal();
    m_journalled = false;
    m_currentFile = -1;
    // Every name is decided first, on paper; only then do files move. The
    // same folder gets the same plan, so that a dry run shows what a run
    // then does.
    m_random.seed(1);
    m_simulate = true;
    m_phase = Planning;
}

void RenameEngine::next()
{
    if (m_phase == Planning) {
        if (m_done < total() && !m_stopRequested) {
            if (folder)
                Original_FileName = list.at(m_done).absoluteFilePath();
            rename_file();
            ++m_done;
        }
        if (m_done >= total() || m_stopRequested)
            endPlanning();
        return;
    }
    if (m_phase == Applying) {
        if (m_applied < m_operations.size())
            applyOperation(m_applied++);
        if (m_applied >= m_operations.size())
            endApplying();
    }
}

void RenameEngine::finish()
{
    while (m_phase != Done && m_phase != Idle)
        next();
}

void RenameEngine::requestStop()
{
    m_stopRequested = true;
}

int RenameEngine::progressPercent() const
{
    if (m_phase == Planning)
        return total() > 0 ? int(qint64(m_done) * 50 / total()) : 0;
    if (m_phase == Applying)
        return 50 + (m_operations.isEmpty() ? 50 : int(qint64(m_applied) * 50 / m_operations.size()));
    return m_phase == Done ? 100 : 0;
}

void RenameEngine::endPlanning()
{
    sortClashList();
    if (!File_Names.isEmpty() || !m_numberedInPlace.isEmpty())
        set_final_file_name();
    m_simulate = false;
    m_currentFile = -1;

    // Each file's way: where it starts, where it passes, where it ends.
    for (const Move &move : std::as_const(m_operations)) {
        PlannedFile &file = m_planned[move.file];
        if (move.to != file.original && file.temporary.isEmpty() && move.from == file.original)
            file.temporary = move.to;
        file.final = move.to;
    }
    for (PlannedFile &file : m_planned) {
        if (file.temporary == file.final)
            file.temporary.clear();
    }

    m_phase = Applying;
    if (m_dryRun || m_operations.isEmpty()) {
        endApplying();
        return;
    }
    // The plan is on disk before the first file moves.
    m_journal.kind = RenameJournal::Rename;
    m_journal.folder = m_listedFolder;
    m_journal.files = m_planned;
    QString error;
    if (!m_journal.begin(&error)) {
        // Without a journal a crash could leave names nobody can explain:
        // nothing moves.
        for (int i = 0; i < m_planned.size(); ++i) {
            if (m_planned.at(i).moves())
                m_failures.append(Failure {m_plannedPaths.at(i),
                                           QStringLiteral("impossibile scrivere il diario della rinomina (%1)").arg(error)});
        }
        m_renamed = 0;
        m_operations.clear();
        endApplying();
        return;
    }
    m_journalled = true;
}

void RenameEngine::applyOperation(int index)
{
    Move move = m_operations.at(index);
    PlannedFile &file = m_planned[move.file];
    if (m_failedFiles.contains(move.file))
        return; // this file already failed
    const QString prefix = m_listedFolder + QLatin1Char('/');

    // A number that an earlier file of the same name could not take goes to
    // this one, so that numbers stay consecutive.
    const auto numbered = m_numbers.find(move.file);
    const bool toNumber = numbered != m_numbers.end() && move.to == file.final;
    if (toNumber) {
        QSet<int> &free = m_freedNumbers[numbered->base + QLatin1Char('\n') + numbered->extension];
        int lowest = numbered->number;
        for (int number : std::as_const(free))
            lowest = qMin(lowest, number);
        const QString lower = numbered->base + QStringLiteral(" (") + QString::number(lowest) + QLatin1Char(')')
            + numbered->extension;
        if (lowest < numbered->number && !entryExists(prefix + lower)) {
            free.remove(lowest);
            free.insert(numbered->number);
            numbered->number = lowest;
            move.to = lower;
            file.final = lower;
        }
    }

    const int code = renameNoReplace(prefix + move.from, prefix + move.to);
    if (code == 0)
        return;
    // The disk is not as planned (another program at work): this file keeps
    // or gets back its first name, and says why; its number is free again.
    file.reason = QStringLiteral("impossibile rinominare il file (%1)").arg(systemError(code));
    m_failedFiles.insert(move.file);
    if (numbered != m_numbers.end())
        m_freedNumbers[numbered->base + QLatin1Char('\n') + numbered->extension].insert(numbered->number);
    QString now = move.from;
    if (move.from != file.original && renameNoReplace(prefix + move.from, prefix + file.original) == 0)
        now = file.original;
    file.final = now;
    m_failures.append(Failure {prefix + now, file.reason});
    --m_renamed;
}

void RenameEngine::endApplying()
{
    m_phase = Done;
    if (m_dryRun) {
        // Nothing moved: the names stay as they were.
        return;
    }
    if (m_journalled) {
        QStringList failures;
        for (const Failure &failure : std::as_const(m_failures))
            failures.append(failure.path + QStringLiteral(": ") + failure.reason);
        QString error;
        m_journal.finish(m_renamed, failures, &error);
    }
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
    finish();
}

void RenameEngine::rename_file()
{
    const QFileInfo info(absoluteName(Original_FileName));
    const QString name = info.fileName();
    const QString absoluteFolder = info.absolutePath();
    // Names are compared within the folder's canonical path, however the file
    // was reached (a folder behind a symbolic link lists the same names).
    QString folderPath = m_listedFolder;
    if (absoluteFolder != m_listedFolderAlias || m_listedFolder.isEmpty()) {
        const QString canonical = qtKeepsName(absoluteFolder) ? QFileInfo(absoluteFolder).canonicalFilePath() : QString();
        folderPath = canonical.isEmpty() ? absoluteFolder : canonical;
        if (folderPath != m_listedFolder)
            listFolder(folderPath);
        m_listedFolderAlias = absoluteFolder;
    }
    file_info_string = folderPath;
    if (!folder)
        dir.setPath(folderPath);

    // One read of the header bytes, nothing more.
    QString readError;
    m_currentFile = int(m_planned.size());
    PlannedFile planned;
    planned.original = name;
    planned.final = name;
    const bool readable = readHead(folderPath + QLatin1Char('/') + name, HeaderBytesNeeded, &pqxHeader.headerData,
                                   &readError, &planned);
    m_planned.append(planned);
    m_plannedPaths.append(Original_FileName);
    if (!readable) {
        fail(Original_FileName, QStringLiteral("impossibile leggere il file (%1)").arg(readError));
        return;
    }
    if (!PqxFile::isContainer(pqxHeader.headerData)) {
        fail(Original_FileName, QStringLiteral("non è un file PQ3, PQ4 o PQ5"));
        return;
    }

    const QString extension = extensionOf(name);
    const int extensionBytes = int(encodeName(extension).size());
    if (extensionBytes > MaxFileNameBytes - kNumberRoomBytes - 1) {
        fail(Original_FileName, QStringLiteral("estensione troppo lunga: il nome resta invariato"));
        return;
    }
    QString base = newBaseName(m_layout, pqxHeader.title(), pqxHeader.author(), extensionBytes);
    if (m_restrictedNames)
        base = fatSafeBaseName(base);
    if (base.isEmpty()) {
        fail(Original_FileName, QStringLiteral("titolo assente nell'intestazione: il nome resta invariato"));
        return;
    }

    const QString target = base + extension;
    if (name == target) {
        ++m_unchanged;
        return;
    }
    // Numbered already: it keeps that name unless the plain one is free once
    // the others have moved, which is known only at the end of the run.
    if (isTaken(target) && isNumberedName(name, base, extension)) {
        m_numberedInPlace.append(Clash {folderPath, name, name, base, extension, m_currentFile});
        return;
    }

    if (!isTaken(target)) {
        QString error;
        int code = 0;
        if (renameWithin(folderPath, name, target, &error, &code)
            || (name.compare(target, Qt::CaseInsensitive) == 0 && renameCaseOnly(folderPath, name, target, &error))) {
            ++m_renamed;
            return;
        }
        // A file system that refuses some characters: the same rename with
        // them replaced, for this file and every later one of the folder.
        if (code == EINVAL && !m_restrictedNames && fatSafeBaseName(base) != base) {
            m_restrictedNames = true;
            rename_file();
            return;
        }
        if (name.compare(target, Qt::CaseInsensitive) == 0 || !existsIn(folderPath, target)) {
            fail(Original_FileName, QStringLiteral("impossibile rinominare il file (%1)").arg(error));
            return;
        }
        // The file system knows the name in another letter case: a clash too.
        take(target, true);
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
        random_number = int(m_random.bounded(quint32(kTemporaryNumbers)));
        const QString temporary = base + QStringLiteral("___") + QString::number(random_number) + extension;
        // The rename itself refuses a name taken on disk.
        if (isTaken(temporary))
            continue;
        int code = 0;
        if (!renameWithin(folderPath, name, temporary, &error, &code)) {
            if (existsIn(folderPath, temporary))
                continue;
            if (code == EINVAL && !m_restrictedNames && fatSafeBaseName(base) != base) {
                m_restrictedNames = true;
                increase_name = false;
                rename_file();
                return;
            }
            fail(Original_FileName, QStringLiteral("impossibile rinominare il file (%1)").arg(error));
            return;
        }
        const QString full = folderPath + QLatin1Char('/') + temporary;
        // Kept in order by the map; the list is refreshed from it, since
        // inserting into the middle of a long list on every clash would make
        // big runs slow.
        m_clashes.insert(full, Clash {folderPath, temporary, name, base, extension, m_currentFile});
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
        const QString step = target + QStringLiteral("___") + QString::number(int(m_random.bounded(quint32(kTemporaryNumbers))));
        if (isTaken(step) || existsIn(folderPath, step))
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
    // Numbered files first: each keeps its number while its plain name is
    // taken, so that a second run finds nothing to do.
    for (const Clash &clash : std::as_const(m_numberedInPlace)) {
        m_currentFile = clash.file;
        const QString plain = clash.base + clash.extension;
        QString error;
        if (!isTaken(plain) && renameWithin(clash.folderPath, clash.originalName, plain, &error))
            ++m_renamed;
        else
            ++m_unchanged;
    }
    m_numberedInPlace.clear();

    for (int i = 0; i < File_Names.size(); ++i) {
        const auto found = m_clashes.constFind(File_Names.at(i));
        if (found == m_clashes.cend())
            continue;
        const Clash clash = found.value();
        m_currentFile = clash.file;
        left_side = clash.folderPath + QLatin1Char('/') + clash.base;
        right_side = clash.extension;

        // The plain name, when the file that held it has moved on.
        QString error;
        const QString plain = clash.base + clash.extension;
        if (!isTaken(plain) && renameWithin(clash.folderPath, clash.temporaryName, plain, &error)) {
            File_Names[i] = clash.folderPath + QLatin1Char('/') + plain;
            ++m_renamed;
            continue;
        }

        // Numbers are handed out in ascending order per name, so the search
        // for a free one goes on where the last one for this name ended.
        const QString key = left_side + right_side;
        counter = m_nextNumber.value(key, 1);
        int nextNumber = counter;
        for (;;) {
            const QString candidate = clash.base + QStringLiteral(" (") + QString::number(counter)
                + QLatin1Char(')') + clash.extension;
            if (isTaken(candidate)) {
                ++counter;
                continue;
            }
            if (renameWithin(clash.folderPath, clash.temporaryName, candidate, &error)) {
                if (m_simulate)
                    m_numbers.insert(clash.file, Numbered {clash.base, clash.extension, counter});
                File_Names[i] = clash.folderPath + QLatin1Char('/') + candidate;
                ++m_renamed;
                nextNumber = counter + 1;
                break;
            }
            if (existsIn(clash.folderPath, candidate)) {
                take(candidate, true);
                ++counter;
                continue;
            }
            // No final name: the file goes back to the name it had, and the
            // number stays free for the next file.
            nextNumber = counter;
            const QString reason = QStringLiteral("impossibile rinominare il file (%1)").arg(error);
            if (renameWithin(clash.folderPath, clash.temporaryName, clash.originalName, nullptr))
                fail(clash.folderPath + QLatin1Char('/') + clash.originalName, reason);
            else
                fail(File_Names.at(i), reason);
            break;
        }
        m_nextNumber.insert(key, nextNumber);
        counter = 1;
    }
}

void RenameEngine::listFolder(const QString &folderPath)
{
    // Every entry blocks its name, hidden or not, file or not.
    list2.clear();
    readFolder(folderPath, &list2, nullptr);
    m_taken = QSet<QString>(list2.cbegin(), list2.cend());
    m_listedFolder = folderPath;
    const QByteArray type = QStorageInfo(folderPath).fileSystemType();
    m_restrictedNames = refusesSomeCharacters(type);
    // FAT and exFAT take a name in other letters for the same name.
    m_caseBlind = m_restrictedNames && !type.contains("ntfs");
    m_takenFolded.clear();
    if (m_caseBlind) {
        for (const QString &name : std::as_const(list2))
            m_takenFolded.insert(name.toCaseFolded());
    }
}

bool RenameEngine::renameWithin(const QString &folderPath, const QString &from, const QString &to, QString *error,
                                int *code)
{
    int result = 0;
    if (m_simulate) {
        // Planning: the folder's names stand in for the disk, and the move
        // joins the plan.
        result = isTaken(to) ? EEXIST : 0;
        if (result == 0)
            m_operations.append(Move {m_currentFile, from, to});
    } else {
        const QString prefix = folderPath + QLatin1Char('/');
        result = renameNoReplace(prefix + from, prefix + to);
    }
    if (code)
        *code = result;
    if (result != 0) {
        if (error)
            *error = systemError(result);
        return false;
    }
    if (folderPath == m_listedFolder) {
        take(from, false);
        take(to, true);
    }
    return true;
}

bool RenameEngine::existsIn(const QString &folderPath, const QString &name) const
{
    if (m_simulate && folderPath == m_listedFolder)
        return isTaken(name);
    return entryExists(folderPath + QLatin1Char('/') + name);
}

bool RenameEngine::isTaken(const QString &name) const
{
    return m_taken.contains(name) || (m_caseBlind && m_takenFolded.contains(name.toCaseFolded()));
}

void RenameEngine::take(const QString &name, bool taken)
{
    if (taken) {
        m_taken.insert(name);
        if (m_caseBlind)
            m_takenFolded.insert(name.toCaseFolded());
    } else {
        m_taken.remove(name);
        if (m_caseBlind)
            m_takenFolded.remove(name.toCaseFolded());
    }
}

void RenameEngine::fail(const QString &path, const QString &reason)
{
    m_failures.append(Failure {path, reason});
    if (m_currentFile >= 0 && m_currentFile < m_planned.size())
        m_planned[m_currentFile].reason = reason;
}
