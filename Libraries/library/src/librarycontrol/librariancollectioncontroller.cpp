#include "library/librarycontrol/librariancollectioncontroller.h"

#include "library/clientpaths.h"
#include "library/analysis/analysiscontroller.h"
#include "propertyswitch.h"
#include "library/librarycontrol/browserjobs.h"
#include "library/librarycontrol/collectionfiltersource.h"
#include "library/preferences/librarypreferences.h"
#include "library/librarycontrol/librariancontroller.h"
#include "library/librarylogging.h"

#include "jobs/framework/job.h"
#include "jobs/framework/jobcontroller.h"
#include "jobs/framework/jobmonitornode.h"

#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/lists/list.h"

#include "state/files/configuration.h"
#include "state/translator.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/externalcontrollertranslator.h"
#include "state/translators/integertranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/urltranslator.h"

#include "ulvo/timeservice.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMetaObject>
#include <QLoggingCategory>
#include <QQmlEngine>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <ThreadWeaver/ResourceRestrictionPolicy>

#include <algorithm>
#include <utility>

namespace
{

std::string deckPath(unsigned deck, const char* rest)
{
    return "/Engine/Deck" + std::to_string(deck) + rest;
}

std::string padPath(unsigned deck, const char* area, unsigned pad)
{
    return "/Engine/Deck" + std::to_string(deck) + "/" + area + "/Pad" + std::to_string(pad) + "/SamplePath";
}

using librarycontrol::isOn;

void setOff(const ulvo::refptr<Property>& property)
{
    const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
    if (auto* twoState = qobject_cast<TwoStateTranslator*>(translator.get()); twoState && twoState->state())
        twoState->toggle(false);
}

State actionState()
{
    return ActionTriggerTranslator::createInitialState(false, false, "Off", "On");
}

Q_LOGGING_CATEGORY(log_vantor_database_collector_browser, "ulvo.vantor.database.collector")

// At most one collection job and one file check run at a time, for every
// collection controller of the program.
ThreadWeaver::ResourceRestrictionPolicy& collectionJobPolicy()
{
    static ThreadWeaver::ResourceRestrictionPolicy policy(1);
    return policy;
}

ThreadWeaver::ResourceRestrictionPolicy& fileExistsJobPolicy()
{
    static ThreadWeaver::ResourceRestrictionPolicy policy(1);
    return policy;
}

bool isMainThread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return !application || QThread::currentThread() == application->thread();
}

} // namespace

LibrarianCollectionController::LibrarianCollectionController(QObject* parent)
    : AbstractCollectionController(nullptr, "Collection", nullptr)
    , m_cache(TrackCollectionCache::kDesktopMaximumCost)
    , m_collectionObserver(std::make_shared<Observer>(this))
{
    setParent(parent);
}

