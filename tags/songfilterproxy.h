#ifndef BREVIO_SONGFILTERPROXY_H
#define BREVIO_SONGFILTERPROXY_H

#include <QSortFilterProxyModel>

// The table as shown: sorted by any column (numbers as numbers), and
// filtered by a text found in any column, by kind and by state.
class SongFilterProxy : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit SongFilterProxy(QObject *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return m_text; }
    // Empty for every kind.
    void setKind(const QString &kind);
    // -1 for every state.
    void setState(int state);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    QString m_text;
    QString m_kind;
    int m_state = -1;
};

#endif
