#ifndef BREVIO_PATTERNDIALOG_H
#define BREVIO_PATTERNDIALOG_H

#include <QDialog>
#include <QVector>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QTableWidget;
class SongTableModel;

// Tags from file names: a pattern, the fields it would give each song
// shown before anything changes, then applied as edits (saved later).
class PatternDialog : public QDialog
{
    Q_OBJECT

public:
    PatternDialog(SongTableModel *model, const QVector<int> &rows, QWidget *parent = nullptr);

    // The songs the pattern matches, as previewed.
    int matchCount() const { return m_matches; }

private:
    void preview();
    void apply();

    SongTableModel *m_model;
    QVector<int> m_rows;
    QComboBox *m_pattern = nullptr;
    QLabel *m_summary = nullptr;
    QTableWidget *m_preview = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
    int m_matches = 0;
};

#endif