LibrarianCollectionController::LibrarianCollectionController(StateNode* parentNode, const std::string& nodeName,
    StateMap* map, const std::string& viewVisibilityPath, ulvo::TimeService* timer,
    AnalysisController* analysisController, std::shared_ptr<librarian::Librarian> librarian,
    LibrarianController* librarianController, const ulvo::weakptr<JobController>& jobController)
    : AbstractCollectionController(parentNode, nodeName, map)
    , m_librarianController(librarianController)
    , m_librarian(librarian)
    , m_timer(timer)
    , m_analysisController(analysisController)
    , m_jobController(jobController)
    , m_numberOfDecks(map ? Configuration::numberOfDecks(map) : 0)
    , m_cache(map && Configuration::isEmbedded(map) ? TrackCollectionCache::kEmbeddedMaximumCost
                                                    : TrackCollectionCache::kDesktopMaximumCost)
    , m_collectionObserver(std::make_shared<Observer>(this))
    , m_map(map)
{
    m_model = std::make_shared<LibrarianCollectionModel>(m_librarianController);
    connect(m_model.get(), &LibrarianCollectionModel::trackCollectionChanged, this,
        &LibrarianCollectionController::onModelChangedTrackCollection);
    // The last row that can be selected follows the rows the views were told
    // of, including rows of a loading list withdrawn when another replaces it.
    connect(m_model.get(), &QAbstractItemModel::rowsInserted, this, [this] { updateMaximumSelectionIndex(); });
    connect(m_model.get(), &QAbstractItemModel::rowsRemoved, this, [this] { updateMaximumSelectionIndex(); });
    connect(m_model.get(), &QAbstractItemModel::modelReset, this, [this] { updateMaximumSelectionIndex(); });
    QQmlEngine::setObjectOwnership(m_model.get(), QQmlEngine::CppOwnership);
    m_model->setAppStartTime(QDateTime::currentSecsSinceEpoch());
    m_model->setLibrarian(librarian);
    collectionSelectionModelPtr()->setModel(m_model.get());

    m_isReordering
        = registerProperty("IsReordering", TwoStateTranslator::createInitialState(false, false, "No", "Yes", false), 0);
    if (map) {
        const bool deckSets = Configuration::isULVODJ(map);
        for (unsigned deck = 1; deck <= m_numberOfDecks; ++deck) {
            const ulvo::refptr<Property> addAndLoad
                = map->getProperty(std::string(LibraryClientPaths::kAddToDatabaseAndLoadToDeck) + std::to_string(deck));
            addAndLoad->addObserver(this);
            m_addAndLoad.push_back(addAndLoad);
            m_loadToDeck.push_back(map->getProperty(deckPath(deck, "/LoadToDeck")));
            m_deckContent.push_back(map->getProperty(deckPath(deck, "/Track/TrackName")));
            if (!deckSets)
                continue;
            m_patternFiles.push_back(map->getProperty(deckPath(deck, "/ZIR/ZIRFilename")));
            m_samplerFiles.push_back(map->getProperty(deckPath(deck, "/Sampler/SamplerFilename")));
            for (unsigned pad = 1; pad <= 8; ++pad)
                m_deckContent.push_back(map->getProperty(padPath(deck, "ZIR", pad)));
            for (unsigned pad = 1; pad <= 16; ++pad)
                m_deckContent.push_back(map->getProperty(padPath(deck, "Sampler", pad)));
        }
    }
    m_analyzeSelectedTracks = registerProperty("AnalyzeSelectedTracks", actionState(), Observe | AssignableInput);
    m_reAnalyzeSelectedTracks = registerProperty("ReAnalyzeSelectedTracks", actionState(), Observe | AssignableInput);
    m_reReadMetadata = registerProperty("ReReadMetadataOfSelectedTracks", actionState(), Observe | AssignableInput);
    if (map)
        m_analysisQueue = map->getProperty(LibraryClientPaths::kAddTrackToAnalysisQueue);
    if (librarian) {
        const QPointer<LibrarianCollectionController> self(this);
        m_databaseChangeToken = librarian->setFuctionToCallWhenDatabaseChanges([self] {
            if (self)
                self->onDatabaseChange();
        });
    }
    if (map) {
        m_collections = map->getProperty(LibraryClientPaths::kCollections);
        // The notation follows the browser's preferences (none without a browser).
        m_keyDisplayMode = librarianController
            ? librarianController->preferences().property(LibraryPreference::KeyDisplayMode)
            : ulvo::refptr<Property>();
        if (m_keyDisplayMode)
            m_keyDisplayMode->addObserver(this);
        if (!viewVisibilityPath.empty()) {
            m_viewVisibility = map->getProperty(viewVisibilityPath);
            m_viewVisibility->addObserver(this);
        }
    }
}

LibrarianCollectionController::~LibrarianCollectionController()
{
    m_collectionObserver->detachOwner();
    if (m_collectionJob)
        m_collectionJob->abortJob();
    if (m_fileExistsJob)
        m_fileExistsJob->abortJob();
    if (const std::shared_ptr<librarian::Librarian> librarian = m_librarian.lock(); librarian && m_databaseChangeToken)
        librarian->resetFuctionToCallWhenDatabaseChanges(m_databaseChangeToken);
    for (const ulvo::refptr<Property>& property : m_addAndLoad)
        property->removeObserver(this);
    if (m_keyDisplayMode)
        m_keyDisplayMode->removeObserver(this);
    if (m_viewVisibility)
        m_viewVisibility->removeObserver(this);
    if (m_model)
        storeColumnSorting();
}

void LibrarianCollectionController::setEmptyCollection(int collectionType)
{
    if (isOnOwnThread()) {
        internalSetEmptyCollection(collectionType);
        return;
    }
    const ulvo::refptr<LibrarianController> librarianController = m_librarianController.lock();
    if (librarianController && librarianController->isClosing())
        return;
    // The caller waits until the empty list is shown, but not for ever: the
    // controller's thread may itself be waiting for the caller.
    const auto shown = std::make_shared<QSemaphore>(0);
    const QPointer<LibrarianCollectionController> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, collectionType, shown] {
            if (self)
                self->internalSetEmptyCollection(collectionType);
            shown->release();
        },
        Qt::QueuedConnection);
    if (!shown->tryAcquire(1, kEmptyCollectionWaitMs))
        qCWarning(log_library) << "The track list did not show its empty list within" << kEmptyCollectionWaitMs
                               << "ms; going on without waiting";
}

