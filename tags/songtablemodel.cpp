/*
 * Presents SongRows as a Qt table model and takes edits from views. Cell text, sort keys,
 * tooltips, fonts and tints all come from comparing a row's loaded, edited and stored records and
 * its refusal. An edit goes through setFieldOf, which writes edited, recomputes stored and refusal
 * with previewStored, and repaints the row. m_changed counts the songs with any unsaved field;
 * clear, append, replace and setFieldOf keep it, each announcing the new total through
 * changedCountChanged.
 */
#include "songtablemodel.h"

#include "names.h"

#include <QBrush>
#include <QColor>
#include <QFont>

namespace {

QString lengthText(int seconds)
{
    // Minutes and zero-padded seconds: 125 gives "2:05", and 59 gives "0:59".
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

bool validBpm(const QString &text)
{
    bool ok = false;
    // Empty or non-numeric text fails toInt, so "" and "abc" are refused as well as "-5", while "
    // 120 " passes.
    const int value = text.trimmed().toInt(&ok);
    return ok && value >= 0;
}

} // namespace

SongTableModel::SongTableModel(QObject *parent) : QAbstractTableModel(parent) {}

int SongTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int SongTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

int SongTableModel::fieldOf(int column)
{
    // Tag columns run from Title to BPM in the same order as TagField, so the offset is the field:
    // BpmColumn (7) minus TitleColumn (2) gives 5, Bpm.
    return column >= TitleColumn && column <= BpmColumn ? column - TitleColumn : -1;
}

QVariant SongTableModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const SongRow &song = m_rows.at(index.row());
    const int column = index.column();
    const int field = fieldOf(column);
    const bool hasTags = song.editable();

    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case SortRole:
        switch (column) {
        case FileColumn:
            return role == Qt::DisplayRole ? Names::shown(song.name) : song.name;
        case KindColumn:
            return song.kind;
        case LengthColumn:
            // A sort key of -1 puts songs without tags before every song with a length of 0 or
            // more.
            if (!hasTags)
                return role == SortRole ? QVariant(-1) : QVariant();
            return role == SortRole ? QVariant(song.loaded.length) : QVariant(lengthText(song.loaded.length));
        case StateColumn:
            if (role == SortRole)
                return int(song.state);
            if (song.state == SongRow::Sound)
                return tr("sound");
            if (song.state == SongRow::Damaged)
                return tr("damaged: %1").arg(Names::shown(song.reason));
            return tr("unreadable: %1").arg(Names::shown(song.reason));
        default:
            break;
        }
        // Songs without tags sort before every song with them.
        if (field < 0 || !hasTags)
            return role == SortRole ? (field == TagField::Bpm ? QVariant(-1) : QVariant(QString())) : QVariant();
        // BPM sorts as a number, so 90 comes before 120; the other tags sort as text.
        if (field == TagField::Bpm && role == SortRole)
            return song.stored.userBpm;
        // Editing starts from what was typed; the cell shows what will be stored.
        if (role == Qt::EditRole)
            return TagField::value(song.edited, TagField::Field(field));
        if (role == Qt::DisplayRole)
            return Names::shown(TagField::value(song.stored, TagField::Field(field)));
        return TagField::value(song.stored, TagField::Field(field));
    case Qt::ToolTipRole:
        if (column == FileColumn)
            return Names::shown(song.path);
        if (column == StateColumn && !song.reason.isEmpty())
            return Names::shown(song.reason);
        // A refusal outranks an altered value, and both are shown only on fields the user changed.
        if (field >= 0 && hasTags && !song.refusal.isEmpty() && song.changed(TagField::Field(field)))
            return tr("Cannot be saved: %1").arg(Names::shown(song.refusal));
        if (field >= 0 && hasTags && song.altered(TagField::Field(field)))
            return tr("Typed \"%1\"; the song will store \"%2\"")
                .arg(Names::shown(TagField::value(song.edited, TagField::Field(field))),
                     Names::shown(TagField::value(song.stored, TagField::Field(field))));
        return QVariant();
    case ChangedRole:
        // The file column answers for the whole song, so a view can mark rows with any unsaved
        // field.
        if (column == FileColumn)
            return song.changed();
        return field >= 0 && song.changed(TagField::Field(field));
    case AlteredRole:
        // True only for a changed field whose typed value will not land as typed: either the song
        // refuses the edits or the format stores them differently.
        return field >= 0 && hasTags && song.changed(TagField::Field(field))
            && (!song.refusal.isEmpty() || song.altered(TagField::Field(field)));
    case StateRole:
        return int(song.state);
    case Qt::FontRole:
        if ((column == FileColumn && song.changed()) || (field >= 0 && song.changed(TagField::Field(field)))) {
            QFont font;
            font.setBold(true);
            return font;
        }
        return QVariant();
    case Qt::BackgroundRole:
        // Three tints, in order of precedence: the song refuses the edit, the format alters it, or
        // the edit is simply pending.
        if (field >= 0 && hasTags && song.changed(TagField::Field(field))) {
            if (!song.refusal.isEmpty())
                return QBrush(QColor(255, 205, 205));
            if (song.altered(TagField::Field(field)))
                return QBrush(QColor(255, 232, 170));
            return QBrush(QColor(214, 234, 255));
        }
        return QVariant();
    case Qt::ForegroundRole:
        if (column == StateColumn && song.state != SongRow::Sound)
            return QBrush(QColor(170, 0, 0));
        return QVariant();
    case Qt::TextAlignmentRole:
        if (column == BpmColumn || column == LengthColumn)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant();
    default:
        return QVariant();
    }
}

