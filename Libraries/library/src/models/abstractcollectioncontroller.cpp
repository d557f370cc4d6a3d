#include "library/models/abstractcollectioncontroller.h"

#include "library/models/modeltypes.h"

#include "state/redirectproperty.h"
#include "state/statemap.h"
#include "state/translators/doubletranslator.h"
#include "state/translators/integertranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include "ulvo/storedsetting.h"

#include <QQmlEngine>
#include <QSettings>
#include <QVariantMap>

#include <algorithm>

namespace
{

using Roles = AbstractCollectionModel::Roles;

template <class T> T* translatorOf(const ulvo::refptr<Property>& property)
{
    if (!property)
        return nullptr;
    return qobject_cast<T*>(property->translator().get());
}

QVariant storedPair(Roles role, Qt::SortOrder order)
{
    return QVariantList { QVariant::fromValue(role), QVariant::fromValue(order) };
}

} // namespace

class AbstractCollectionController::IndexUpdate
{
public:
    explicit IndexUpdate(bool& flag)
        : m_flag(flag)
    {
        m_flag = true;
    }
    ~IndexUpdate() { m_flag = false; }
    IndexUpdate(const IndexUpdate&) = delete;
    IndexUpdate& operator=(const IndexUpdate&) = delete;

private:
    bool& m_flag;
};

const char* const AbstractCollectionController::kColumnSortingSettingsKeyPrefix = "ColumnSorting";

AbstractCollectionController::AbstractCollectionController(ulvo::INode* parent, const std::string& id, StateMap* map)
    : QObject(nullptr)
    , StateNode(parent, id, map, parent != nullptr)
    , m_selectionModel(new QItemSelectionModel(nullptr, this))
    , m_sortingKey(QLatin1String(kColumnSortingSettingsKeyPrefix) + QString::fromStdString(id))
{
    registerModelMetaTypes();
    QQmlEngine::setObjectOwnership(m_selectionModel, QQmlEngine::CppOwnership);

    m_currentItemIndex = registerProperty("CurrentItemIndex", IntegerTranslator::createInitialState(0, 0, 0), 0);
    m_currentContentOffset = registerProperty("CurrentContentOffset", DoubleTranslator::createInitialState(0.0), 0);
    m_search = registerProperty("Search", StringTranslator::createInitialState(), Observe | AssignableInput);
    m_searching = registerProperty(
        "Searching", TwoStateTranslator::createInitialState(false, false, "No", "Yes", false), AssignableOutput);
    m_updating
        = registerProperty("Updating", TwoStateTranslator::createInitialState(false, false, "No", "Yes", false), 0);
    if (map != nullptr) {
        // The interface binds to the redirects, so a derived controller can re-point them.
        const ulvo::refptr<RedirectProperty> currentIndex
            = map->getRedirectProperty(absolutePropertyPath("CurrentIndex"));
        const ulvo::refptr<RedirectProperty> contentOffset
            = map->getRedirectProperty(absolutePropertyPath("ContentOffset"));
        if (currentIndex) {
            currentIndex->setupRedirectedProperty(absolutePropertyPath("CurrentItemIndex"));
            currentIndex->addObserver(this);
        }
        if (contentOffset)
            contentOffset->setupRedirectedProperty(absolutePropertyPath("CurrentContentOffset"));
        m_currentIndex = currentIndex;
        m_contentOffset = contentOffset;
    }

    connect(m_selectionModel, &QItemSelectionModel::selectionChanged, this,
        &AbstractCollectionController::onSelectionChanged);
}

AbstractCollectionController::~AbstractCollectionController() = default;

QString AbstractCollectionController::who() const
{
    return QString::fromStdString(id());
}

// --- current row and selection ---------------------------------------------------

int AbstractCollectionController::getCurrentIndex() const
{
    const QModelIndex current = m_selectionModel->currentIndex();
    return current.isValid() ? current.row() : -1;
}

QString AbstractCollectionController::getCurrentItemPath()
{
    return getItemPath(getCurrentIndex());
}

