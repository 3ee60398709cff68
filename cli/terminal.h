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

private:
    int m_total;
    bool m_terminal;
    bool m_drawn = false;
    QElapsedTimer m_clock;
    qint64 m_lastDraw = -1000;
};

// Runs work(i) for i in [0, count) on every core, calling progress now and
// then from this thread with how many are done.
void forEachInParallel(int count, const std::function<void(int)> &work, Progress *progress);

class QCommandLineParser;

// Parses a command's arguments after adding --help; false (and the exit
// status in *status: 0 after --help, 2 for a usage error) when the command
// should stop there.
bool parseCommandLine(QCommandLineParser &parser, const QStringList &arguments, int *status);

// text as a terminal may show it: control characters, direction overrides
// and bytes that are not UTF-8 written out as escapes, so that a name or a
// title can never drive the terminal or pass for another.
QString shown(const QString &text);

void printOut(const QString &text);
void printError(const QString &text);

#endif
