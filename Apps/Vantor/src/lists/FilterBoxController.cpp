#include "lists/FilterBoxController.h"

#include "VantorLogging.h"

#include "preferences/ProfilePreferencesControl.h"

#include "library/librarycontrol/librariancollectioncontroller.h"

#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"

#include "state/files/configuration.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/integertranslator.h"
#include "state/translators/stringlisttranslator.h"

#include "ulvo/key.h"

#include <QMetaObject>
#include <QQmlEngine>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace
{

QString emptyValueOf(librarian::ETrackColumn column)
{
    return QStringLiteral("No ") + FilterCriteriaModel::kMetaDataToColumnNameMap.value(column);
}

// A picked BPM widened to every distinct BPM of the box whose whole number
// (as the box draws it) lies within r - t ... r + t of the picked one's r.
void addBpmRange(
    librarian::FilterValues& filters, double bpm, int tolerance, const std::vector<librarian::ColumnValue>& shown)
{
    const double rounded = std::trunc(bpm + 0.5);
    filters.addFilterValue(librarian::TrackColumnBpmAnalyzed, bpm);
    for (const librarian::ColumnValue& value : shown) {
        double other = 0.0;
        if (FilterCriteriaModel::asDouble(value, other) && std::isfinite(other)
            && std::fabs(std::trunc(other + 0.5) - rounded) <= tolerance)
            filters.addFilterValue(librarian::TrackColumnBpmAnalyzed, other);
    }
}

} // namespace

FilterBoxController::FilterBoxController(StateNode* parentNode, StateMap* map,
    std::shared_ptr<librarian::Librarian> librarian, LibrarianCollectionController* collectionController,
    QObject* parent)
    : QObject(parent)
    , StateNode(parentNode, "FilterBoxController", map, parentNode != nullptr)
    , m_collectionController(collectionController)
    , m_librarian(std::move(librarian))
{
    m_observerForwarder = std::make_shared<Forwarder>(this);
    if (m_librarian)
        m_librarian->setTrackCollectionColumnsToUpdateForUniqueValues(
            std::vector<librarian::ETrackColumn>(kFilterColumns.begin(), kFilterColumns.end()));

    if (collectionController && collectionController->model())
        createBoxes(map && Configuration::isEmbedded(map));

    m_currentIndexProperty = registerProperty("CurrentIndex", IntegerTranslator::createInitialState(0, 0, 0), 0);
    m_openOrCloseCurrentIndexProperty = registerProperty(
        "OpenOrCloseCurrentIndex", ActionTriggerTranslator::createInitialState(false, false, "", ""), 0);

    if (map) {
        // Observing may deliver the preferences' states at once: no filter
        // changes for them.
        m_ignoreSelectionChange = true;
        m_bpmToleranceProperty = map->getProperty(ProfilePreferencesControl::kBpmTolerancePath);
        m_bpmToleranceProperty->addObserver(this);
        m_keyCompatibilityProperty = map->getProperty(ProfilePreferencesControl::kKeyCompatibilityPath);
        m_keyCompatibilityProperty->addObserver(this);
        m_ignoreSelectionChange = false;
        m_keyDisplayModeProperty = map->getProperty(ProfilePreferencesControl::kKeyDisplayModePath);
        m_keyDisplayMode = currentIndexOf(m_keyDisplayModeProperty);
        m_keyDisplayModeProperty->addObserver(this);
    }
}

FilterBoxController::~FilterBoxController()
{
    m_observerForwarder->detachOwner();
    for (Property* property :
        { m_bpmToleranceProperty.get(), m_keyCompatibilityProperty.get(), m_keyDisplayModeProperty.get() })
        if (property)
            property->removeObserver(this);
    for (std::size_t i = 0; i < m_filterBoxModels.size(); ++i) {
        delete m_filterBoxSelectionModels[i];
        delete m_filterBoxModels[i];
    }
}

