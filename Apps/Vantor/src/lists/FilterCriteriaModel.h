#pragma once
// One filter box of the library browser: the distinct values that one track
// column takes in the shown track collection, headed on the desktop by an
// "All" row. The rows are a copy of the collection's distinct values taken
// when the collection is set (the collection rebuilds its own as tracks come
// in, possibly on another thread); a value decorator decides how a value is
// drawn and which filter value it stands for. A new collection removes the
// rows of values it lacks and inserts those of its new values, so selections
// on kept values survive. Main thread.

#include "librarian/columnvalue.h"
#include "librarian/tracks/trackcolumn.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QMap>
#include <QVariant>

#include <memory>
#include <vector>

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
        // What a distinct value is drawn as.
        virtual QVariant valueAsQVariant(const librarian::ColumnValue& value) = 0;
        // The filter value it stands for.
        virtual librarian::ColumnValue valueAsVariant(const librarian::ColumnValue& value) = 0;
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
    // The distinct values the rows show (after the "All" row).
    const std::vector<librarian::ColumnValue>& values() const { return m_values; }
    // The filter value of a row; blank for "All" and rows out of range.
    librarian::ColumnValue valueAsVariant(const QModelIndex& index) const;

    // The typed readings of a distinct value (false: not of that kind).
    static bool asText(const librarian::ColumnValue& value, std::string& out);
    static bool asDouble(const librarian::ColumnValue& value, double& out);
    static bool asInt(const librarian::ColumnValue& value, int& out);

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
    int rowCountFor(std::size_t values) const;
    // The distinct value of a row, or null for "All" and rows out of range.
    const librarian::ColumnValue* valueAt(const QModelIndex& index) const;
    std::vector<librarian::ColumnValue> valuesOf(const Collection& collection) const;

    Collection m_collection;
    std::vector<librarian::ColumnValue> m_values;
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
    QVariant valueAsQVariant(const librarian::ColumnValue& value) override;
    librarian::ColumnValue valueAsVariant(const librarian::ColumnValue& value) override;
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
    QVariant valueAsQVariant(const librarian::ColumnValue& value) override;
    librarian::ColumnValue valueAsVariant(const librarian::ColumnValue& value) override;

private:
    std::shared_ptr<librarian::Librarian> m_librarian;
    bool m_warnedNoDisplayMode = false;
};

// Genre, artist, album: the text as it stands.
class FilterCriteriaModel::StringDecorator : public FilterCriteriaModel::ValueDecorator
{
public:
    using ValueDecorator::ValueDecorator;
    QVariant valueAsQVariant(const librarian::ColumnValue& value) override;
    librarian::ColumnValue valueAsVariant(const librarian::ColumnValue& value) override;
};
