#ifndef BREVIO_TESTS_LOGCAPTURE_H
#define BREVIO_TESTS_LOGCAPTURE_H

#include <QLoggingCategory>
#include <QStringList>
#include <QtGlobal>

// Switches our debug lines on and collects them while alive, so tests can
// compare lines exactly. Captures nest: the innermost one collects.
class LogCapture
{
public:
    LogCapture() : m_previous(qInstallMessageHandler(&LogCapture::handler)), m_outer(s_active)
    {
        s_active = this;
        if (!m_outer)
            QLoggingCategory::setFilterRules(QStringLiteral("brevio.*.debug=true"));
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_active = m_outer;
        if (!m_outer)
            QLoggingCategory::setFilterRules(QString());
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    const QStringList &lines() const { return m_lines; }
    void clear() { m_lines.clear(); }

private:
    static void handler(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        if (s_active)
            s_active->m_lines.append(message);
    }

    QtMessageHandler m_previous;
    LogCapture *m_outer;
    QStringList m_lines;
    static inline LogCapture *s_active = nullptr;
};

#endif
