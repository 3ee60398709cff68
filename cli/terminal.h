#ifndef BREVIO_TERMINAL_H
#define BREVIO_TERMINAL_H

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

// A progress bar on stderr for runs that last more than a second, drawn
// only when stderr is a terminal.
class Progress
{
public:
    explicit Progress(int total);
    ~Progress();
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    void show(int done);
    // Whether it draws at all: stderr is a terminal.
    bool draws() const { return m_terminal; }

private:
    int m_total;
    bool m_terminal;
    bool m_drawn = false;
    QElapsedTimer m_clock;
    qint64 m_lastDraw = -1000;
};

// Runs work(i) for i in [0, count) on every core, calling progress now and
// then from this thread with how many are done (when it draws: otherwise
// this thread only waits for the workers).
void forEachInParallel(int count, const std::function<void(int)> &work, Progress *progress);

class QCommandLineParser;
class QJsonObject;

constexpr int kExitOk = 0;
constexpr int kExitSomeFailed = 1;
constexpr int kExitUsage = 2;

// The command being run ("rename", "show", ...), which names every problem.
void setCommandName(const QString &name);
QString commandName();

// Parses a command's arguments after adding -h/--help; false (and the exit
// status in *status: 0 after --help, 2 for a usage error) when the command
// should stop there. usage is what follows "brevio COMMAND [options]" in the
// usage line; positional arguments beyond maxPositional are a usage error
// (-1: any number).
bool parseCommandLine(QCommandLineParser &parser, const QStringList &arguments, const QString &usage,
                      int maxPositional, int *status);
// The help of a command as --help prints it.
QString helpText(QCommandLineParser &parser, const QString &usage);

// "1 file", "2 files": a count and its noun.
QString plural(qint64 count, const char *one, const char *many);

// A result, on standard output, as it stands: callers pass file texts
// through Names::shown() first.
void printOut(const QString &text);
// The same for text already in UTF-8.
void printOut(const QByteArray &utf8);
// A problem with one file: "brevio COMMAND: PATH: REASON" on standard error.
void printProblem(const QString &path, const QString &reason);
// A problem of the whole command: "brevio COMMAND: TEXT" on standard error.
void printFailure(const QString &text);
// A usage error: printed with a pointer to the command's help; returns 2.
int usageError(const QString &text);

// path under key, and, when the path is not UTF-8, its bytes in base64
// under key + "_bytes": JSON cannot hold them otherwise.
void insertPath(QJsonObject &object, const QString &key, const QString &path);

// The extensions of a --companions list ("cdg,lrc", or "none"), without
// dots; false when one is empty, holds a slash or is a song's own kind.
bool companionExtensions(const QString &list, QStringList *extensions);

// A path from the engine (absolute) as the user gave it: under given,
// whose absolute form is givenAbsolute, the path keeps given's spelling.
QString asGiven(const QString &given, const QString &givenAbsolute, const QString &path);

#endif
