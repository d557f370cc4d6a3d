#include "lists/FilterCriteriaModel.h"

#include "library/librarylogging.h"

#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"

#include "ulvo/key.h"

#include <cmath>
#include <functional>
#include <limits>

const QHash<int, QByteArray> FilterCriteriaModel::kRoleNames { { Qt::DisplayRole, QByteArrayLiteral("display") } };

const QMap<librarian::ETrackColumn, QString> FilterCriteriaModel::kMetaDataToColumnNameMap {
    { librarian::TrackColumnGenre, QStringLiteral("Genre") },
    { librarian::TrackColumnAlbum, QStringLiteral("Album") },
    { librarian::TrackColumnArtist, QStringLiteral("Artist") },
    { librarian::TrackColumnBpmAnalyzed, QStringLiteral("BPM") },
    { librarian::TrackColumnKey, QStringLiteral("Key") },
};

const QString FilterCriteriaModel::kAllItemText = QStringLiteral("All");

FilterCriteriaModel::FilterCriteriaModel(QObject* parent)
    : QAbstractItemModel(parent)
{
}

FilterCriteriaModel::FilterCriteriaModel(
    librarian::ETrackColumn column, std::shared_ptr<librarian::Librarian> librarian, int allItemIndex, QObject* parent)
    : QAbstractItemModel(parent)
    , m_librarian(std::move(librarian))
    , m_allItemIndex(allItemIndex < 0 ? -1 : allItemIndex)
{
    setFilteringCriteria(column);
}

FilterCriteriaModel::~FilterCriteriaModel() = default;

void FilterCriteriaModel::setFilteringCriteria(librarian::ETrackColumn column)
{
    beginResetModel();
    m_filteringCriteria = column;
    endResetModel();
    emit filteringCriteriaChanged(static_cast<int>(column));
}

void FilterCriteriaModel::setValueDecorator(std::unique_ptr<ValueDecorator> decorator)
{
    m_valueDecorator = std::move(decorator);
}

int FilterCriteriaModel::rowCountFor(const Collection& collection) const
{
    const std::size_t values = collection ? collection->getUniqueColumnValuesCount(m_filteringCriteria) : 0;
    const std::size_t rows = values + static_cast<std::size_t>(m_allItemIndex + 1);
    return rows > static_cast<std::size_t>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                            : static_cast<int>(rows);
}

void FilterCriteriaModel::setCollection(const Collection& collection)
{
    const int oldRows = rowCountFor(m_collection);
    const int newRows = rowCountFor(collection);
    const auto reportChanged = [this](int rows) {
        if (rows > 0)
            emit dataChanged(index(0, 0), index(rows - 1, 0));
    };
    if (newRows < oldRows) {
        beginRemoveRows(QModelIndex(), newRows, oldRows - 1);
        m_collection = collection;
        endRemoveRows();
        reportChanged(newRows);
    } else if (newRows > oldRows) {
        beginInsertRows(QModelIndex(), oldRows, newRows - 1);
        m_collection = collection;
        endInsertRows();
        reportChanged(oldRows);
    } else {
        m_collection = collection;
        reportChanged(newRows);
    }
}

// --- lookups ---

bool FilterCriteriaModel::lookup(
    const Collection& collection, librarian::ETrackColumn column, int position, librarian::ColumnValue& out)
{
    if (!collection || position < 0)
        return false;
    try {
        return collection->getUniqueColumnValueAt(column, static_cast<std::size_t>(position), out);
    } catch (const std::exception&) {
        return false;
    }
}

bool FilterCriteriaModel::lookupText(
    const Collection& collection, librarian::ETrackColumn column, int position, std::string& out)
{
    librarian::ColumnValue value;
    if (!lookup(collection, column, position, value) || !std::holds_alternative<std::string>(value))
        return false;
    out = std::get<std::string>(std::move(value));
    return true;
}

bool FilterCriteriaModel::lookupDouble(
    const Collection& collection, librarian::ETrackColumn column, int position, double& out)
{
    librarian::ColumnValue value;
    if (!lookup(collection, column, position, value))
        return false;
    if (const double* number = std::get_if<double>(&value)) {
        out = *number;
        return true;
    }
    if (const float* number = std::get_if<float>(&value)) {
        out = static_cast<double>(*number);
        return true;
    }
    return false;
}

bool FilterCriteriaModel::lookupInt(
    const Collection& collection, librarian::ETrackColumn column, int position, int& out)
{
    librarian::ColumnValue value;
    if (!lookup(collection, column, position, value))
        return false;
    if (const int* number = std::get_if<int>(&value)) {
        out = *number;
        return true;
    }
    if (const long long* number = std::get_if<long long>(&value);
        number && *number >= std::numeric_limits<int>::min() && *number <= std::numeric_limits<int>::max()) {
        out = static_cast<int>(*number);
        return true;
    }
    return false;
}

// --- the item model ---