void LibrarianCollectionController::internalSetEmptyCollection(int collectionType)
{
    setClearing(true);
    if (m_collectionJob) {
        m_collectionJob->abortJob();
        m_collectionJob.reset();
    }
    m_lastSettings = CollectionJobSettings();
    if (const std::shared_ptr<librarian::Librarian> librarian = m_librarian.lock()) {
        auto collection = std::make_shared<librarian::TrackCollection>(
            *librarian, static_cast<librarian::ETrackCollectionType>(collectionType), false);
        (void)collection->setComplete(true, librarian::DatabaseInterruptor());
        setCollection(collection);
    } else {
        m_collectionType.store(collectionType);
        m_empty.store(true);
        m_complete.store(true);
        emit currentCollectionTypeChanged();
    }
    setClearing(false);
}

void LibrarianCollectionController::stateChanged(Property* property)
{
    if (!property)
        return;
    {
        const ulvo::refptr<Translator> translator = property->translator();
        const auto* controller = dynamic_cast<const ExternalControllerTranslator*>(translator.get());
        if (controller && controller->lastChangeType() > kHighestHandledChangeType)
            return;
    }
    if (!isMainThread()) {
        const QPointer<LibrarianCollectionController> self(this);
        const ulvo::refptr<Property> held(property);
        auto call = [self, held] {
            if (self)
                self->stateChanged(held.get());
        };
        if (m_timer)
            m_timer->scheduleCallForIdleThread(std::move(call));
        else
            QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(call), Qt::QueuedConnection);
        return;
    }
    // The track actions act when turned on; the node resets each one.
    if (property == m_analyzeSelectedTracks.get() || property == m_reAnalyzeSelectedTracks.get()
        || property == m_reReadMetadata.get()) {
        if (!isOn(property))
            return;
        if (property == m_analyzeSelectedTracks.get())
            analyzeSelectedTracks();
        else if (property == m_reAnalyzeSelectedTracks.get())
            reAnalyzeSelectedTracks();
        else
            reReadMetadataOfSelectedTracks();
        setOff(ulvo::refptr<Property>(property));
        return;
    }
    // The user moved the current row during an insertion: the list will not
    // jump to the inserted rows.
    if (property == currentIndexProperty().get()) {
        if (isInserting() && !isUpdatingIndex())
            m_insertStarted = false;
        return;
    }
    if (property == m_keyDisplayMode.get()) {
        notifyModelAboutChangedKeyDisplayMode();
        return;
    }
    if (property == searchProperty().get()) {
        restartLastCollectionJob();
        return;
    }
    if (property == m_viewVisibility.get()) {
        onViewVisibilityChanged(property);
        return;
    }
    for (std::size_t index = 0; index < m_addAndLoad.size(); ++index) {
        if (m_addAndLoad[index].get() != property)
            continue;
        const QUrl url = UrlTranslator::urlFromState(property->state());
        if (url.isEmpty())
            return;
        if (!addTrackToDatabaseAndLoadToTrackDeck(url, static_cast<int>(index) + 1))
            qCWarning(log_library) << "The file dropped on deck" << index + 1 << "could not be added:" << url;
        // Emptied each time, so the same file dropped again starts again.
        stateMap()->sendStateReplace(property, UrlTranslator::createInitialState(QUrl(), false));
        return;
    }
}

void LibrarianCollectionController::onViewVisibilityChanged(Property* property)
{
    if (!TwoStateTranslator::isTwoStateType(property->stateType()) || !isOn(property))
        return;
    const bool restart = m_invalidatedWhileHidden.exchange(false);
    if (m_deferredInvalidations.load() > 0 || restart)
        clearTrackCollectionCache();
    if (restart)
        restartLastCollectionJob();
    m_deferredInvalidations.store(0);
}

void LibrarianCollectionController::deferInvalidation()
{
    ++m_deferredInvalidations;
    m_invalidatedWhileHidden.store(true);
}

void LibrarianCollectionController::onDatabaseChange()
{
    clearTrackCollectionCache();
}

void LibrarianCollectionController::clearTrackCollectionCache()
{
    if (!isOnOwnThread()) {
        QMetaObject::invokeMethod(this, "clearTrackCollectionCache", Qt::QueuedConnection);
        return;
    }
    m_cache.clear();
}

int LibrarianCollectionController::keyNotation() const
{
    if (!m_keyDisplayMode)
        return 0;
    const ulvo::refptr<Translator> translator = m_keyDisplayMode->translator();
    if (qobject_cast<StringListTranslator*>(translator.get()))
        return std::max(StringListTranslatorUtils::currentIndexFromState(m_keyDisplayMode->state()), 0);
    if (const auto* integer = qobject_cast<IntegerTranslator*>(translator.get()))
        return integer->getUnnormalized();
    return 0;
}

