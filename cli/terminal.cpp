/*
 * Terminal helpers shared by the commands: a throttled progress bar on stderr, a parallel loop
 * that drives it from the calling thread, argument parsing with the command's own help and usage
 * errors, and printing of results to stdout and problems to stderr. Every problem and usage error
 * is prefixed from one file-level command name, so setCommandName should run before them. Error
 * lines flush stdout first, so results and problems keep their order when both reach one terminal.
 */
#include "terminal.h"

#include "renameengine.h"

#include "names.h"

#include <QCommandLineParser>
#include <QJsonObject>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <unistd.h>

// The clock starts here, so the one-second delay before the first draw counts from construction.
Progress::Progress(int total) : m_total(total), m_terminal(::isatty(STDERR_FILENO) == 1)
{
    m_clock.start();
}

Progress::~Progress()
{
    // The line is erased only if a bar was drawn: "\r\033[K" returns to column 0 and clears to the
    // end of the line. Short runs and non-terminal stderr get no stray escape.
    if (m_drawn) {
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
    }
}

void Progress::show(int done)
{
    const qint64 now = m_clock.elapsed();
    // m_lastDraw starting at -1000 lets the first draw pass at 1000 ms; later draws are at least
    // 100 ms apart. m_total <= 0 also keeps the division below from dividing by zero.
    if (!m_terminal || m_total <= 0 || now < 1000 || now - m_lastDraw < 100)
        return;
    m_lastDraw = now;
    constexpr int kWidth = 40;
    // The qint64 product cannot overflow; for example, done 250 of total 1000 fills 10 of the 40
    // cells.
    const int filled = int(qint64(done) * kWidth / m_total);
    std::fprintf(stderr, "\r[%s%s] %d/%d", QByteArray(filled, '#').constData(),
                 QByteArray(kWidth - filled, '.').constData(), done, m_total);
    std::fflush(stderr);
    m_drawn = true;
}

void forEachInParallel(int count, const std::function<void(int)> &work, Progress *progress)
{
    // next++ hands each worker the next unclaimed index, so each index runs on exactly one thread
    // however fast the threads are.
    std::atomic<int> next {0};
    std::atomic<int> done {0};
    // The thread count is the ideal count clamped to [1, max(1, count)]: count 3 on 8 cores gives
    // 3 threads, and count 0 gives 1 thread that finds nothing to do.
    const int threads = qBound(1, QThread::idealThreadCount(), qMax(1, count));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (int i = next++; i < count; i = next++) {
                work(i);
                ++done;
            }
        });
    }
    // The calling thread polls every 20 ms only while the bar can draw; otherwise it goes straight
    // to joining the workers.
    while (progress && progress->draws() && done.load() < count) {
        if (progress)
            progress->show(done.load());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (std::thread &worker : workers)
        worker.join();
}

namespace {

QString g_command;

} // namespace

void setCommandName(const QString &name)
{
    g_command = name;
}

QString commandName()
{
    return g_command;
}

QString helpText(QCommandLineParser &parser, const QString &usage)
{
    // Qt's usage line names the program only; ours names the command too.
    QString text = parser.helpText();
    // Without a newline, the help becomes the usage line alone. Truncating at "\nArguments:" drops
    // that section and everything after it.
    const int firstLineEnd = int(text.indexOf(QLatin1Char('\n')));
    text = QStringLiteral("Usage: brevio %1 [options] %2").arg(g_command, usage)
        + (firstLineEnd < 0 ? QString() : text.mid(firstLineEnd));
    // The positional arguments section repeats what the usage line says.
    const int arguments = int(text.indexOf(QLatin1String("\nArguments:\n")));
    if (arguments >= 0)
        text.truncate(arguments);
    return text.trimmed();
}

