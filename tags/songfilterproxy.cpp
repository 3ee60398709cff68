/*
 * Filters and sorts the song table. The sort reads SortRole, ignores case and follows the locale,
 * and each setter re-runs the filter only when its value actually changes.
 */
#include "songfilterproxy.h"
#include "songtablemodel.h"

SongFilterProxy::SongFilterProxy(QObject *parent) : QSortFilterProxyModel(parent)
{
    setSortRole(SongTableModel::SortRole);
    setSortCaseSensitivity(Qt::CaseInsensitive);
    setSortLocaleAware(true);
    setDynamicSortFilter(true);
}

void SongFilterProxy::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    invalidateFilter();
}

void SongFilterProxy::setKind(const QString &kind)
{
    if (kind == m_kind)
        return;
    m_kind = kind;
    invalidateFilter();
}

void SongFilterProxy::setState(int state)
{
    if (state == m_state)
        return;
    m_state = state;
    invalidateFilter();
}

bool SongFilterProxy::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const QAbstractItemModel *model = sourceModel();
    // The cheap kind and state tests run first. The kind must equal the kind column's text
    // exactly, and the state is read from column 0's StateRole.
    if (!m_kind.isEmpty()
        && model->index(sourceRow, SongTableModel::KindColumn, sourceParent).data().toString() != m_kind)
        return false;
    if (m_state >= 0 && model->index(sourceRow, 0, sourceParent).data(SongTableModel::StateRole).toInt() != m_state)
        return false;
    if (m_text.isEmpty())
        return true;
    // The text matches when the shown text of any column contains it, ignoring case.
    for (int column = 0; column < model->columnCount(sourceParent); ++column) {
        if (model->index(sourceRow, column, sourceParent).data().toString().contains(m_text, Qt::CaseInsensitive))
            return true;
    }
    return false;
}
