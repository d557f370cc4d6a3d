#include "lists/PreparelistController.h"

#include "VantorLogging.h"

#include "library/libraryaccess/listinformation.h"
#include "library/librarycontrol/librariancontroller.h"

#include "librarian/database.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/lists/list.h"

#include "state/files/configuration.h"
#include "state/translator.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/stringtranslator.h"

#include <QMetaObject>
#include <QPointer>
#include <QThread>

PreparelistController::PreparelistController(StateNode* parentNode, StateMap* map, ulvo::TimeService* timer,
    AnalysisController* analysisController, std::shared_ptr<librarian::Librarian> librarian,
    LibrarianController* librarianController, const ulvo::weakptr<JobController>& jobController)
    : LibrarianCollectionController(parentNode, "Preparelist", map, kViewVisibilityPath, timer, analysisController,
        librarian, librarianController, jobController)
    , m_preparelistLibrarian(librarian)
    , m_librarianControllerOfPreparelist(librarianController)
{
    const unsigned decks = map ? Configuration::numberOfDecks(map) : 0;
    m_loadingRows.resize(decks);
    for (unsigned deck = 1; deck <= decks && map; ++deck) {
        const std::string prefix = "/Engine/Deck" + std::to_string(deck) + "/Track/";
        m_loadComplete.push_back(map->getProperty(prefix + "SongLoadingComplete"));
        m_loadComplete.back()->addObserver(this);
        m_loadFailed.push_back(map->getProperty(prefix + "SongLoadingFailed"));
        m_loadFailed.back()->addObserver(this);
    }
    if (map) {
        m_currentDevice = map->getProperty(kCurrentDevicePath);
        m_currentDevice->addObserver(this);
    }
    // A track taken out (by a load or by the user) shows at once.
    connect(this, &LibrarianCollectionController::tracksRemoved, this, [this] { startPreparelistCollectionJob(); });
    initializeMainPrepareList();
}

PreparelistController::~PreparelistController()
{
    for (const auto* properties : { &m_loadComplete, &m_loadFailed })
        for (const ulvo::refptr<Property>& property : *properties)
            property->removeObserver(this);
    if (m_currentDevice)
        m_currentDevice->removeObserver(this);
}

CollectionJobSettings PreparelistController::intializeJobSettings() const
{
    CollectionJobSettings settings;
    settings.trackCollectionType = librarian::TrackCollectionPlaylist;
    settings.listType = librarian::PrepareList;
    settings.databaseType = librarian::NormalDatabase;
    settings.librarian = m_preparelistLibrarian.lock();
    settings.ordering = { { librarian::TrackColumnPlaylistPosition, librarian::OrderAscending } };
    return settings;
}

// --- which list is shown ---

void PreparelistController::initializeMainPrepareList()
{
    const std::shared_ptr<librarian::Librarian> librarian = m_preparelistLibrarian.lock();
    if (const std::shared_ptr<librarian::Device> device = librarian ? librarian->getDefaultDevice() : nullptr)
        startPreparelistCollectionJob(device);
}

void PreparelistController::startPreparelistCollectionJob(const std::shared_ptr<librarian::Device>& device)
{
    const std::shared_ptr<librarian::Librarian> librarian = m_preparelistLibrarian.lock();
    if (!librarian || !device)
        return;
    CollectionJobSettings settings = intializeJobSettings();
    settings.device = device;
    if (const std::shared_ptr<librarian::List> list = librarian->getOrCreatePreparelistOfDevice(device)) {
        settings.listId = list->getUniqueId();
        startNewCollectionJob(std::move(settings));
    } else {
        setEmptyCollection(librarian::TrackCollectionPlaylist);
    }
}