void LibrarianCollectionController::notifyModelAboutChangedKeyDisplayMode()
{
    if (m_model)
        m_model->dataChangedForRole(kKeyRole);
}

void LibrarianCollectionController::sortColumn(QString role, Qt::SortOrder sortOrder, bool append)
{
    if (!m_lastSettings.resultCollection)
        return;
    const librarian::ETrackColumn column = LibrarianCollectionModel::convertToLibrarianColumn(
        static_cast<AbstractCollectionModel::Roles>(AbstractCollectionModel::keyForRole(role)));
    const librarian::EOrder order = LibrarianCollectionModel::convertToLibrarianOrder(sortOrder);
    librarian::TrackOrdering ordering;
    if (append) {
        ordering = m_lastSettings.ordering;
        const auto held = std::find_if(
            ordering.begin(), ordering.end(), [column](const auto& pair) { return pair.first == column; });
        if (held != ordering.end())
            held->second = order;
        else
            ordering.emplace_back(column, order);
    } else {
        ordering.emplace_back(column, order);
    }
    CollectionJobSettings settings = m_lastSettings;
    settings.ordering = ordering;
    startNewCollectionJob(settings);
}

void LibrarianCollectionController::abortCollectionJob(QString devicePath)
{
    if (!m_collectionJob || !m_lastSettings.device)
        return;
    if (QString::fromStdString(m_lastSettings.device->getPath()) != devicePath)
        return;
    m_collectionJob->abortJob();
    m_lastSettings = CollectionJobSettings();
}

void LibrarianCollectionController::setClearing(bool clearing)
{
    if (m_isClearing == clearing)
        return;
    m_isClearing = clearing;
    emit isClearingChanged(clearing);
}

void LibrarianCollectionController::storeColumnSorting()
{
    if (m_model)
        AbstractCollectionController::storeColumnSorting(m_model->sorting());
}

// --- collection jobs ---------------------------------------------------------

bool LibrarianCollectionController::isOnOwnThread() const
{
    return QThread::currentThread() == thread();
}

bool LibrarianCollectionController::isEmbedded() const
{
    return m_map && Configuration::isEmbedded(m_map);
}

std::shared_ptr<BrowserJobs> LibrarianCollectionController::browserJobs() const
{
    const ulvo::refptr<LibrarianController> controller = m_librarianController.lock();
    return controller ? controller->browserJobs() : nullptr;
}

QString LibrarianCollectionController::searchText() const
{
    const ulvo::refptr<Property>& search = searchProperty();
    return search ? StringTranslator::stringFromState(search->state()) : QString();
}

librarian::FilterValues LibrarianCollectionController::currentFilters() const
{
    const auto* source = dynamic_cast<const CollectionFilterSource*>(m_filterBox.data());
    return source ? source->filters() : librarian::FilterValues();
}

bool LibrarianCollectionController::isCurrentCollectionComplete() const
{
    return m_complete.load();
}

std::shared_ptr<librarian::TrackCollection> LibrarianCollectionController::getDisplayedCollection() const
{
    return m_model ? m_model->displayCollection() : nullptr;
}

void LibrarianCollectionController::startNewCollectionJob(CollectionJobSettings settings)
{
    if (!settings.isValid()) {
        qCWarning(log_vantor_database_collector_browser) << "Invalid CollectionJob::Settings object";
        return;
    }
    if (m_startNesting > 0)
        return;
    ++m_startNesting;
    struct Leave {
        int& nesting;
        ~Leave() { --nesting; }
    } leave { m_startNesting };

    resetSearchIfNewBaseCollection(settings);
    const ulvo::refptr<JobController> jobs = m_jobController.lock();
    const std::shared_ptr<librarian::Librarian> librarian = m_librarian.lock();
    const std::shared_ptr<BrowserJobs> makers = browserJobs();
    if (!jobs || !librarian || !makers)
        return;
    settings.librarian = librarian;
    settings.columnFilters = currentFilters();
    settings.searchString = searchText();
    settings.searchColumns = librarian->getColumnsToIncludeInSearch();

    bool startJob = false;
    if (settings.trackCollectionType == librarian::TrackCollectionFilesystem)
        prepareFilesystemJob(startJob, settings);
    else
        prepareDatabaseJob(startJob, settings);

    if (startJob) {
        if (m_collectionJob)
            m_collectionJob->abortJob();
        std::unique_ptr<ThreadWeaver::JobInterface> job = makers->makeCollectionJob(settings);
        JobController::lockAndAssignQueuePolicy(job.get(), &collectionJobPolicy());
        m_collectionJob = jobs->enqueueJob(job.release(), QStringLiteral("Updating Track List"),
            QString::fromLatin1(JobController::kIconRefresh), true, false);
        if (JobEndBeacon* const beacon = m_collectionJob.data())
            connect(
                beacon, &JobEndBeacon::done, this, [this, beacon] { onCollectionJobFinished(beacon); },
                Qt::DirectConnection);
    } else if (m_collectionJob) {
        // Answered without a job: the list waits for none, so an earlier job
        // still running must not change what is shown when it ends.
        const QSharedPointer<JobEndBeacon> replaced = std::exchange(m_collectionJob, {});
        replaced->abortJob();
        updateIsRenumberingTrackOrder();
    }
    m_lastSettings = settings;
}

