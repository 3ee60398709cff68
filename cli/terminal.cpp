#include "terminal.h"

#include <QCommandLineParser>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <unistd.h>

Progress::Progress(int total) : m_total(total), m_terminal(::isatty(STDERR_FILENO) == 1)
{
    m_clock.start();
}

Progress::~Progress()
{
    if (m_drawn) {
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
    }
}

void Progress::show(int done)
{
    const qint64 now = m_clock.elapsed();
    if (!m_terminal || m_total <= 0 || now < 1000 || now - m_lastDraw < 100)
        return;
    m_lastDraw = now;
    constexpr int kWidth = 40;
    const int filled = int(qint64(done) * kWidth / m_total);
    std::fprintf(stderr, "\r[%s%s] %d/%d", QByteArray(filled, '#').constData(),
                 QByteArray(kWidth - filled, '.').constData(), done, m_total);
    std::fflush(stderr);
    m_drawn = true;
}

void forEachInParallel(int count, const std::function<void(int)> &work, Progress *progress)
{
    std::atomic<int> next {0};
    std::atomic<int> done {0};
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
    while (done.load() < count) {
        if (progress)
            progress->show(done.load());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (std::thread &worker : workers)
        worker.join();
}

bool parseCommandLine(QCommandLineParser &parser, const QStringList &arguments, int *status)
{
    parser.addHelpOption();
    if (!parser.parse(arguments)) {
        printError(QStringLiteral("brevio: ") + parser.errorText());
        *status = 2;
        return false;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        printOut(parser.helpText().trimmed());
        *status = 0;
        return false;
    }
    return true;
}

QString shown(const QString &text)
{
    QString out;
    out.reserve(text.size());
    const auto escape = [&out](const char *format, uint value) {
        out += QString::asprintf(format, value);
    };
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const uint u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
        } else if (u >= 0xDC80 && u <= 0xDCFF) {
            escape("\\x%02X", u - 0xDC00); // a byte that is not UTF-8, as the name has it
        } else if (c.isSurrogate() || u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == 0x061C
                   || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069)) {
            escape("\\u{%X}", u);
        } else if (u == '\\') {
            out += QStringLiteral("\\\\");
        } else {
            out += c;
        }
    }
    return out;
}

void printOut(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
}

void printError(const QString &text)
{
    std::fflush(stdout);
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}