QVariant SongTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case FileColumn:
        return tr("File");
    case KindColumn:
        return tr("Kind");
    case TitleColumn:
        return tr("Title");
    case AuthorColumn:
        return tr("Author");
    case ArtistColumn:
        return tr("Artist");
    case GenreColumn:
        return tr("Genre");
    case KeyColumn:
        return tr("Key");
    case BpmColumn:
        return tr("BPM");
    case LengthColumn:
        return tr("Length");
    case StateColumn:
        return tr("State");
    }
    return QVariant();
}

Qt::ItemFlags SongTableModel::flags(const QModelIndex &index) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    // Only the tag cells of rows with readable tags can be edited; the other cells stay
    // selectable.
    if (fieldOf(index.column()) >= 0 && m_rows.at(index.row()).editable())
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool SongTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
    const int field = fieldOf(index.column());
    if (field < 0)
        return false;
    return setFieldOf(index.row(), TagField::Field(field), value.toString());
}

bool SongTableModel::setFieldOf(int row, TagField::Field field, const QString &value)
{
    SongRow &song = m_rows[row];
    // A BPM that validBpm rejects is refused here, before setValue could turn it into 0.
    if (!song.editable() || (field == TagField::Bpm && !validBpm(value)))
        return false;
    // Retyping the current value succeeds without recomputing or repainting.
    if (TagField::value(song.edited, field) == value)
        return true;
    // m_changed counts songs, not fields, so it moves only when a song crosses between no changes
    // and some; a second field edited in a song that is already changed leaves the count as it is.
    const bool wasChanged = song.changed();
    TagField::setValue(song.edited, field, value);
    // stored and refusal depend on all the fields together, so they are recomputed after every
    // edit.
    previewStored(song);
    const bool isChanged = song.changed();
    if (wasChanged != isChanged) {
        m_changed += isChanged ? 1 : -1;
        emit changedCountChanged(m_changed);
    }
    // The whole row is repainted, because the file column's font and every tag cell's tint may
    // depend on this one field.
    rowChanged(row);
    return true;
}

int SongTableModel::setField(const QVector<int> &rows, TagField::Field field, const QString &value)
{
    int done = 0;
    for (int row : rows) {
        // setFieldOf reports true for a value that is already there, so such rows are filtered out
        // first and done counts only rows that really changed. For three editable rows, one of
        // them already holding the value, the result is 2.
        if (row >= 0 && row < m_rows.size() && m_rows.at(row).editable()
            && TagField::value(m_rows.at(row).edited, field) != value && setFieldOf(row, field, value))
            ++done;
    }
    return done;
}

void SongTableModel::rowChanged(int row)
{
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

void SongTableModel::clear()
{
    beginResetModel();
    m_rows.clear();
    m_changed = 0;
    endResetModel();
    // The reset zeroes the count, so listeners are told 0 even when it already was 0.
    emit changedCountChanged(0);
}

void SongTableModel::append(const QVector<SongRow> &rows)
{
    // An empty batch would make an insert range whose last row comes before its first.
    if (rows.isEmpty())
        return;
    const int first = int(m_rows.size());
    beginInsertRows(QModelIndex(), first, first + int(rows.size()) - 1);
    m_rows += rows;
    endInsertRows();
    // Rows that arrive with pending edits are added to the count.
    int added = 0;
    for (const SongRow &song : rows)
        added += song.changed() ? 1 : 0;
    if (added) {
        m_changed += added;
        emit changedCountChanged(m_changed);
    }
}

void SongTableModel::replace(int row, const SongRow &song)
{
    // row must be within the table. The count moves only when the song's changed state flips, as
    // in setFieldOf.
    const bool was = m_rows.at(row).changed();
    m_rows[row] = song;
    if (was != song.changed()) {
        m_changed += song.changed() ? 1 : -1;
        emit changedCountChanged(m_changed);
    }
    rowChanged(row);
}

int SongTableModel::changedCount() const
{
    return m_changed;
}

QVector<int> SongTableModel::changedRows() const
{
    QVector<int> rows;
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).changed())
            rows.append(i);
    }
    return rows;
}

int SongTableModel::rowOfPath(const QString &path) const
{
    // A linear scan that returns the first row with exactly this path, or -1.
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).path == path)
            return i;
    }
    return -1;
}
