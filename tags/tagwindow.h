#ifndef BREVIO_TAGWINDOW_H
#define BREVIO_TAGWINDOW_H

#include "songrow.h"

#include <QMainWindow>
#include <QStringList>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;
class SongFilterProxy;
class SongLoader;
class SongTableModel;

// The window of Brevio Tags: the songs of a folder in a table, their tags
// edited in place or many at once, saved together, and the last save undone.
class TagWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit TagWindow(QWidget *parent = nullptr);
    ~TagWindow() override;

    static QIcon appIcon();

    // Opens a folder (its subfolders too when the box is ticked) or one song.
    void openPath(const QString &path);
    QString shownPath() const { return m_path; }
    bool isLoading() const;

    SongTableModel *songModel() const { return m_model; }
    SongFilterProxy *proxy() const { return m_proxy; }
    QTableView *table() const { return m_table; }

    // Sets field to value on every selected song.
    int setFieldOnSelection(TagField::Field field, const QString &value);
    // Saves every changed song; false when some failed (see lastFailures()).
    bool save();
    // Gives the songs of the last save their tags back; false when some
    // could not be (see lastFailures()).
    bool undoLastSave();
    bool canUndoSave() const { return !m_undoId.isEmpty(); }
    // The songs the last save or undo left alone, as "name: reason".
    QStringList lastFailures() const { return m_failures; }

public slots:
    void chooseFolder();
    void reload();
    void cancelLoading();
    void setFieldDialog();
    void tagsFromFileNames();
    void renameFolder();

protected:
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void buildActions();
    void updateActions();
    void loadFinished(bool cancelled, const QStringList &unreadable);
    QVector<int> selectedRows() const;
    void showFailures(const QString &summary);
    void refreshRow(int row, bool keepEdits);
    bool askToKeepEdits();

    SongTableModel *m_model = nullptr;
    SongFilterProxy *m_proxy = nullptr;
    SongLoader *m_loader = nullptr;
    QTableView *m_table = nullptr;
    QLineEdit *m_filter = nullptr;
    QComboBox *m_kind = nullptr;
    QComboBox *m_state = nullptr;
    QCheckBox *m_subfolders = nullptr;
    QLabel *m_status = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_cancel = nullptr;

    QAction *m_openAction = nullptr;
    QAction *m_reloadAction = nullptr;
    QAction *m_saveAction = nullptr;
    QAction *m_undoSaveAction = nullptr;
    QAction *m_setFieldAction = nullptr;
    QAction *m_fromNamesAction = nullptr;
    QAction *m_renameAction = nullptr;
    QAction *m_cancelAction = nullptr;

    QString m_path;
    QString m_undoId;
    QStringList m_failures;
    bool m_saving = false;
};

#endif
