#ifndef BREVIO_SONGTABLEMODEL_H
#define BREVIO_SONGTABLEMODEL_H

#include "songrow.h"

#include <QAbstractTableModel>
#include <QVector>

// The songs of a folder as a table: one row per song file, one column per
// tag. Edits go to each row's edited record; the cell then shows what the
// song's format will store, marked when that differs from what was typed
// or when the song cannot hold it.
class SongTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { FileColumn, KindColumn, TitleColumn, AuthorColumn, ArtistColumn, GenreColumn, KeyColumn,
                  BpmColumn, LengthColumn, StateColumn, ColumnCount };
    enum Role {
        ChangedRole = Qt::UserRole + 1, // the cell (or, in the file column, the song) has unsaved edits
        AlteredRole,                    // the format stores the cell other than typed
        StateRole,                      // SongRow::State
        SortRole,
    };

    explicit SongTableModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    void clear();
    void append(const QVector<SongRow> &rows);
    const SongRow &row(int row) const { return m_rows.at(row); }
    int count() const { return int(m_rows.size()); }
    // Puts a row back as read again (after a save or an undo).
    void replace(int row, const SongRow &song);
    // Sets one field of many rows at once; rows that cannot take it are
    // skipped. Returns how many rows changed.
    int setField(const QVector<int> &rows, TagField::Field field, const QString &value);
    int changedCount() const;
    QVector<int> changedRows() const;
    int rowOfPath(const QString &path) const;

    // The tag field a column shows, or -1.
    static int fieldOf(int column);
    static int columnOf(TagField::Field field) { return TitleColumn + int(field); }

signals:
    void changedCountChanged(int count);

private:
    bool setFieldOf(int row, TagField::Field field, const QString &value);
    void rowChanged(int row);

    QVector<SongRow> m_rows;
    int m_changed = 0;
};

#endif
