#ifndef BREVIO_MAINWINDOW_H
#define BREVIO_MAINWINDOW_H

#include "renameengine.h"

#include <QMainWindow>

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

private slots:
    void on_pushBtnQuit_clicked();
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();
    void on_pushButton_3_clicked();
    void on_pushButton_5_clicked();
    void on_pushButton_6_clicked();

private:
    void set_graphic();
    void rename_file();
    void set_final_file_name();
    RenameEngine::Layout selectedLayout() const;
    void showProgress();
    void reportFailures();

    std::unique_ptr<Ui::MainWindow> ui;
    RenameEngine run;
    bool m_running = false;
    bool m_quitRequested = false;
};

#endif
