// The track list's editing side: drops, inserting by id, removing rows from
// a playlist or crate, removing tracks from the library (sparing what the
// decks hold) and clearing a playlist.
#include "library/librarycontrol/librariancollectioncontroller.h"

#include "library/clientpaths.h"
#include "library/analysis/analysiscontroller.h"
#include "library/libraryaccess/asynchronouslibrarianrunner.h"
#include "library/librarycontrol/browserjobs.h"
#include "library/librarycontrol/librariancontroller.h"
#include "library/librarylogging.h"
#include "library/models/databasecontrollerutils.h"

#include "jobs/framework/job.h"
#include "jobs/framework/jobcontroller.h"
#include "jobs/framework/jobmonitornode.h"

#include "librarian/database.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/lists/list.h"
#include "librarian/tracks/track.h"

#include "state/files/configuration.h"
#include "state/translators/stringtranslator.h"

#include "ulvo/mimedata.h"
#include "ulvo/pathutils.h"

#include <ThreadWeaver/QObjectDecorator>
#include <ThreadWeaver/ResourceRestrictionPolicy>

#include <QCoreApplication>
#include <QDir>
#include <QMetaMethod>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>
#include <unordered_set>

namespace
{

const QString kBrowserFormat = QStringLiteral("semicolon-separated-list/Vantor/Browser");
const QString kSourceFormat = QStringLiteral("Vantor/Source");
const QString kUriListFormat = QStringLiteral("text/uri-list");

// One removal from the library at a time, whichever controller asks.
ThreadWeaver::ResourceRestrictionPolicy& libraryRemovalPolicy()
{
    static ThreadWeaver::ResourceRestrictionPolicy policy(1);
    return policy;
}

// The URLs a drop's value holds: a URL list, a list of URLs or texts, or one
// URL; empty when it holds none.
QList<QUrl> urlsOf(const QVariant& value)
{
    if (value.userType() == qMetaTypeId<QList<QUrl>>())
        return value.value<QList<QUrl>>();
    if (value.userType() == QMetaType::QUrl)
        return { value.toUrl() };
    QList<QUrl> urls;
    if (value.canConvert<QVariantList>())
        for (const QVariant& entry : value.toList()) {
            const QUrl url = entry.userType() == QMetaType::QUrl ? entry.toUrl() : QUrl(entry.toString());
            if (url.isValid() && !url.isEmpty())
                urls.append(url);
        }
    return urls;
}

QString joinedPath(const std::vector<std::string>& path)
{
    QStringList parts;
    for (const std::string& part : path)
        parts.append(QString::fromStdString(part));
    return parts.join(QLatin1Char('/'));
}

// A drop position inside the list (0 to its size), else -1: the end.
int checkedInsertIndex(int insertIndex, std::size_t size)
{
    return insertIndex >= 0 && static_cast<std::size_t>(insertIndex) <= size ? insertIndex : -1;
}

bool isMainThread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return !application || QThread::currentThread() == application->thread();
}

} // namespace

// --- drops -------------------------------------------------------------------

void LibrarianCollectionController::addTracksFromMimeData(ulvoMimeData* mimeData, int insertIndex)
{
    if (!mimeData)
        return;
    if (mimeData->contains(kBrowserFormat)) {
        insertOrMoveTracks(*mimeData, insertIndex);
        return;
    }
    if (!mimeData->contains(kUriListFormat))
        return;
    const QList<QUrl> urls = urlsOf(mimeData->value(kUriListFormat));
    if (!urls.isEmpty())
        addTracksFromFileSystem(urls, insertIndex);
}

void LibrarianCollectionController::insertOrMoveTracks(ulvoMimeData& mimeData, int insertIndex)
{
    const QString source = mimeData.value(kSourceFormat).toString();
    if (source == who()) {
        handleTracksMoved(insertIndex, getSelectedRowRanges());
        return;
    }
    const QVariant ids = mimeData.value(kBrowserFormat);
    if (!ids.isValid() || !ids.canConvert<QStringList>())
        return;
    insertTracks(DatabaseControllerUtils::universalIdsVectorFromMimeData(ids.toStringList()), insertIndex);
}