void FilterBoxController::createBoxes(bool embedded)
{
    const int allItemIndex = embedded ? -1 : 0;
    for (const librarian::ETrackColumn column : kFilterColumns) {
        auto model = std::make_unique<FilterCriteriaModel>(column, m_librarian, allItemIndex);
        const QString empty = emptyValueOf(column);
        switch (column) {
        case librarian::TrackColumnBpmAnalyzed:
            model->setValueDecorator(std::make_unique<FilterCriteriaModel::DoubleDecorator>(empty));
            break;
        case librarian::TrackColumnKey:
            model->setValueDecorator(std::make_unique<FilterCriteriaModel::KeyDecorator>(empty, m_librarian));
            break;
        default:
            model->setValueDecorator(std::make_unique<FilterCriteriaModel::StringDecorator>(empty));
            break;
        }
        QQmlEngine::setObjectOwnership(model.get(), QQmlEngine::CppOwnership);
        auto selection = std::make_unique<QItemSelectionModel>(model.get());
        connect(selection.get(), &QItemSelectionModel::selectionChanged, this,
            &FilterBoxController::onFilterSelectionChanged);
        QQmlEngine::setObjectOwnership(selection.get(), QQmlEngine::CppOwnership);
        // Owned here from now on (deleted in the destructor, selection first).
        m_filterBoxModels.push_back(model.release());
        m_filterBoxSelectionModels.push_back(selection.release());
        m_pickedValues.emplace_back();
        m_filterValues.clearColumnValues(column);
    }
}

void FilterBoxController::registerContextProperties(QQmlContext* context)
{
    if (context)
        context->setContextProperty(QStringLiteral("FilterBoxInvalidModelIndex"), kInvalidModelIndex);
}

// --- the list properties ---

namespace
{

// A read-only list property over a vector of `Item*` shown as `T*`.
template <typename T, typename Item> QQmlListProperty<T> listPropertyOf(QObject* owner, std::vector<Item*>& items)
{
    static_assert(std::is_base_of_v<T, Item>);
    return QQmlListProperty<T>(
        owner, &items,
        [](QQmlListProperty<T>* list) {
            return static_cast<int>(static_cast<const std::vector<Item*>*>(list->data)->size());
        },
        [](QQmlListProperty<T>* list, int index) -> T* {
            const auto* all = static_cast<const std::vector<Item*>*>(list->data);
            return index >= 0 && static_cast<std::size_t>(index) < all->size() ? (*all)[static_cast<std::size_t>(index)]
                                                                               : nullptr;
        });
}

} // namespace

QQmlListProperty<QAbstractItemModel> FilterBoxController::filterBoxModelsPtr()
{
    return listPropertyOf<QAbstractItemModel>(this, m_filterBoxModels);
}

QQmlListProperty<QItemSelectionModel> FilterBoxController::filterBoxSelectionModelsPtr()
{
    return listPropertyOf<QItemSelectionModel>(this, m_filterBoxSelectionModels);
}

FilterCriteriaModel* FilterBoxController::modelFor(librarian::ETrackColumn column) const
{
    for (FilterCriteriaModel* model : m_filterBoxModels)
        if (model->filteringCriteria() == column)
            return model;
    return nullptr;
}

QItemSelectionModel* FilterBoxController::selectionModelFor(librarian::ETrackColumn column) const
{
    for (std::size_t i = 0; i < m_filterBoxModels.size(); ++i)
        if (m_filterBoxModels[i]->filteringCriteria() == column)
            return m_filterBoxSelectionModels[i];
    return nullptr;
}

// --- state ---

void FilterBoxController::setIsWaitingForFilterResult(bool waiting)
{
    m_isWaitingForFilterResult = waiting;
    emit isWaitingForFilterResultChanged();
}

void FilterBoxController::setIgnoreSelectionChange(bool ignore)
{
    if (ignore == m_ignoreSelectionChange)
        return;
    m_ignoreSelectionChange = ignore;
    emit ignoreSelectionChangeChanged();
}