QModelIndex FilterCriteriaModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid())
        return QModelIndex();
    return createIndex(row, column, quintptr(0));
}

QModelIndex FilterCriteriaModel::parent(const QModelIndex&) const
{
    return QModelIndex();
}

int FilterCriteriaModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : rowCountFor(m_collection);
}

int FilterCriteriaModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant FilterCriteriaModel::data(const QModelIndex& index, int) const
{
    const int row = index.row();
    if (row < 0 || row >= rowCount())
        return QVariant();
    if (row == m_allItemIndex)
        return kAllItemText;
    if (!m_collection)
        return QVariant();
    const int position = row - m_allItemIndex - 1;
    if (m_valueDecorator)
        return m_valueDecorator->valueAsQVariant(m_collection, m_filteringCriteria, position);
    std::string text;
    if (!lookupText(m_collection, m_filteringCriteria, position, text))
        return QVariant();
    return QString::fromStdString(text);
}

QVariant FilterCriteriaModel::headerData(int, Qt::Orientation, int) const
{
    return kMetaDataToColumnNameMap.value(m_filteringCriteria);
}

QMap<int, QVariant> FilterCriteriaModel::itemData(const QModelIndex& index) const
{
    return { { Qt::DisplayRole, data(index, Qt::DisplayRole) } };
}

bool FilterCriteriaModel::canFetchMore(const QModelIndex&) const
{
    return false;
}

Qt::ItemFlags FilterCriteriaModel::flags(const QModelIndex&) const
{
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

QHash<int, QByteArray> FilterCriteriaModel::roleNames() const
{
    return kRoleNames;
}

librarian::ColumnValue FilterCriteriaModel::valueAsVariant(const QModelIndex& index) const
{
    const int row = index.row();
    if (row < 0 || row >= rowCount() || row == m_allItemIndex || !m_collection)
        return std::monostate {};
    const int position = row - m_allItemIndex - 1;
    if (m_valueDecorator)
        return m_valueDecorator->valueAsVariant(m_collection, m_filteringCriteria, position);
    std::string text;
    if (!lookupText(m_collection, m_filteringCriteria, position, text))
        qCWarning(log_vantor_database) << "Error on getting unique column value as string";
    return text;
}

// --- decorators ---

QVariant FilterCriteriaModel::DoubleDecorator::valueAsQVariant(
    const Collection& collection, librarian::ETrackColumn column, int position)
{
    double value = 0.0;
    if (!lookupDouble(collection, column, position, value) || !std::isfinite(value))
        return emptyValue();
    // Whole numbers: 127.5 draws as 128, 127.49 as 127 (toward zero after +0.5).
    const double rounded = std::trunc(value + 0.5);
    if (rounded >= static_cast<double>(std::numeric_limits<long long>::max())
        || rounded <= static_cast<double>(std::numeric_limits<long long>::min()))
        return emptyValue();
    return QString::number(static_cast<long long>(rounded));
}

librarian::ColumnValue FilterCriteriaModel::DoubleDecorator::valueAsVariant(
    const Collection& collection, librarian::ETrackColumn column, int position)
{
    double value = 0.0;
    if (!lookupDouble(collection, column, position, value))
        return std::monostate {};
    return value;
}

QVariant FilterCriteriaModel::KeyDecorator::valueAsQVariant(
    const Collection& collection, librarian::ETrackColumn column, int position)
{
    int key = 0;
    if (!lookupInt(collection, column, position, key))
        return QStringLiteral("");
    // Without a display mode function the keys are drawn in the first format.
    const std::function<int()> mode = m_librarian ? m_librarian->getFunctionToGetKeyDisplayMode() : nullptr;
    int format = 0;
    if (mode) {
        format = mode();
    } else if (!m_warnedNoDisplayMode) {
        m_warnedNoDisplayMode = true;
        qCWarning(log_vantor_database) << "No key display mode function: keys are drawn in format 0";
    }
    if (key == -1)
        return emptyValue();
    return Key::getTextualRepresentation(key, static_cast<Key::Format>(format), Key::Alphabetical);
}

librarian::ColumnValue FilterCriteriaModel::KeyDecorator::valueAsVariant(
    const Collection& collection, librarian::ETrackColumn column, int position)
{
    int key = 0;
    if (!lookupInt(collection, column, position, key))
        return std::monostate {};
    return key;
}

QVariant FilterCriteriaModel::StringDecorator::valueAsQVariant(
    const Collection& collection, librarian::ETrackColumn column, int position)
{
    std::string text;
    if (!lookupText(collection, column, position, text))
        return emptyValue();
    return QString::fromStdString(text);
}

librarian::ColumnValue FilterCriteriaModel::StringDecorator::valueAsVariant(
    const Collection& collection, librarian::ETrackColumn column, int position)
{
    std::string text;
    (void)lookupText(collection, column, position, text);
    return text;
}