void LibrarianCollectionController::addTracksFromFileSystem(const QList<QUrl>& urls, int insertIndex)
{
    const ulvo::refptr<LibrarianController> librarianController = m_librarianController.lock();
    if (!librarianController)
        return;
    // Files dropped on a shown playlist or crate go into that list (a crate
    // takes them at its end); anywhere else into the library only.
    std::shared_ptr<librarian::List> list;
    int position = -1;
    if (const std::shared_ptr<librarian::TrackCollection> displayed = getDisplayedCollection()) {
        if (displayed->isPlaylistBased() || displayed->isCrateBased())
            list = displayed->getList();
        if (list && displayed->isPlaylistBased())
            position = checkedInsertIndex(insertIndex, displayed->size());
        // A drive's list takes files from elsewhere packed onto the drive.
        bool packed = false;
        if (const ListOfDrive drive = listOfDrive(*displayed); drive.lists
            && QMetaObject::invokeMethod(drive.lists, "addTracksFromUrlListToListOfDevice", Qt::DirectConnection,
                Q_RETURN_ARG(bool, packed), Q_ARG(QList<QUrl>, urls), Q_ARG(QString, drive.devicePath),
                Q_ARG(QStringList, drive.path), Q_ARG(int, position))
            && packed)
            return;
    }
    if (!librarianController->addTracksToLibrarian(urls, list, position, this, false))
        qCWarning(log_library) << "The dropped files could not be added:" << urls;
}

// --- inserting by universal id -------------------------------------------------

void LibrarianCollectionController::insertTracks(const QVector<int64_t>& universalIds, int insertIndex)
{
    if (isMainThread() && isOnOwnThread()) {
        internalInsertTracks(universalIds, insertIndex);
        return;
    }
    QMetaObject::invokeMethod(this, "internalInsertTracks", Qt::QueuedConnection, Q_ARG(QVector<int64_t>, universalIds),
        Q_ARG(int, insertIndex));
}

void LibrarianCollectionController::internalInsertTracks(QVector<int64_t> universalIds, int insertIndex)
{
    const std::shared_ptr<librarian::TrackCollection> displayed = getDisplayedCollection();
    if (!displayed)
        return;
    universalIds.erase(std::remove(universalIds.begin(), universalIds.end(), int64_t(-1)), universalIds.end());
    if (universalIds.isEmpty())
        return;
    if (insertIntoListOfItsLibrary(*displayed, universalIds))
        return;
    if (displayed->isPlaylistBased()) {
        const std::shared_ptr<librarian::List> list = displayed->getList();
        if (!list)
            return;
        insertIndex = checkedInsertIndex(insertIndex, displayed->size());
        if (importIntoOwnPlaylist(*list, universalIds, insertIndex))
            return;
        enterInserting();
        AsynchronousLibrarianRunner::addTracksByUniversalIdToPlaylistByUniquePlaylistId(list,
            AsynchronousLibrarianRunner::UniversalIds(universalIds.begin(), universalIds.end()), insertIndex,
            { this, &LibrarianCollectionController::onAddTracksByUniversalIdToPlaylistByUniquePlaylistIdFinished });
        return;
    }
    if (displayed->isCrateBased()) {
        enterInserting();
        const std::vector<std::string> path = displayed->getListPath();
        AsynchronousLibrarianRunner::addTracksByUniversalIdToCrateByListPath(m_librarian,
            QVector<std::string>(path.begin(), path.end()),
            AsynchronousLibrarianRunner::UniversalIds(universalIds.begin(), universalIds.end()),
            { this, &LibrarianCollectionController::onAddTracksByUniversalIdToCrateByListPathFinished });
    }
}

