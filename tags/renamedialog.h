#ifndef BREVIO_RENAMEDIALOG_H
#define BREVIO_RENAMEDIALOG_H

#include "reason.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QRadioButton;
class QTableWidget;

// The rename of the shown folder as a run of the engine: the plan shown
// first (a dry run), then made, then taken back if asked.
class RenameDialog : public QDialog
{
    Q_OBJECT

public:
    RenameDialog(const QString &folder, bool recursive, QWidget *parent = nullptr);

    // Whether any song's name changed (the table must be read again).
    bool changedNames() const { return m_changed; }

    // The engine's reason in the window's language.
    static QString reasonText(Rename::Reason reason, int error);

private:
    void previewPlan();
    void perform();
    void undo();
    void run(bool dryRun);

    QString m_folder;
    bool m_recursive;
    QRadioButton *m_authorTitle = nullptr;
    QRadioButton *m_titleAuthor = nullptr;
    QRadioButton *m_titleOnly = nullptr;
    QTableWidget *m_plan = nullptr;
    QLabel *m_summary = nullptr;
    QPushButton *m_preview = nullptr;
    QPushButton *m_perform = nullptr;
    QPushButton *m_undo = nullptr;
    QString m_journal;
    bool m_changed = false;
};

#endif
