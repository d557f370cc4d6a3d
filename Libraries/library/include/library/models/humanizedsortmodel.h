#pragma once
// Sorts a list by its display text in natural order: runs of digits compare
// by value, so "Track 2" comes before "Track 10". Keeps sorting as the
// source changes; texts the collator finds equal keep their order.

#include <QCollator>
#include <QMetaObject>
#include <QSortFilterProxyModel>

#include <optional>
#include <vector>

class HumanizedSortModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit HumanizedSortModel(QObject* parent = nullptr);

    void setSourceModel(QAbstractItemModel* model) override;

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    // A sort compares each text many times: the collation keys of the
    // top-level texts (which order exactly as the collator compares) are
    // kept by source row until the source changes.
    const QCollatorSortKey& sortKey(const QModelIndex& index) const;
    void forgetTexts();

    QCollator m_collator;
    mutable std::vector<std::optional<QCollatorSortKey>> m_keys;
    std::vector<QMetaObject::Connection> m_sourceConnections;
};