LibrarianCollectionController::ListOfDrive LibrarianCollectionController::listOfDrive(
    const librarian::TrackCollection& displayed) const
{
    const std::shared_ptr<librarian::List> list = displayed.getList();
    const std::shared_ptr<librarian::Database> database = list ? list->getDatabase() : nullptr;
    const std::shared_ptr<librarian::Librarian> library = m_librarian.lock();
    std::shared_ptr<librarian::Device> device = displayed.getDevice();
    if (!device && database && library)
        device = library->getDeviceOfDatabase(*database);
    const ulvo::refptr<LibrarianController> controller = m_librarianController.lock();
    ListOfDrive found;
    if (!device || device->isMain() || !controller)
        return found;
    if (displayed.isCrateBased())
        found.lists = m_crates;
    else if (displayed.isPlaylistBased() && list)
        found.lists = controller->playlistsControllerPtr();
    found.devicePath = QString::fromStdString(device->getPath());
    for (const std::string& title : list ? list->getListPath() : displayed.getListPath())
        found.path.append(QString::fromStdString(title));
    return found;
}

bool LibrarianCollectionController::importIntoOwnPlaylist(
    const librarian::List& list, const QVector<int64_t>& universalIds, int position)
{
    // Tracks of another library (a drive's) are not entries of this one: the
    // import brings in the computer's track for each file (adding the file
    // first when it has none) and puts those into the playlist (or the
    // prepare list), as a drop onto the playlist in its tree does.
    const std::shared_ptr<librarian::Database> database = list.getDatabase();
    const std::shared_ptr<librarian::Librarian> library = m_librarian.lock();
    const ulvo::refptr<LibrarianController> controller = m_librarianController.lock();
    const bool playlist = list.isType(librarian::Playlist) || list.isType(librarian::PrepareList);
    if (!playlist || !database || !library || !controller
        || std::all_of(universalIds.begin(), universalIds.end(),
            [&database](int64_t id) { return database->containsUniversalId(id); }))
        return false;
    const std::shared_ptr<librarian::Device> device = library->getDeviceOfDatabase(*database);
    if (!device)
        return false;
    controller->importTracks(
        universalIds, list.getListPath(), list.getType(), QString::fromStdString(device->getPath()), position);
    return true;
}

bool LibrarianCollectionController::insertIntoListOfItsLibrary(
    const librarian::TrackCollection& displayed, const QVector<int64_t>& universalIds)
{
    // A crate shown for a library (the computer's or a drive's) and a
    // drive's playlist take the tracks in that library, a drive's by
    // packing them there, as a drop onto the list in its tree does (a
    // drive's tracks for the computer's crate join the crate of its path
    // on their drive).
    ListOfDrive target = listOfDrive(displayed);
    const std::shared_ptr<librarian::Device> device = displayed.getDevice();
    if (!target.lists && displayed.isCrateBased() && device && m_crates) {
        target.lists = m_crates;
        target.devicePath = QString::fromStdString(device->getPath());
        for (const std::string& title : displayed.getListPath())
            target.path.append(QString::fromStdString(title));
    }
    return target.lists
        && QMetaObject::invokeMethod(target.lists, "addTracksByUniversalIdsToListOfDevice", Qt::DirectConnection,
            Q_ARG(QVector<int64_t>, universalIds), Q_ARG(QString, target.devicePath), Q_ARG(QStringList, target.path));
}

void LibrarianCollectionController::enterInserting()
{
    // Only a first start forgets an earlier scroll: an overlapping job
    // keeps what the user did while the first one ran.
    if (m_insertingJobs == 0)
        m_viewMovedWhileInserting = false;
    m_insertStarted = true;
    if (++m_insertingJobs == 1)
        emit isInsertingChanged();
}

void LibrarianCollectionController::startInserting()
{
    enterInserting();
}

void LibrarianCollectionController::endInserting()
{
    if (m_insertingJobs == 0)
        return;
    if (--m_insertingJobs != 0)
        return;
    const bool announce = m_insertStarted && !m_viewMovedWhileInserting;
    m_insertStarted = false;
    emit isInsertingChanged();
    if (announce)
        emit insertingFinished();
}

