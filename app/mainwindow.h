#ifndef BREVIO_MAINWINDOW_H
#define BREVIO_MAINWINDOW_H

#include "renameengine.h"

#include <QIcon>
#include <QMainWindow>
#include <QPoint>

#include <memory>

namespace Ui {
class MainWindow;
}

// The one window of Brevio Rename: choose a song file or a folder, pick a
// name layout, run the rename and look at the result.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // The run state, shared by the window and the engine.
    const RenameEngine &runState() const { return run; }

    // Chooses a folder or a song file as the two choose buttons do: what a
    // file manager or the command line hands over, or what is dropped.
    void openPath(const QString &path);

    // The application's icon, at every size it is drawn in.
    static QIcon appIcon();

    // Asks, for each rename run that was interrupted (a crash, a power cut),
    // whether to complete it or to restore the original names, and does it.
    void settleInterruptedRuns();

protected:
    // Dragging the background moves the window, which has no frame.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private slots:
    void on_pushBtnQuit_clicked();
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();
    void on_pushButton_3_clicked();
    void on_pushButton_5_clicked();
    void on_pushButton_6_clicked();
    void on_pushButtonUndo_clicked();

private:
    void chooseFilePath(const QString &path);
    void chooseFolderPath(const QString &path);
    void set_graphic();
    void rename_file();
    void set_final_file_name();
    RenameEngine::Layout selectedLayout() const;
    void showProgress();
    void reportFailures();
    void reportUnsettled(const QString &summary, const QStringList &failures);
    void warn(const QString &text);

    std::unique_ptr<Ui::MainWindow> ui;
    RenameEngine run;
    bool m_running = false;
    bool m_quitRequested = false;
    bool m_dragging = false;
    QPoint m_dragOffset; // from the window's corner to the pointer
};

#endif
