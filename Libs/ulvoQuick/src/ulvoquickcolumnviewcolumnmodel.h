#pragma once
// A list model over a QML list of columns: the skin's search menu lists the
// searchable columns with it and switches each one's search flag.

#include <QAbstractItemModel>
#include <QList>
#include <QPointer>
#include <QVariant>

class ulvoQuickColumnViewColumn;

class ulvoQuickColumnViewColumnModel : public QAbstractItemModel
{
    Q_OBJECT
    Q_PROPERTY(QVariant columns READ columns WRITE setColumns NOTIFY columnsChanged)
    Q_PROPERTY(bool sortByIndex READ sortByIndex WRITE setSortByIndex NOTIFY sortByIndexChanged)
    Q_PROPERTY(
        bool showSearchableOnly READ showSearchableOnly WRITE setShowSearchableOnly NOTIFY showSearchableOnlyChanged)

public:
    enum Roles { RoleRole = 257, TitleRole = 258, SearchRole = 259, VisibleRole = 260 };

    explicit ulvoQuickColumnViewColumnModel(QObject* parent = nullptr);

    QVariant columns() const { return m_columns; }
    void setColumns(const QVariant& columns);
    bool sortByIndex() const { return m_sortByIndex; }
    void setSortByIndex(bool sort);
    bool showSearchableOnly() const { return m_showSearchableOnly; }
    void setShowSearchableOnly(bool searchableOnly);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    QHash<int, QByteArray> roleNames() const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

signals:
    void columnsChanged();
    void sortByIndexChanged();
    void showSearchableOnlyChanged();
    void columnSearchChanged(const QString& role, bool search);

protected slots:
    void sortColumns();
    void updateColumnList();

private:
    ulvoQuickColumnViewColumn* columnAt(int row) const;
    void sortList();

    QVariant m_columns;
    QList<QPointer<ulvoQuickColumnViewColumn>> m_columnList;
    bool m_sortByIndex = true;
    bool m_showSearchableOnly = false;
};