void LibrarianCollectionController::onAddTracksByUniversalIdToPlaylistByUniquePlaylistIdFinished(
    PlaylistInformation /*information*/)
{
    endInserting();
}

void LibrarianCollectionController::onAddTracksByUniversalIdToCrateByListPathFinished(bool /*success*/)
{
    endInserting();
}

// --- removing rows from the shown list -------------------------------------------

void LibrarianCollectionController::removeTracks()
{
    if (!isOnOwnThread()) {
        QMetaObject::invokeMethod(this, "removeTracks", Qt::QueuedConnection);
        return;
    }
    internalRemoveTracks(getSelectedRowIndexes());
}

void LibrarianCollectionController::removeTrackAt(int index)
{
    if (!isOnOwnThread()) {
        QMetaObject::invokeMethod(this, "removeTrackAt", Qt::QueuedConnection, Q_ARG(int, index));
        return;
    }
    internalRemoveTracks({ index });
}

void LibrarianCollectionController::internalRemoveTracks(const std::vector<int>& indexes)
{
    const std::shared_ptr<librarian::TrackCollection> displayed = getDisplayedCollection();
    if (!displayed)
        return;
    const std::shared_ptr<librarian::List> list = displayed->getList();
    if (displayed->isPlaylistBased()) {
        std::vector<int> trackNumbers;
        trackNumbers.reserve(indexes.size());
        for (const int index : indexes)
            if (index >= 0 && static_cast<std::size_t>(index) < displayed->size())
                trackNumbers.push_back(displayed->getPlayOrderOfTrackAt(static_cast<std::size_t>(index)));
        if (!list) {
            qCWarning(log_library) << "Invalid playlist set.";
            return;
        }
        enqueueListRemoval(
            [list, trackNumbers](librarian::Librarian&) {
                const int result = list->removeTracksByTrackNumber(trackNumbers);
                if (result != 0) {
                    qCWarning(log_library) << "Failed to remove tracks from playlist. Error code:" << result;
                    return false;
                }
                qCInfo(log_library) << "Removed tracks from playlist";
                return true;
            },
            "playlist");
        return;
    }
    // The whole library (the crates' root, a drive's collection) is no list:
    // its rows leave nothing.
    if (!displayed->isCrateBased() || displayed->isWholeDatabase() || displayed->isWholeDevice()
        || displayed->getListPath().empty())
        return;
    std::vector<long long> ids;
    ids.reserve(indexes.size());
    for (const int index : indexes)
        if (index >= 0) {
            const long long id = displayed->getUniversalIdAtPosition(static_cast<std::size_t>(index));
            if (id != -1)
                ids.push_back(id);
        }
    const librarian::EDatabaseType databaseType
        = librarian::Librarian::getDatabaseTypeFromTrackCollectionType(displayed->getTrackCollectionType());
    const std::vector<std::string> collectionPath = displayed->getListPath();
    // The rows are of the shown library (the computer's or a drive's): only
    // its own crate loses them.
    const std::shared_ptr<librarian::Device> device = displayed->getDevice();
    enqueueListRemoval(
        [list, ids, databaseType, collectionPath, device](librarian::Librarian& library) {
            if (!list) {
                qCWarning(log_library) << "Failed to retrieve list for list path:" << joinedPath(collectionPath);
                return false;
            }
            const std::vector<std::string> path = list->getListPath();
            const int result = device ? library.removeTracksByUniversalIdsFromListWithListPathAndListSiblingsOfDevice(
                                   device, ids, list->getType(), path, databaseType)
                                      : library.removeTracksByUniversalIdsFromListWithListPathAndListSiblings(
                                          ids, list->getType(), path, databaseType);
            if (result != 0) {
                qCWarning(log_library) << "Failed to remove tracks from list. Error code:" << result
                                       << "list path:" << joinedPath(path);
                return false;
            }
            qCInfo(log_library) << "Removed tracks from list";
            return true;
        },
        "crate");
}