bool parseCommandLine(QCommandLineParser &parser, const QStringList &arguments, const QString &usage,
                      int maxPositional, int *status)
{
    // Our own help option: Qt's would offer --help-all, which lists the
    // options of Qt itself and has no meaning for a command.
    parser.addOption(QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Show this help and exit.")));
    if (!parser.parse(arguments)) {
        // Named as typed: Qt names an option without its dashes, and splits
        // an unknown "-name" into letters.
        const QStringList unknown = parser.unknownOptionNames();
        QString typed;
        // The search starts at 1, past the program name, stops at "--" and looks only for Qt's
        // first unknown name. "--name=value" matches by the part before "="; a single-dash
        // argument also matches when its letters contain the name, since Qt splits "-abc" into
        // letters.
        for (int i = 1; i < arguments.size() && !unknown.isEmpty() && typed.isEmpty(); ++i) {
            const QString &argument = arguments.at(i);
            if (argument == QLatin1String("--"))
                break;
            if (argument.startsWith(QLatin1Char('-')) && argument.size() > 1
                && (argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1).section(QLatin1Char('='), 0, 0) == unknown.first()
                    || (!argument.startsWith(QLatin1String("--")) && argument.mid(1).contains(unknown.first()))))
                typed = argument;
        }
        QString text = parser.errorText();
        // A single-dash word longer than two characters, such as "-song.mp3", gets a hint to write
        // it as ./-song.mp3.
        if (!typed.isEmpty() && !typed.startsWith(QLatin1String("--")) && typed.size() > 2)
            text = QStringLiteral("unknown option '%1' (a file whose name begins with a dash is given as ./%1)").arg(typed);
        else if (!typed.isEmpty())
            text = QStringLiteral("unknown option '%1'").arg(typed);
        else if (!text.isEmpty())
            text[0] = text.at(0).toLower();
        *status = usageError(text);
        return false;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        printOut(helpText(parser, usage));
        *status = kExitOk;
        return false;
    }
    // With maxPositional 1 and arguments "a b c", the error names 'b', the first one past the
    // limit.
    if (maxPositional >= 0 && parser.positionalArguments().size() > maxPositional) {
        *status = usageError(QStringLiteral("unexpected argument '%1'")
                                 .arg(parser.positionalArguments().at(maxPositional)));
        return false;
    }
    return true;
}

QString plural(qint64 count, const char *one, const char *many)
{
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

void printOut(const QString &text)
{
    printOut(text.toUtf8());
}

void printOut(const QByteArray &utf8)
{
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stdout);
    std::fputc('\n', stdout);
}

namespace {

void printErrorLine(const QString &text)
{
    std::fflush(stdout);
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

QString prefix()
{
    return g_command.isEmpty() ? QStringLiteral("brevio: ") : QStringLiteral("brevio %1: ").arg(g_command);
}

} // namespace

void printProblem(const QString &path, const QString &reason)
{
    printErrorLine(prefix() + Names::shownName(path) + QStringLiteral(": ") + Names::shown(reason));
}

void printFailure(const QString &text)
{
    printErrorLine(prefix() + Names::shown(text));
}

bool companionExtensions(const QString &list, QStringList *extensions)
{
    extensions->clear();
    // "none" and an empty string both give an empty list. A leading dot is dropped, so ".lrc"
    // becomes "lrc". On false, the list keeps the extensions appended before the bad one.
    if (list == QLatin1String("none"))
        return true;
    for (const QString &extension : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString trimmed = extension.trimmed();
        const QString plain = trimmed.startsWith(QLatin1Char('.')) ? trimmed.mid(1) : trimmed;
        // A song's own kind cannot be its companion: the song would move twice.
        if (plain.isEmpty() || plain.contains(QLatin1Char('/'))
            || RenameEngine::kindOfName(QStringLiteral("x.") + plain))
            return false;
        extensions->append(plain);
    }
    return true;
}

int usageError(const QString &text)
{
    QString said = text;
    if (said.endsWith(QLatin1Char('.'))) // Qt's own messages end with one
        said.chop(1);
    printErrorLine(prefix() + Names::shown(said)
                   + (g_command.isEmpty() ? QStringLiteral("; see 'brevio --help'")
                                          : QStringLiteral("; see 'brevio %1 --help'").arg(g_command)));
    return kExitUsage;
}

void insertPath(QJsonObject &object, const QString &key, const QString &path)
{
    object.insert(key, path);
    // The _bytes key appears only for paths that are not UTF-8, so JSON readers can recover the
    // exact bytes.
    if (!Names::isUtf8(path))
        object.insert(key + QStringLiteral("_bytes"), QString::fromLatin1(Names::encode(path).toBase64()));
}

QString asGiven(const QString &given, const QString &givenAbsolute, const QString &path)
{
    // For example, given "music" with givenAbsolute "/srv/music" maps "/srv/music/a/b.mp3" to
    // "music/a/b.mp3". The given folder itself maps to given, or "." when given is empty.
    if (path == givenAbsolute)
        return given.isEmpty() ? QStringLiteral(".") : given;
    // The trailing slash stops "/srv/musicx" from counting as inside "/srv/music". Paths outside
    // the root stay absolute.
    const QString root = givenAbsolute.endsWith(QLatin1Char('/')) ? givenAbsolute : givenAbsolute + QLatin1Char('/');
    if (!path.startsWith(root))
        return path;
    const QString rest = path.mid(root.size());
    if (given.isEmpty())
        return rest;
    return given.endsWith(QLatin1Char('/')) ? given + rest : given + QLatin1Char('/') + rest;
}