void FilterBoxController::resetFilters()
{
    m_currentFilterModelIndex = kInvalidModelIndex;
    emit currentFilterModelIndexChanged();
    setIsWaitingForFilterResult(false);
    m_filterValues.clearAll();
    for (std::vector<librarian::ColumnValue>& picked : m_pickedValues)
        picked.clear();
}

int FilterBoxController::currentIndexOf(const ulvo::refptr<Property>& property) const
{
    return property ? StringListTranslatorUtils::currentIndexFromState(property->state()) : 0;
}

int FilterBoxController::bpmTolerance()
{
    const int index = currentIndexOf(m_bpmToleranceProperty);
    const auto& table = ProfilePreferencesControl::kBpmToleranceValues;
    if (index >= 0 && static_cast<std::size_t>(index) < table.size())
        return table[static_cast<std::size_t>(index)];
    if (!m_warnedBpmTolerance) {
        m_warnedBpmTolerance = true;
        qCWarning(log_vantor_database) << "BPM tolerance index" << index << "outside the tolerance table: 0 used";
    }
    return 0;
}

// --- selections ---

void FilterBoxController::onFilterSelectionChanged(const QItemSelection&, const QItemSelection&)
{
    if (m_ignoreSelectionChange)
        return;
    if (const ulvo::refptr<StateMap> map = stateMap(); map && map->isUpdatingObservers())
        return;
    const auto* sender = qobject_cast<QItemSelectionModel*>(QObject::sender());
    const auto found = std::find(m_filterBoxSelectionModels.begin(), m_filterBoxSelectionModels.end(), sender);
    if (found == m_filterBoxSelectionModels.end())
        return;
    applySelection(static_cast<int>(found - m_filterBoxSelectionModels.begin()));
}

void FilterBoxController::addFilterValuesOf(
    int position, const librarian::ColumnValue& picked, librarian::FilterValues& filters)
{
    const FilterCriteriaModel* const model = m_filterBoxModels[static_cast<std::size_t>(position)];
    const librarian::ETrackColumn column = model->filteringCriteria();
    const bool compatibleKeys
        = currentIndexOf(m_keyCompatibilityProperty) == ProfilePreferencesControl::kKeyModeCompatibleIndex;
    const bool blank = librarian::isBlank(picked);
    if (column == librarian::TrackColumnKey && compatibleKeys && !blank) {
        filters.addFilterValue(column, picked);
        if (const int* key = std::get_if<int>(&picked)) {
            for (const int compatible : Key::getCompatibleIndices(*key))
                filters.addFilterValue(column, compatible);
        } else {
            qCWarning(log_vantor_database) << "Error on converting Variant to int (key)";
        }
    } else if (column == librarian::TrackColumnBpmAnalyzed && !blank) {
        if (const double* bpm = std::get_if<double>(&picked))
            addBpmRange(filters, *bpm, bpmTolerance(), model->values());
        else
            qCWarning(log_vantor_database) << "Error on converting Variant to double (bpm)";
    } else {
        filters.addFilterValue(column, picked);
    }
}

void FilterBoxController::applySelection(int position)
{
    const auto at = static_cast<std::size_t>(position);
    FilterCriteriaModel* const model = m_filterBoxModels[at];
    QItemSelectionModel* const selection = m_filterBoxSelectionModels[at];

    QModelIndexList selected = selection->selectedIndexes();
    std::sort(selected.begin(), selected.end());
    const QModelIndex allRow = model->index(model->allItemIndex(), 0);
    std::vector<librarian::ColumnValue>& picked = m_pickedValues[at];
    picked.clear();
    if (model->allItemIndex() < 0 || !selected.contains(allRow))
        for (const QModelIndex& index : selected)
            picked.push_back(model->valueAsVariant(index));
    applyPickedValues(position);
}