void LibrarianCollectionController::resetSearchIfNewBaseCollection(const CollectionJobSettings& settings)
{
    const CollectionJobSettings& last = m_lastSettings;
    if (settings.listPath == last.listPath && settings.listId == last.listId && settings.listType == last.listType
        && settings.trackCollectionType == last.trackCollectionType && settings.databaseType == last.databaseType
        && settings.searchString == last.searchString)
        return;
    const ulvo::refptr<Property>& search = searchProperty();
    if (search && m_map && !searchText().isEmpty())
        m_map->sendStateReplace(search.get(), StringTranslator::createInitialState());
}

void LibrarianCollectionController::prepareDatabaseJob(bool& startJob, CollectionJobSettings& settings)
{
    CollectionJobSettings cached;
    const TrackCollectionCache::Fit fit = m_cache.getBestFit(settings, cached);
    const auto create = [&settings, this] {
        return librarian::TrackCollection::createTrackCollectionAndRegisterAtLibrarian(
            *settings.librarian, settings.trackCollectionType, !isEmbedded());
    };
    if (fit == TrackCollectionCache::ExactFit) {
        settings.resultCollection = cached.resultCollection;
    } else if (fit == TrackCollectionCache::BaseFit) {
        settings.baseCollection = cached.resultCollection;
        settings.resultCollection = create();
    } else {
        settings.resultCollection = create();
    }
    const std::shared_ptr<librarian::TrackCollection>& result = settings.resultCollection;
    result->setColumnFilters(settings.columnFilters);
    if (fit != TrackCollectionCache::ExactFit) {
        startJob = true;
        librarian::TrackCollection::SearchStringsWithColumns search { settings.searchWords(), settings.searchColumns };
        result->setSearchStringsAndSearchColumnsWithColumnOrdering(search, settings.ordering);
        result->setDevice(settings.device);
    }
    if (!settings.searchString.isEmpty())
        result->setTrackCollectionType(static_cast<librarian::ETrackCollectionType>(
            result->getTrackCollectionType() | librarian::TrackCollectionModifiedTracks));
    setCollection(result);
}

void LibrarianCollectionController::prepareFilesystemJob(bool& startJob, CollectionJobSettings& settings)
{
    if (settings.baseCollection && settings.baseCollection->getOrdering() == settings.ordering
        && settings.searchString.isEmpty()) {
        settings.resultCollection = settings.baseCollection;
        setCollection(settings.resultCollection);
        return;
    }
    settings.resultCollection = librarian::TrackCollection::createTrackCollectionAndRegisterAtLibrarian(
        *settings.librarian, settings.trackCollectionType, !isEmbedded());
    settings.resultCollection->setColumnFilters(settings.columnFilters);
    settings.resultCollection->setOrdering(settings.ordering);
    if (!settings.searchString.isEmpty())
        settings.resultCollection->setTrackCollectionType(static_cast<librarian::ETrackCollectionType>(
            settings.resultCollection->getTrackCollectionType() | librarian::TrackCollectionModifiedTracks));
    setCollection(settings.resultCollection);
    startJob = true;
}

void LibrarianCollectionController::restartLastCollectionJob()
{
    const std::shared_ptr<librarian::Librarian> librarian = m_librarian.lock();
    // Before any list was shown there is nothing to start again.
    if (!librarian || m_startNesting > 0 || !m_lastSettings.isValid())
        return;
    CollectionJobSettings settings = m_lastSettings;
    if (!m_lastSettings.canBeBaseFor(searchText(), librarian->getColumnsToIncludeInSearch(), currentFilters()))
        settings.baseCollection.reset();
    startNewCollectionJob(settings);
}

