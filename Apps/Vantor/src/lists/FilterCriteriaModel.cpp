#include "lists/FilterCriteriaModel.h"

#include "VantorLogging.h"

#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"

#include "ulvo/key.h"

#include <cmath>
#include <functional>
#include <limits>
#include <set>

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
    m_values = valuesOf(m_collection);
    endResetModel();
    emit filteringCriteriaChanged(static_cast<int>(column));
}

void FilterCriteriaModel::setValueDecorator(std::unique_ptr<ValueDecorator> decorator)
{
    m_valueDecorator = std::move(decorator);
}

int FilterCriteriaModel::rowCountFor(std::size_t values) const
{
    const std::size_t rows = values + static_cast<std::size_t>(m_allItemIndex + 1);
    return rows > static_cast<std::size_t>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                            : static_cast<int>(rows);
}

std::vector<librarian::ColumnValue> FilterCriteriaModel::valuesOf(const Collection& collection) const
{
    if (!collection || m_filteringCriteria == kNoColumn)
        return {};
    return collection->getUniqueColumnValues(m_filteringCriteria);
}

void FilterCriteriaModel::setCollection(const Collection& collection)
{
    std::vector<librarian::ColumnValue> values = valuesOf(collection);
    m_collection = collection;
    const std::set<librarian::ColumnValue> oldSet(m_values.begin(), m_values.end());
    const std::set<librarian::ColumnValue> newSet(values.begin(), values.end());
    const auto kept = [](const std::vector<librarian::ColumnValue>& from, const std::set<librarian::ColumnValue>& in) {
        std::vector<librarian::ColumnValue> common;
        for (const librarian::ColumnValue& value : from)
            if (in.count(value))
                common.push_back(value);
        return common;
    };
    // Values kept in another order (or repeated): the rows start over.
    if (oldSet.size() != m_values.size() || newSet.size() != values.size()
        || kept(m_values, newSet) != kept(values, oldSet)) {
        beginResetModel();
        m_values = std::move(values);
        endResetModel();
        return;
    }
    // Otherwise the rows of dropped values go and those of new values come
    // where they belong, so that selections on kept values survive.
    const int offset = m_allItemIndex + 1;
    for (std::size_t end = m_values.size(); end > 0;) {
        if (newSet.count(m_values[end - 1])) {
            --end;
            continue;
        }
        std::size_t begin = end - 1;
        while (begin > 0 && !newSet.count(m_values[begin - 1]))
            --begin;
        beginRemoveRows(QModelIndex(), offset + static_cast<int>(begin), offset + static_cast<int>(end) - 1);
        m_values.erase(
            m_values.begin() + static_cast<std::ptrdiff_t>(begin), m_values.begin() + static_cast<std::ptrdiff_t>(end));
        endRemoveRows();
        end = begin;
    }
    for (std::size_t begin = 0; begin < values.size();) {
        if (oldSet.count(values[begin])) {
            ++begin;
            continue;
        }
        std::size_t end = begin + 1;
        while (end < values.size() && !oldSet.count(values[end]))
            ++end;
        beginInsertRows(QModelIndex(), offset + static_cast<int>(begin), offset + static_cast<int>(end) - 1);
        m_values.insert(m_values.begin() + static_cast<std::ptrdiff_t>(begin),
            values.begin() + static_cast<std::ptrdiff_t>(begin), values.begin() + static_cast<std::ptrdiff_t>(end));
        endInsertRows();
        begin = end;
    }
    // How the rows draw may depend on more than their values (key names).
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0));
}

// --- readings ---

bool FilterCriteriaModel::asText(const librarian::ColumnValue& value, std::string& out)
{
    const std::string* text = std::get_if<std::string>(&value);
    if (!text)
        return false;
    out = *text;
    return true;
}