bool LibrarianCollectionController::enqueueWithEnd(
    std::unique_ptr<ThreadWeaver::JobInterface> job, const QString& title, const char* icon, std::function<void()> end)
{
    const ulvo::refptr<JobController> jobs = m_jobController.lock();
    if (!job || !jobs)
        return false;
    const QSharedPointer<JobEndBeacon> handle
        = jobs->enqueueJob(job.release(), title, QString::fromLatin1(icon), true, false);
    if (!handle) {
        // Queued from another thread (its end is not told) or dropped.
        end();
        return false;
    }
    JobEndBeacon* const beacon = handle.data();
    m_endingJobs.push_back(handle);
    // Told whether the job ran or left the queue unrun; the handle is let go
    // once its end has been handled here.
    connect(
        beacon, &JobEndBeacon::done, this,
        [this, beacon, end = std::move(end)] {
            end();
            m_endingJobs.erase(std::remove_if(m_endingJobs.begin(), m_endingJobs.end(),
                                   [beacon](const QSharedPointer<JobEndBeacon>& held) { return held == beacon; }),
                m_endingJobs.end());
        },
        Qt::QueuedConnection);
    return true;
}

void LibrarianCollectionController::enqueueListRemoval(
    std::function<bool(librarian::Librarian&)> work, const char* kind)
{
    const std::shared_ptr<BrowserJobs> makers = browserJobs();
    const std::shared_ptr<librarian::Librarian> librarian = m_librarian.lock();
    if (!makers || !librarian)
        return;
    std::unique_ptr<ThreadWeaver::JobInterface> job = makers->makeLibraryWorkJob(librarian, std::move(work));
    (void)enqueueWithEnd(std::move(job), QStringLiteral("Removing tracks from ") + QLatin1String(kind),
        JobController::kIconRemoveTracks, [this] { emit tracksRemoved(); });
}

// --- removing tracks from the library ----------------------------------------------

void LibrarianCollectionController::removeTracksFromDatabase()
{
    const ulvo::refptr<JobController> jobs = m_jobController.lock();
    const std::shared_ptr<BrowserJobs> makers = browserJobs();
    const std::shared_ptr<librarian::Librarian> librarian = m_librarian.lock();
    if (!getDisplayedCollection() || !jobs || !makers || !librarian)
        return;
    std::vector<long long> ids = removeLoadedTracks(getUniversalIdsOfSelection());
    if (ids.empty())
        return;
    const ulvo::refptr<Property> drumDecks
        = m_map ? m_map->findProperty(LibraryClientPaths::kDrumDecksFolder) : ulvo::refptr<Property>();
    const QString drumDecksFolder = drumDecks && drumDecks->stateType() == StringTranslator::kStateType
        ? StringTranslator::stringFromState(drumDecks->state())
        : QString();
    std::unique_ptr<ThreadWeaver::JobInterface> job = makers->makeRemoveTracksJob(
        librarian, std::move(ids), drumDecksFolder.isEmpty() ? QString() : QDir(drumDecksFolder).absolutePath());
    if (!job)
        return;
    JobController::lockAndAssignQueuePolicy(job.get(), &libraryRemovalPolicy());
    auto decorator = std::make_unique<ThreadWeaver::QObjectDecorator>(job.release(), true);
    // Only a removal that ran and succeeded lets the analysis queue drop
    // what is gone; one taken out unrun counts as failed.
    const auto success = std::make_shared<std::atomic<bool>>(false);
    connect(
        decorator.get(), &ThreadWeaver::QObjectDecorator::done, decorator.get(),
        [success](ThreadWeaver::JobPointer done) {
            const Job* const finished = done ? JobController::getJobPtr(done.data()) : nullptr;
            success->store(finished && finished->status() == ThreadWeaver::JobInterface::Status_Success);
        },
        Qt::DirectConnection);
    (void)enqueueWithEnd(std::move(decorator), QStringLiteral("Remove tracks from Collection"),
        JobController::kIconRemoveTracks, [this, success] { onTracksRemovedFromDatabase(success->load()); });
}