void PreparelistController::startPreparelistCollectionJob()
{
    // Until a drive is chosen the computer's prepare list is the one shown:
    // reading it again must not blank it.
    if (m_selectedDevicePath.isEmpty()) {
        initializeMainPrepareList();
        return;
    }
    const std::shared_ptr<librarian::Librarian> librarian = m_preparelistLibrarian.lock();
    const std::shared_ptr<librarian::Device> device
        = librarian ? librarian->getDeviceByPath(m_selectedDevicePath.toStdString()) : nullptr;
    if (device)
        startPreparelistCollectionJob(device);
}

void PreparelistController::selectedDeviceChanged(const QString& devicePath)
{
    if (devicePath == m_selectedDevicePath)
        return;
    m_selectedDevicePath = devicePath;
    clearTrackCollectionCache();
    if (!devicePath.isEmpty())
        startPreparelistCollectionJob();
}

void PreparelistController::onPreparelistChangedRemotely(const QJsonObject& message)
{
    const QString uuid = message.value(QStringLiteral("databaseUuid")).toString();
    bool isNumber = false;
    const long long id = message.value(QStringLiteral("preparelistId")).toString().toLongLong(&isNumber, 10);
    const std::shared_ptr<librarian::Librarian> librarian = m_preparelistLibrarian.lock();
    if (uuid.isEmpty() || !isNumber || !librarian)
        return;
    const std::shared_ptr<librarian::Database> database
        = librarian->getDatabaseByMetaDataDatabaseUuid(uuid.toStdString());
    if (!database)
        return;
    const long long uniqueId = database->convertIdToUniqueListId(id, librarian::PrepareList);
    if (uniqueId == librarian::Librarian::kInvalidListId)
        return;
    const std::shared_ptr<librarian::TrackCollection> shown = getDisplayedCollection();
    if (!shown || !shown->isPlaylistBased())
        return;
    const std::shared_ptr<librarian::List> list = shown->getList();
    if (!list)
        qCWarning(log_vantor_database) << "TrackCollection of PreparelistController doesn't contain a Playlist";
    else if (list->getUniqueId() == uniqueId)
        shown->invalidate();
}

// --- loading onto decks ---

void PreparelistController::setIndexForLoadingDeck(int rowIndex, int deck)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, rowIndex, deck] { setIndexForLoadingDeck(rowIndex, deck); }, Qt::QueuedConnection);
        return;
    }
    if (deck < 1 || static_cast<std::size_t>(deck) > m_loadingRows.size()) {
        qCWarning(log_vantor_database) << "Prepare list: no deck" << deck << "to load onto";
        return;
    }
    LoadingRow& loading = m_loadingRows[static_cast<std::size_t>(deck - 1)];
    const std::shared_ptr<librarian::TrackCollection> shown = getDisplayedCollection();
    loading.row = rowIndex;
    loading.track = shown && rowIndex >= 0 && static_cast<std::size_t>(rowIndex) < shown->size()
        ? shown->getUniversalIdAtPosition(static_cast<std::size_t>(rowIndex))
        : librarian::Librarian::kInvalidTrackId;
    if (loading.track == librarian::Librarian::kInvalidTrackId)
        loading = LoadingRow();
}

int PreparelistController::indexForLoadingDeck(int deck) const
{
    return deck >= 1 && static_cast<std::size_t>(deck) <= m_loadingRows.size()
        ? m_loadingRows[static_cast<std::size_t>(deck - 1)].row
        : -1;
}

void PreparelistController::invalidateLoadingIndex(int position)
{
    if (position < 0 || static_cast<std::size_t>(position) >= m_loadingRows.size()) {
        qCWarning(log_vantor_database) << "Prepare list: no deck at position" << position;
        return;
    }
    m_loadingRows[static_cast<std::size_t>(position)] = LoadingRow();
}

void PreparelistController::invalidateLoadingIndexes()
{
    for (LoadingRow& loading : m_loadingRows)
        loading = LoadingRow();
}