bool FilterCriteriaModel::asDouble(const librarian::ColumnValue& value, double& out)
{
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

bool FilterCriteriaModel::asInt(const librarian::ColumnValue& value, int& out)
{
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
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    return createIndex(row, column, quintptr(0));
}

QModelIndex FilterCriteriaModel::parent(const QModelIndex&) const
{
    return QModelIndex();
}

int FilterCriteriaModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : rowCountFor(m_values.size());
}

int FilterCriteriaModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

const librarian::ColumnValue* FilterCriteriaModel::valueAt(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this || index.column() != 0)
        return nullptr;
    const int row = index.row();
    if (row <= m_allItemIndex)
        return nullptr;
    const auto position = static_cast<std::size_t>(row - m_allItemIndex - 1);
    return position < m_values.size() ? &m_values[position] : nullptr;
}

QVariant FilterCriteriaModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.model() != this || index.column() != 0)
        return QVariant();
    if (index.row() == m_allItemIndex)
        return kAllItemText;
    const librarian::ColumnValue* value = valueAt(index);
    if (!value)
        return QVariant();
    if (m_valueDecorator)
        return m_valueDecorator->valueAsQVariant(*value);
    std::string text;
    if (!asText(*value, text))
        return QVariant();
    return QString::fromStdString(text);
}

QVariant FilterCriteriaModel::headerData(int, Qt::Orientation, int) const
{
    return kMetaDataToColumnNameMap.value(m_filteringCriteria);
}

QMap<int, QVariant> FilterCriteriaModel::itemData(const QModelIndex& index) const
{
    const QVariant display = data(index, Qt::DisplayRole);
    if (!display.isValid())
        return {};
    return { { Qt::DisplayRole, display } };
}

bool FilterCriteriaModel::canFetchMore(const QModelIndex&) const
{
    return false;
}

Qt::ItemFlags FilterCriteriaModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

QHash<int, QByteArray> FilterCriteriaModel::roleNames() const
{
    return kRoleNames;
}

librarian::ColumnValue FilterCriteriaModel::valueAsVariant(const QModelIndex& index) const
{
    const librarian::ColumnValue* value = valueAt(index);
    if (!value)
        return std::monostate {};
    if (m_valueDecorator)
        return m_valueDecorator->valueAsVariant(*value);
    std::string text;
    if (!asText(*value, text))
        qCWarning(log_vantor_database) << "Error on getting unique column value as string";
    return text;
}

// --- decorators ---

QVariant FilterCriteriaModel::DoubleDecorator::valueAsQVariant(const librarian::ColumnValue& value)
{
    double number = 0.0;
    if (!asDouble(value, number) || !std::isfinite(number))
        return emptyValue();
    // Whole numbers: 127.5 draws as 128, 127.49 as 127 (toward zero after +0.5).
    const double rounded = std::trunc(number + 0.5);
    if (rounded >= static_cast<double>(std::numeric_limits<long long>::max())
        || rounded <= static_cast<double>(std::numeric_limits<long long>::min()))
        return emptyValue();
    return QString::number(static_cast<long long>(rounded));
}

librarian::ColumnValue FilterCriteriaModel::DoubleDecorator::valueAsVariant(const librarian::ColumnValue& value)
{
    double number = 0.0;
    if (!asDouble(value, number))
        return std::monostate {};
    return number;
}

QVariant FilterCriteriaModel::KeyDecorator::valueAsQVariant(const librarian::ColumnValue& value)
{
    int key = 0;
    if (!asInt(value, key))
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

librarian::ColumnValue FilterCriteriaModel::KeyDecorator::valueAsVariant(const librarian::ColumnValue& value)
{
    int key = 0;
    if (!asInt(value, key))
        return std::monostate {};
    return key;
}

QVariant FilterCriteriaModel::StringDecorator::valueAsQVariant(const librarian::ColumnValue& value)
{
    std::string text;
    if (!asText(value, text))
        return emptyValue();
    return QString::fromStdString(text);
}

librarian::ColumnValue FilterCriteriaModel::StringDecorator::valueAsVariant(const librarian::ColumnValue& value)
{
    std::string text;
    (void)asText(value, text);
    return text;
}