void FilterBoxController::applyPickedValues(int position)
{
    const auto at = static_cast<std::size_t>(position);
    const librarian::ETrackColumn column = m_filterBoxModels[at]->filteringCriteria();
    const std::vector<librarian::ColumnValue>& picked = m_pickedValues[at];
    librarian::FilterValues newFilters = m_filterValues;
    newFilters.clearColumnValues(column);
    for (const librarian::ColumnValue& value : picked)
        addFilterValuesOf(position, value, newFilters);
    // A change in one box discards the filters of the boxes after it.
    for (std::size_t later = at + 1; later < m_filterBoxModels.size(); ++later) {
        newFilters.clearColumnValues(m_filterBoxModels[later]->filteringCriteria());
        m_pickedValues[later].clear();
    }

    if (newFilters == m_filterValues)
        return;
    m_filterValues = newFilters;
    const ulvo::refptr<LibrarianCollectionController> collection = m_collectionController.lock();
    if (!collection)
        return;
    setIsWaitingForFilterResult(true);
    m_currentFilterModelIndex = position;
    emit currentFilterModelIndexChanged();
    collection->search();
}

void FilterBoxController::selectFilter(librarian::ETrackColumn column, int filterIndex)
{
    FilterCriteriaModel* const model = modelFor(column);
    QItemSelectionModel* const selection = selectionModelFor(column);
    if (!model || !selection)
        return;
    if (filterIndex < 0) {
        qCWarning(log_vantor_database) << "void FilterBoxController::selectFilter(librarian::ETrackColumn, int)"
                                       << "Invalid indexToSelect!";
        return;
    }
    // A row past the end selects nothing.
    if (filterIndex >= model->rowCount())
        return;
    selection->select(model->index(filterIndex, 0), QItemSelectionModel::ClearAndSelect);
}

// --- collections ---

void FilterBoxController::setCollection(LibrarianTrackCollectionPointer collection)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, "setCollection", Qt::QueuedConnection, Q_ARG(LibrarianTrackCollectionPointer, collection));
        return;
    }
    m_observerForwarder->attach(collection);
    // No collection: the boxes are emptied at once.
    if (!collection)
        onTrackCollectionComplete(nullptr);
}

void FilterBoxController::selectAllRow(int position)
{
    FilterCriteriaModel* const model = m_filterBoxModels[static_cast<std::size_t>(position)];
    QItemSelectionModel* const selection = m_filterBoxSelectionModels[static_cast<std::size_t>(position)];
    const QModelIndex all = model->index(model->allItemIndex(), 0);
    if (model->allItemIndex() < 0) {
        selection->clear();
        return;
    }
    selection->select(all, QItemSelectionModel::ClearAndSelect);
    selection->setCurrentIndex(all, QItemSelectionModel::Select | QItemSelectionModel::Current);
}

void FilterBoxController::reselectValues(int position)
{
    const auto at = static_cast<std::size_t>(position);
    FilterCriteriaModel* const model = m_filterBoxModels[at];
    QItemSelectionModel* const selection = m_filterBoxSelectionModels[at];
    const std::vector<librarian::ColumnValue>& picked = m_pickedValues[at];
    if (picked.empty())
        return;
    selection->clear();
    bool found = false;
    for (int row = model->allItemIndex() + 1; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (std::find(picked.begin(), picked.end(), model->valueAsVariant(index)) == picked.end())
            continue;
        selection->select(index, QItemSelectionModel::Select);
        found = true;
    }
    if (!found && model->allItemIndex() >= 0)
        selection->select(model->index(model->allItemIndex(), 0), QItemSelectionModel::Select);
}

void FilterBoxController::onTrackCollectionTracksInserted(
    const LibrarianTrackCollectionPointer& trackCollection, int, int)
{
    // Counted once the batch is complete: an append publishes its size
    // before it rebuilds the distinct values, and reports only after that.
    m_insertionReports.fetch_add(1);
    if (QThread::currentThread() != thread()) {
        // A job appends in many small batches: the boxes follow a frame at a
        // time, with no post (nor wake-up) once a batch.
        m_insertionReport.raise();
        return;
    }
    static_cast<void>(refillGrownBoxes(trackCollection));
}