void PreparelistController::stateChanged(Property* property)
{
    const auto find = [property](const std::vector<ulvo::refptr<Property>>& properties) {
        std::size_t position = 0;
        while (position < properties.size() && properties[position].get() != property)
            ++position;
        return position;
    };
    const std::size_t complete = find(m_loadComplete);
    const std::size_t failed = complete < m_loadComplete.size() ? m_loadFailed.size() : find(m_loadFailed);
    if (complete >= m_loadComplete.size() && failed >= m_loadFailed.size()) {
        if (property && property == m_currentDevice.get()) {
            const ulvo::refptr<Translator> translator = property->translator();
            if (auto* text = dynamic_cast<StringTranslator*>(translator.get())) {
                const QString path = text->string();
                QMetaObject::invokeMethod(this, [this, path] { selectedDeviceChanged(path); });
            }
            return;
        }
        LibrarianCollectionController::stateChanged(property);
        return;
    }
    // A deck pulses its trigger (on and at once off) from its own thread:
    // the value is read here, as it was at the notification, and only the
    // rising edge is handed to this controller's thread, which owns the rows.
    if (ActionTriggerTranslator::stateFromState(property->state()) != 1)
        return;
    const bool isComplete = complete < m_loadComplete.size();
    const std::size_t position = isComplete ? complete : failed;
    if (QThread::currentThread() != thread()) {
        const QPointer<PreparelistController> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, position, isComplete] {
                if (self)
                    self->onLoadResult(position, isComplete);
            },
            Qt::QueuedConnection);
        return;
    }
    onLoadResult(position, isComplete);
}

void PreparelistController::onLoadResult(std::size_t position, bool complete)
{
    if (complete)
        deleteTrackForDeck(position);
    else
        m_loadingRows[position] = LoadingRow();
}

void PreparelistController::deleteTrackForDeck(std::size_t position)
{
    const LoadingRow loading = m_loadingRows[position];
    m_loadingRows[position] = LoadingRow();
    const std::shared_ptr<librarian::TrackCollection> shown = getDisplayedCollection();
    if (loading.row < 0 || !shown)
        return;
    // The row loaded from, when it still holds the track; else where the
    // track went meanwhile; nothing when it left the list.
    std::size_t row = static_cast<std::size_t>(loading.row);
    if (row >= shown->size() || shown->getUniversalIdAtPosition(row) != loading.track)
        row = shown->getTrackIndex(loading.track);
    if (row >= shown->size())
        return;
    internalRemoveTracks({ static_cast<int>(row) });
}

// --- adding ---

void PreparelistController::insertTracks(const QVector<int64_t>& universalIds, int insertIndex)
{
    LibrarianCollectionController::insertTracks(universalIds, insertIndex);
    emit trackAddedToPrepareList();
}

void PreparelistController::addTracksFromFileSystem(const QList<QUrl>& urls, int insertIndex)
{
    const std::shared_ptr<librarian::TrackCollection> shown = getDisplayedCollection();
    const ulvo::refptr<LibrarianController> controller = m_librarianControllerOfPreparelist.lock();
    if (!shown || !shown->isPlaylistBased() || !shown->getList() || !controller)
        return;
    if (!controller->addTracksToLibrarian(urls, shown->getList(), insertIndex, this, false))
        qCWarning(log_vantor_database) << "The files could not be added to the prepare list";
}

void PreparelistController::onAddTracksByUniversalIdToPlaylistByUniquePlaylistIdFinished(
    PlaylistInformation information)
{
    LibrarianCollectionController::onAddTracksByUniversalIdToPlaylistByUniquePlaylistIdFinished(information);
    setCurrentIndex(information.getInsertIndex());
    startPreparelistCollectionJob();
}

void PreparelistController::onClearDisplayedPlaylistFinished(bool success)
{
    if (success)
        invalidateLoadingIndexes();
    LibrarianCollectionController::onClearDisplayedPlaylistFinished(success);
    // The emptied list is shown as it is now.
    if (success)
        startPreparelistCollectionJob();
}