void LibrarianCollectionController::onTracksRemovedFromDatabase(bool success)
{
    const ulvo::refptr<LibrarianController> controller = m_librarianController.lock();
    if (!success || (controller && controller->isClosing()))
        return;
    if (const ulvo::refptr<AnalysisController> analysis = m_analysisController.lock())
        analysis->removeUnavailableTracksFromProcessingQueue();
}

std::shared_ptr<librarian::Track> LibrarianCollectionController::findTrackAtPath(
    librarian::Librarian& librarian, const QString& path) const
{
    const QByteArray utf8 = path.toUtf8();
    const std::string exact(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    if (std::shared_ptr<librarian::Track> track = librarian.findTrackByPath(std::filesystem::path(exact)))
        return track;
    // A library written elsewhere may hold the name composed (NFC) or
    // otherwise spelled; tried only after the exact spelling.
    for (const std::string& spelling : ulvoUtils::path::alternativeSpellings(exact))
        if (std::shared_ptr<librarian::Track> track = librarian.findTrackByPath(std::filesystem::path(spelling)))
            return track;
    return nullptr;
}

std::vector<long long> LibrarianCollectionController::removeLoadedTracks(
    const std::vector<long long>& universalIds) const
{
    const std::shared_ptr<librarian::Librarian> librarian = m_librarian.lock();
    if (!librarian || universalIds.empty())
        return universalIds;
    std::unordered_set<long long> loaded;
    const auto pathOf = [](const ulvo::refptr<Property>& property) {
        return property && property->stateType() == StringTranslator::kStateType
            ? StringTranslator::stringFromState(property->state())
            : QString();
    };
    // The decks' pattern and sampler sets (only the sets' own tracks).
    for (const auto* sets : { &m_patternFiles, &m_samplerFiles })
        for (const ulvo::refptr<Property>& property : *sets) {
            const QString path = pathOf(property);
            if (path.isEmpty())
                continue;
            if (const std::shared_ptr<librarian::Track> track = findTrackAtPath(*librarian, path))
                loaded.insert(track->getUniversalId());
        }
    // The decks' tracks and pad samples, with the tracks that refer to them
    // (asked only of the libraries that hold references, found once).
    std::optional<std::vector<std::shared_ptr<librarian::Database>>> holding;
    for (std::size_t index = 0; index < m_deckContent.size(); ++index) {
        const QString path = pathOf(deckFileProperty(index));
        if (path.isEmpty())
            continue;
        const std::shared_ptr<librarian::Track> track = findTrackAtPath(*librarian, path);
        if (!track)
            continue;
        if (!track->_isExternalTrack.getValue()) {
            std::vector<long long> referencing;
            if (!holding)
                holding = librarian->getDatabasesHoldingReferences();
            if (librarian->findAllTracksReferencingTrackAndReturnListOfUniversalIds(*track, referencing, *holding)
                != librarian::Ok) {
                // Which tracks refer to the loaded one is unknown: none may go.
                qCWarning(log_library)
                    << "The tracks referring to a loaded track could not be found; nothing is removed:" << path;
                return {};
            }
            loaded.insert(referencing.begin(), referencing.end());
        }
        loaded.insert(track->getUniversalId());
    }
    if (loaded.empty())
        return universalIds;
    std::vector<long long> remaining;
    remaining.reserve(universalIds.size());
    for (const long long id : universalIds)
        if (loaded.count(id) == 0)
            remaining.push_back(id);
    return remaining;
}

// --- clearing the shown playlist --------------------------------------------------

void LibrarianCollectionController::clearDisplayedPlaylist()
{
    const std::shared_ptr<librarian::TrackCollection> displayed = getDisplayedCollection();
    if (!displayed || !displayed->isPlaylistBased() || !displayed->getList())
        return;
    AsynchronousLibrarianRunner::clearPlaylist(
        displayed->getList(), { this, &LibrarianCollectionController::onClearDisplayedPlaylistFinished });
}

void LibrarianCollectionController::onClearDisplayedPlaylistFinished(bool success)
{
    if (!success)
        qCWarning(log_library) << "Failure while clearing playlist";
}
