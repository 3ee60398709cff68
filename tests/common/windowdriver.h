#ifndef BREVIO_TESTS_WINDOWDRIVER_H
#define BREVIO_TESTS_WINDOWDRIVER_H

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>
#include <QTimer>

#include <functional>

// Drives the window's own dialogs from tests and benchmarks.
namespace WindowDriver {

// Runs a handler on the next modal window (a dialog or a message box) once
// it is up; the caller then triggers whatever opens it.
class ModalHandler : public QObject
{
public:
    explicit ModalHandler(std::function<void(QWidget *)> handler) : m_handler(std::move(handler))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            m_timer.stop();
            m_handled = true;
            m_handler(modal);
        });
        m_timer.start();
    }
    bool handled() const { return m_handled; }

private:
    std::function<void(QWidget *)> m_handler;
    QTimer m_timer;
    bool m_handled = false;
};

// Types the path into a file or folder dialog and accepts it; typing the whole
// path does not wait for the dialog to list the folder.
inline bool chooseInDialog(QWidget *modal, const QString &path)
{
    auto *dialog = qobject_cast<QFileDialog *>(modal);
    auto *edit = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
    if (!edit)
        return false;
    edit->setText(path);
    QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    return true;
}

// Answers the next dialog with path, then lets opener open it.
inline bool choose(const QString &path, const std::function<void()> &opener)
{
    bool chosen = false;
    ModalHandler handler([&](QWidget *modal) { chosen = chooseInDialog(modal, path); });
    opener();
    return handler.handled() && chosen;
}

// Drags urls onto window and drops them, as a file manager does; whether
// the window took them.
inline bool drop(QWidget *window, const QList<QUrl> &urls)
{
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent dropped(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &dropped);
    return dropped.isAccepted();
}

} // namespace WindowDriver

#endif
