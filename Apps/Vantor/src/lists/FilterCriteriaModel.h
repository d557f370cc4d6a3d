#pragma once
// One filter box of the library browser: the distinct values that one track
// column takes in the shown track collection, headed on the desktop by an
// "All" row. Rows are computed on demand from the collection's distinct-value
// lists; a value decorator decides how a value is drawn and which filter
// value it stands for. A new collection inserts or removes rows at the end
// and reports the rest changed, so selections on them survive. Main thread.

#include "librarian/columnvalue.h"
#include "librarian/tracks/trackcolumn.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QMap>
#include <QVariant>

#include <memory>

namespace librarian
{
class Librarian;
class TrackCollection;
} // namespace librarian

class FilterCriteriaModel : public QAbstractItemModel
{
    Q_OBJECT
    Q_PROPERTY(int allItemIndex READ allItemIndex NOTIFY allItemIndexChanged)
    Q_PROPERTY(int filteringCriteria READ filteringCriteriaValue NOTIFY filteringCriteriaChanged)

public:
    using Collection = std::shared_ptr<librarian::TrackCollection>;

    // Display and filter conversion of one column's distinct values.
    class ValueDecorator
    {
    public:
        explicit ValueDecorator(QVariant emptyValue)
            : m_emptyValue(std::move(emptyValue))
        {
        }
        virtual ~ValueDecorator() = default;
        // What the distinct value at `position` is drawn as.
        virtual QVariant valueAsQVariant(const Collection& collection, librarian::ETrackColumn column, int position)
            = 0;
        // The filter value it stands for.
        virtual librarian::ColumnValue valueAsVariant(
            const Collection& collection, librarian::ETrackColumn column, int position)
            = 0;
        const QVariant& emptyValue() const { return m_emptyValue; }

    private:
        QVariant m_emptyValue;
    };
    class DoubleDecorator;
    class KeyDecorator;
    class StringDecorator;

    // One past the last track column: no column.
    static constexpr librarian::ETrackColumn kNoColumn = static_cast<librarian::ETrackColumn>(33);
    static const QHash<int, QByteArray> kRoleNames;
    static const QMap<librarian::ETrackColumn, QString> kMetaDataToColumnNameMap;
    static const QString kAllItemText;

    explicit FilterCriteriaModel(QObject* parent = nullptr);
    // A negative allItemIndex is stored as -1 (no "All" row).
    FilterCriteriaModel(librarian::ETrackColumn column, std::shared_ptr<librarian::Librarian> librarian,
        int allItemIndex, QObject* parent = nullptr);
    ~FilterCriteriaModel() override;

    void setFilteringCriteria(librarian::ETrackColumn column);
    librarian::ETrackColumn filteringCriteria() const { return m_filteringCriteria; }
    int filteringCriteriaValue() const { return static_cast<int>(m_filteringCriteria); }
    int allItemIndex() const { return m_allItemIndex; }
    void setValueDecorator(std::unique_ptr<ValueDecorator> decorator);
    void setCollection(const Collection& collection);
    const Collection& collection() const { return m_collection; }
    // The filter value of a row; blank for "All" and rows out of range.
    librarian::ColumnValue valueAsVariant(const QModelIndex& index) const;

    // The typed lookups of a distinct value (false: none of that kind there).
    static bool lookup(
        const Collection& collection, librarian::ETrackColumn column, int position, librarian::ColumnValue& out);
    static bool lookupText(
        const Collection& collection, librarian::ETrackColumn column, int position, std::string& out);
    static bool lookupDouble(const Collection& collection, librarian::ETrackColumn column, int position, double& out);
    static bool lookupInt(const Collection& collection, librarian::ETrackColumn column, int position, int& out);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QMap<int, QVariant> itemData(const QModelIndex& index) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void allItemIndexChanged();
    void filteringCriteriaChanged(int column);

private:
    int rowCountFor(const Collection& collection) const;

    Collection m_collection;
    std::shared_ptr<librarian::Librarian> m_librarian;
    librarian::ETrackColumn m_filteringCriteria = kNoColumn;
    int m_allItemIndex = 0;
    std::unique_ptr<ValueDecorator> m_valueDecorator;
};

// BPM: the value rounded to a whole number ("128" for 127.5).
class FilterCriteriaModel::DoubleDecorator : public FilterCriteriaModel::ValueDecorator
{
public:
    using ValueDecorator::ValueDecorator;
    QVariant valueAsQVariant(const Collection& collection, librarian::ETrackColumn column, int position) override;
    librarian::ColumnValue valueAsVariant(
        const Collection& collection, librarian::ETrackColumn column, int position) override;
};

// Keys: their names in the librarian's key display mode; -1 is no key.
class FilterCriteriaModel::KeyDecorator : public FilterCriteriaModel::ValueDecorator
{
public:
    KeyDecorator(QVariant emptyValue, std::shared_ptr<librarian::Librarian> librarian)
        : ValueDecorator(std::move(emptyValue))
        , m_librarian(std::move(librarian))
    {
    }
    QVariant valueAsQVariant(const Collection& collection, librarian::ETrackColumn column, int position) override;
    librarian::ColumnValue valueAsVariant(
        const Collection& collection, librarian::ETrackColumn column, int position) override;

private:
    std::shared_ptr<librarian::Librarian> m_librarian;
    bool m_warnedNoDisplayMode = false;
};

// Genre, artist, album: the text as it stands.
class FilterCriteriaModel::StringDecorator : public FilterCriteriaModel::ValueDecorator
{
public:
    using ValueDecorator::ValueDecorator;
    QVariant valueAsQVariant(const Collection& collection, librarian::ETrackColumn column, int position) override;
    librarian::ColumnValue valueAsVariant(
        const Collection& collection, librarian::ETrackColumn column, int position) override;
};