void LibrarianCollectionController::onCollectionJobFinished(JobEndBeacon* beacon)
{
    const std::shared_ptr<BrowserJobs> makers = browserJobs();
    const CollectionJobSettings* settings
        = makers && beacon ? makers->collectionJobSettings(beacon->baseJob()) : nullptr;
    const Job* job = beacon ? JobController::getJobPtr(beacon->baseJob()) : nullptr;
    if (!settings || !job)
        return;
    const auto status = job->status();
    // The type the job handed back with its result, given here, on the thread
    // that shows it. The list may have shown the result, and read its kind,
    // while the job filled it: it is told again.
    if (settings->resultCollection && settings->resultCollectionType != librarian::TrackCollectionNone) {
        const bool changed = settings->resultCollection->getTrackCollectionType() != settings->resultCollectionType;
        settings->resultCollection->setTrackCollectionType(settings->resultCollectionType);
        if (changed && settings->resultCollection == m_currentCollection) {
            m_collectionType.store(settings->resultCollectionType);
            emit currentCollectionTypeChanged();
        }
    }
    if (status == ThreadWeaver::JobInterface::Status_Success
        && settings->trackCollectionType != librarian::TrackCollectionFilesystem)
        m_cache.insert(*settings);
    if (beacon != m_collectionJob.data())
        return;
    if (status == ThreadWeaver::JobInterface::Status_Failed && m_currentCollection)
        setEmptyCollection(m_currentCollection->getTrackCollectionType());
    m_collectionJob.reset();
    updateIsRenumberingTrackOrder();
}

// --- the shown collection ------------------------------------------------------

void LibrarianCollectionController::setCollection(const std::shared_ptr<librarian::TrackCollection>& collection)
{
    m_currentCollection = collection;
    m_collectionType.store(collection ? collection->getTrackCollectionType() : 0);
    m_empty.store(!collection || collection->size() == 0);
    m_complete.store(!collection || collection->isComplete());
    // Updating must be on before a complete collection reports at once below.
    setStateFlag(updatingProperty(), !m_complete.load());
    setStateFlag(searchingProperty(), !m_complete.load() && !m_lastSettings.searchString.isEmpty());
    m_collectionObserver->attach(collection);
    setIsShowingSearchResult(collection && (collection->isSearchBased() || collection->isFilterBased()));
    updateIsRenumberingTrackOrder();
    internalSetTrackCollection(collection);
}

void LibrarianCollectionController::internalSetTrackCollection(
    const std::shared_ptr<librarian::TrackCollection>& collection)
{
    const bool complete = !collection || collection->isComplete();
    setStateFlag(updatingProperty(), !complete);
    setStateFlag(searchingProperty(), !complete && !m_lastSettings.searchString.isEmpty());
    if (QItemSelectionModel* selection = collectionSelectionModelPtr()) {
        m_previousSelection = getSelectedRowRanges();
        m_previousCurrentRow = selection->currentIndex().isValid() ? selection->currentIndex().row() : -1;
    }
    if (m_model) {
        const bool resorting = m_model->setCollectionAndReportReordering(collection);
        if (resorting != m_isResortingPrevious) {
            m_isResortingPrevious = resorting;
            emit isCurrentCollectionResortingPreviousChanged();
        }
    }
    if (m_filterBox && m_filterBox->metaObject()->indexOfMethod("setCollection(LibrarianTrackCollectionPointer)") >= 0)
        QMetaObject::invokeMethod(
            m_filterBox.data(), "setCollection", Q_ARG(LibrarianTrackCollectionPointer, collection));
    propagateSorting();
}

void LibrarianCollectionController::propagateSorting()
{
    if (!m_currentCollection || m_currentCollection->getOrdering().empty())
        return;
    QObject* target = nullptr;
    bool keepPlayOrder = false;
    if (m_currentCollection->isSeratoBased()) {
        target = m_serato;
        keepPlayOrder = true;
    } else if (m_currentCollection->isCrateBased() || m_currentCollection->isWholeDatabase()
        || m_currentCollection->isWholeDevice()) {
        target = m_crates;
    } else if (m_currentCollection->isITunesBased()) {
        target = m_iTunes;
    }
    if (!target || target->metaObject()->indexOfMethod("setColumnSorting(ColumnSorting)") < 0)
        return;
    const ColumnSorting sorting
        = LibrarianCollectionModel::convertFromLibrarianSorting(m_currentCollection->getOrdering(), keepPlayOrder);
    QMetaObject::invokeMethod(target, "setColumnSorting", Q_ARG(ColumnSorting, sorting));
}