void AbstractCollectionController::setCurrentIndex(int row)
{
    const IndexUpdate update(m_updatingIndex);
    const std::shared_ptr<AbstractCollectionModel> table = model();
    if (!table)
        return;
    const int rows = table->rowCount();
    const int limited = std::max(std::min(row, rows - 1), 0);
    if (auto* index = translatorOf<IntegerTranslator>(m_currentIndex))
        index->setUnnormalized(limited);
    // The base model answers any row: an empty table must not get a
    // selection of a row that does not exist.
    if (rows == 0)
        m_selectionModel->clear();
    else
        m_selectionModel->setCurrentIndex(
            table->index(limited, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Current);
}

void AbstractCollectionController::updateMaximumSelectionIndex()
{
    const std::shared_ptr<AbstractCollectionModel> table = model();
    const int maximum = std::max(table ? table->rowCount() - 1 : 0, 0);
    auto* index = translatorOf<IntegerTranslator>(m_currentIndex);
    if (index == nullptr || index->maximum() == maximum)
        return;
    const IndexUpdate update(m_updatingIndex);
    index->setMaximum(maximum);
}

void AbstractCollectionController::onSelectionChanged()
{
    const int count = m_selectionModel->selectedRows(0).size();
    if (count != m_selectedTrackCount)
        setSelectedTrackCount(count);
    updateDurationOfSelectedTracks();
}

void AbstractCollectionController::setSelectedTrackCount(int count)
{
    m_selectedTrackCount = count;
    setDurationOfSelectedTracks();
    setFileBytesOfSelectedTracks();
    emit selectedTrackCountChanged(count);
}

std::vector<int> AbstractCollectionController::getSelectedRowIndexes() const
{
    std::vector<int> rows;
    for (const QItemSelectionRange& range : m_selectionModel->selection()) {
        for (const QModelIndex& index : range.indexes())
            rows.push_back(index.row());
    }
    return rows;
}

std::vector<AbstractCollectionController::RowRange> AbstractCollectionController::getSelectedRowRanges() const
{
    std::vector<RowRange> ranges;
    for (const QItemSelectionRange& range : m_selectionModel->selection())
        ranges.emplace_back(range.top(), range.bottom());
    // For the disjoint ranges of a row selection this is "a ends before b
    // starts"; ordering by top and bottom stays a strict order when ranges
    // of several columns overlap.
    std::sort(ranges.begin(), ranges.end());
    return ranges;
}

void AbstractCollectionController::clearSearch()
{
    if (auto* search = translatorOf<StringTranslator>(m_search))
        search->setString(QString());
}

// --- column sorting --------------------------------------------------------------

void AbstractCollectionController::storeColumnSorting(const ColumnSorting& sorting)
{
    storeColumnSorting(sorting, m_sortingKey);
}

QVariant AbstractCollectionController::toStoredForm(const ColumnSorting& sorting)
{
    QVariantList list;
    list.reserve(sorting.size());
    for (const auto& pair : sorting)
        list.append(storedPair(pair.first, pair.second));
    return list;
}

QVariantList AbstractCollectionController::shownSorting() const
{
    QVariantList criteria;
    const std::shared_ptr<AbstractCollectionModel> shown = model();
    if (!shown)
        return criteria;
    for (const auto& pair : shown->sorting()) {
        const QByteArray name = AbstractCollectionModel::kRoleNames.value(int(pair.first));
        if (name.isEmpty())
            continue;
        criteria.append(QVariantMap {
            { QStringLiteral("role"), QString::fromLatin1(name) }, { QStringLiteral("order"), int(pair.second) } });
    }
    return criteria;
}

void AbstractCollectionController::storeColumnSorting(const ColumnSorting& sorting, const QString& key)
{
    if (sorting.isEmpty())
        return;
    registerModelMetaTypes();
    (void)ulvoUtils::storeSettingIfChanged(key, toStoredForm(sorting));
}

const QVariant& AbstractCollectionController::defaultColumnSorting(bool embedded)
{
    registerModelMetaTypes();
    static const QVariant tempo = toStoredForm({ { Roles::Bpm, Qt::AscendingOrder } });
    static const QVariant desktop = toStoredForm({ { Roles::Artist, Qt::AscendingOrder },
        { Roles::Album, Qt::AscendingOrder }, { Roles::TrackNumber, Qt::AscendingOrder } });
    return embedded ? tempo : desktop;
}

AbstractCollectionController::ColumnSorting AbstractCollectionController::columnSorting(
    bool embedded, const QString& key)
{
    registerModelMetaTypes();
    const QVariant value = QSettings().value(key, defaultColumnSorting(embedded));
    if (value.userType() != QMetaType::QVariantList)
        return {};
    struct Parsed {
        int role;
        int order;
    };
    std::vector<Parsed> parsed;
    for (const QVariant& element : value.toList()) {
        if (element.userType() != QMetaType::QVariantList)
            return {};
        const QVariantList pair = element.toList();
        if (pair.size() != 2 || !pair[0].canConvert<Roles>() || !pair[1].canConvert<int>())
            return {};
        bool roleOk = false;
        bool orderOk = false;
        const int role = pair[0].toInt(&roleOk);
        const int order = pair[1].toInt(&orderOk);
        if (!roleOk || !orderOk)
            return {};
        parsed.push_back({ role, order });
    }
    ColumnSorting sorting;
    for (const Parsed& pair : parsed) {
        if ((pair.order == Qt::AscendingOrder || pair.order == Qt::DescendingOrder)
            && AbstractCollectionModel::isTrackRole(pair.role))
            sorting.append({ Roles(pair.role), Qt::SortOrder(pair.order) });
    }
    return sorting;
}