bool FilterBoxController::refillGrownBoxes(const LibrarianTrackCollectionPointer& trackCollection)
{
    if (!trackCollection || trackCollection != m_observerForwarder->collection())
        return false;
    // Read before the values: a batch reported meanwhile counts as growth.
    // The size would not do: a frame between an append's size and its
    // values would take the old values and swallow the batch's report.
    const std::uint64_t reports = m_insertionReports.load();
    if (trackCollection == m_filledCollection.lock() && reports == m_filledReports)
        return false;
    m_filledCollection = trackCollection;
    m_filledReports = reports;
    const bool ignoring = m_ignoreSelectionChange;
    m_ignoreSelectionChange = true;
    for (std::size_t at = 0; at < m_filterBoxModels.size(); ++at) {
        FilterCriteriaModel* const model = m_filterBoxModels[at];
        if (model->collection() != trackCollection)
            continue;
        model->setCollection(trackCollection);
        // Rows may have moved under the selection: the picked values again.
        reselectValues(static_cast<int>(at));
    }
    m_ignoreSelectionChange = ignoring;
    return true;
}

void FilterBoxController::onTrackCollectionComplete(LibrarianTrackCollectionPointer trackCollection)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, "onTrackCollectionComplete", Qt::QueuedConnection,
            Q_ARG(LibrarianTrackCollectionPointer, trackCollection));
        return;
    }
    if (trackCollection && !trackCollection->isComplete())
        return;
    // A completion posted before another collection was attached is stale.
    if (trackCollection != m_observerForwarder->collection())
        return;
    // None of the selection changes below changes the filters.
    m_ignoreSelectionChange = true;
    m_collection = trackCollection;
    m_filledCollection = trackCollection;
    m_filledReports = m_insertionReports.load();
    const int first
        = trackCollection && trackCollection->isFilterBased() ? std::max(m_currentFilterModelIndex + 1, 0) : 0;
    const int boxes = static_cast<int>(m_filterBoxModels.size());
    for (int position = first; position < boxes; ++position) {
        FilterCriteriaModel* const model = m_filterBoxModels[static_cast<std::size_t>(position)];
        model->setCollection(trackCollection);
        m_filterValues.clearColumnValues(model->filteringCriteria());
        m_pickedValues[static_cast<std::size_t>(position)].clear();
        selectAllRow(position);
    }
    for (int position = 0; position < std::min(first, boxes); ++position)
        reselectValues(position);
    m_ignoreSelectionChange = false;
    if (m_isWaitingForFilterResult && trackCollection && trackCollection->isComplete())
        setIsWaitingForFilterResult(false);
}

// --- preferences ---

void FilterBoxController::stateChanged(Property* property)
{
    if (!property)
        return;
    if (QThread::currentThread() != thread()) {
        const ulvo::refptr<Property> held(property);
        QMetaObject::invokeMethod(
            this, [this, held] { stateChanged(held.get()); }, Qt::QueuedConnection);
        return;
    }
    if (property == m_keyDisplayModeProperty.get()) {
        const int mode = currentIndexOf(m_keyDisplayModeProperty);
        if (mode == m_keyDisplayMode)
            return;
        m_keyDisplayMode = mode;
        if (FilterCriteriaModel* const keys = modelFor(librarian::TrackColumnKey); keys && keys->rowCount() > 0)
            emit keys->dataChanged(keys->index(0, 0), keys->index(keys->rowCount() - 1, 0));
        return;
    }
    librarian::ETrackColumn column;
    if (property == m_bpmToleranceProperty.get())
        column = librarian::TrackColumnBpmAnalyzed;
    else if (property == m_keyCompatibilityProperty.get())
        column = librarian::TrackColumnKey;
    else
        return;
    if (m_ignoreSelectionChange)
        return;
    // The filter rebuilt from the box's picked values under the new setting.
    for (std::size_t at = 0; at < m_filterBoxModels.size(); ++at)
        if (m_filterBoxModels[at]->filteringCriteria() == column)
            applyPickedValues(static_cast<int>(at));
}