void LibrarianCollectionController::setStateFlag(const ulvo::refptr<Property>& property, bool on)
{
    const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
    if (auto* twoState = qobject_cast<TwoStateTranslator*>(translator.get()); twoState && twoState->state() != on)
        twoState->toggle(on);
}

void LibrarianCollectionController::setIsShowingSearchResult(bool showing)
{
    if (m_isShowingSearchResult == showing)
        return;
    m_isShowingSearchResult = showing;
    emit isShowingSearchResultChanged();
}

void LibrarianCollectionController::updateIsRenumberingTrackOrder()
{
    bool renumbering = false;
    const ulvo::refptr<LibrarianController> controller = m_librarianController.lock();
    QObject* playlists = controller ? controller->playlistsControllerPtr() : nullptr;
    if (m_currentCollection && m_currentCollection->isPlaylistBased() && m_currentCollection->getList() && playlists
        && playlists->metaObject()->indexOfMethod("hasActiveRenumberingsFor(qlonglong)") >= 0) {
        const qlonglong id = m_currentCollection->getList()->getUniqueId();
        (void)QMetaObject::invokeMethod(
            playlists, "hasActiveRenumberingsFor", Q_RETURN_ARG(bool, renumbering), Q_ARG(qlonglong, id));
    }
    if (renumbering == m_isRenumberingTrackOrder)
        return;
    m_isRenumberingTrackOrder = renumbering;
    emit isRenumberingTrackOrderChanged();
}

void LibrarianCollectionController::onTrackCollectionTracksInserted(
    const std::shared_ptr<librarian::TrackCollection>& collection, int, int)
{
    // Reports of other threads reach the views through the model, whose
    // announced rows the selection follows.
    if (!isOnOwnThread())
        return;
    if (collection && collection == m_currentCollection)
        updateMaximumSelectionIndex();
}

void LibrarianCollectionController::onTrackCollectionInvalidated(
    const std::shared_ptr<librarian::TrackCollection>& collection)
{
    if (!isOnOwnThread()) {
        // One restart for a burst: the first report of a window starts the
        // timer (on the controller's thread), later ones only count.
        if (m_deferredInvalidations.fetch_add(1) == 0) {
            const QPointer<LibrarianCollectionController> self(this);
            QMetaObject::invokeMethod(
                this,
                [self, collection] {
                    if (!self)
                        return;
                    QTimer::singleShot(kInvalidationDelayMs, Qt::PreciseTimer, self.data(), [self, collection] {
                        if (self)
                            self->handleInvalidation(collection);
                    });
                },
                Qt::QueuedConnection);
        }
        return;
    }
    handleInvalidation(collection);
}

void LibrarianCollectionController::handleInvalidation(const std::shared_ptr<librarian::TrackCollection>& collection)
{
    if (!m_viewVisibility || !TwoStateTranslator::isTwoStateType(m_viewVisibility->stateType())) {
        // Nothing to restart, but the burst is over: later reports start their own window.
        m_deferredInvalidations.store(0);
        return;
    }
    const std::shared_ptr<librarian::TrackCollection> displayed = getDisplayedCollection();
    if (isEmbedded() && !isOn(m_viewVisibility.get())) {
        if (collection && collection == displayed)
            m_invalidatedWhileHidden.store(true);
        return;
    }
    clearTrackCollectionCache();
    if (collection && collection == displayed)
        restartLastCollectionJob();
    m_deferredInvalidations.store(0);
}

void LibrarianCollectionController::onTrackCollectionComplete(
    const std::shared_ptr<librarian::TrackCollection>& collection)
{
    if (!collection)
        return;
    if (!isOnOwnThread()) {
        const QPointer<LibrarianCollectionController> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, collection] {
                if (self)
                    self->onTrackCollectionComplete(collection);
            },
            Qt::QueuedConnection);
        return;
    }
    if (m_currentCollection && *m_currentCollection == *collection) {
        m_complete.store(true);
        setStateFlag(updatingProperty(), false);
        setStateFlag(searchingProperty(), false);
    }
    const std::shared_ptr<librarian::Librarian> librarian = m_librarian.lock();
    if (!librarian || !librarian->isImportRunning()) {
        // The model hears of the end on its own and may take the collection
        // later: the check starts once the model shows it.
        m_fileCheckDue = collection;
        QMetaObject::invokeMethod(this, "startFileExistsJobForCurrentCollection", Qt::QueuedConnection);
    }
    emit trackCollectionComplete();
}

void LibrarianCollectionController::checkFilesOfShownCollectionAgain()
{
    if (!isOnOwnThread()) {
        QMetaObject::invokeMethod(this, "checkFilesOfShownCollectionAgain", Qt::QueuedConnection);
        return;
    }
    // A check under way may have read the files before the change.
    if (m_fileExistsJob) {
        m_fileExistsJob->abortJob();
        m_fileExistsJob.reset();
        m_fileExistsCollection.reset();
    }
    startFileExistsJobForCurrentCollection();
}

void LibrarianCollectionController::startFileExistsJobForCurrentCollection()
{
    if (!isOnOwnThread()) {
        QMetaObject::invokeMethod(this, "startFileExistsJobForCurrentCollection", Qt::QueuedConnection);
        return;
    }
    const std::shared_ptr<librarian::TrackCollection> displayed = getDisplayedCollection();
    if (const std::shared_ptr<librarian::TrackCollection> due = m_fileCheckDue.lock(); due && displayed != due)
        return;
    m_fileCheckDue.reset();
    // A search narrows a list whose files were checked when it was shown: a
    // check of every result while the user types would compete with the
    // next keystroke's search.
    if (!displayed || displayed->isSearchBased())
        return;
    if (m_fileExistsJob) {
        if (m_fileExistsCollection && m_fileExistsCollection->compare(displayed) != 0)
            return;
        m_fileExistsJob->abortJob();
        m_fileExistsJob.reset();
        m_fileExistsCollection.reset();
    }
    if (displayed->size() == 0 || !m_map
        || !(Configuration::isULVODJ(m_map) || Configuration::isKS05(m_map) || Configuration::isTessaro(m_map)))
        return;
    const ulvo::refptr<JobController> jobs = m_jobController.lock();
    const std::shared_ptr<BrowserJobs> makers = browserJobs();
    const std::shared_ptr<librarian::Librarian> librarian = m_librarian.lock();
    if (!jobs || !makers || !librarian)
        return;
    std::unique_ptr<ThreadWeaver::JobInterface> job = makers->makeFileExistsJob(librarian, displayed);
    JobController::lockAndAssignQueuePolicy(job.get(), &fileExistsJobPolicy());
    m_fileExistsJob = jobs->enqueueJob(
        job.release(), QStringLiteral("Checking files"), QString::fromLatin1(JobController::kIconDefault), true, false);
    m_fileExistsCollection = displayed;
    if (JobEndBeacon* const beacon = m_fileExistsJob.data())
        connect(
            beacon, &JobEndBeacon::done, this, [this, beacon] { onFileExistsJobFinished(beacon); },
            Qt::DirectConnection);
}

void LibrarianCollectionController::onFileExistsJobFinished(JobEndBeacon* beacon)
{
    if (beacon != m_fileExistsJob.data())
        return;
    m_fileExistsJob.reset();
    m_fileExistsCollection.reset();
}

void LibrarianCollectionController::onModelChangedTrackCollection(
    const LibrarianTrackCollectionPointer& from, const LibrarianTrackCollectionPointer& to)
{
    m_empty.store(!to || to->size() == 0);
    if (to && to == m_fileCheckDue.lock())
        QMetaObject::invokeMethod(this, "startFileExistsJobForCurrentCollection", Qt::QueuedConnection);
    const bool transformed = transformSelection(from, to);
    updateMaximumSelectionIndex();
    emit trackCollectionChanged(!to || to->size() == 0, transformed);
    emit currentCollectionTypeChanged();
    emit totalDurationChanged();
}

bool LibrarianCollectionController::transformSelection(
    const LibrarianTrackCollectionPointer& from, const LibrarianTrackCollectionPointer& to)
{
    if (!from || !to) {
        setCurrentIndex(0);
        return false;
    }
    const int comparison = from->compare(to);
    if (comparison == 0) {
        setCurrentIndex(0);
        return false;
    }
    if (comparison == 3)
        return true;
    int newCurrent = -1;
    QItemSelection selection
        = carrySelection(*from, *to, m_previousSelection, m_previousCurrentRow, newCurrent, *m_model);
    const bool found = newCurrent >= 0;
    setCurrentIndex(found ? newCurrent : m_previousCurrentRow);
    // The current row joins the selection; merged when already inside, it
    // would split its run.
    // (An empty list publishes row 0: there is no row to join then.)
    if (const int current = getCurrentIndex();
        current >= 0 && current < m_model->rowCount() && !selection.contains(m_model->index(current, 0)))
        selection.merge(
            QItemSelection(m_model->index(current, 0), m_model->index(current, 0)), QItemSelectionModel::Select);
    if (QItemSelectionModel* model = collectionSelectionModelPtr())
        model->select(selection, QItemSelectionModel::ClearAndSelect);
    return found;
}
