// The librarian controller's requests that become library jobs: adding files
// and folders, importing tracks between libraries, list entries by id,
// loading to a deck, syncing a drive's edits, a deck's tempo and tags.
#include "library/librarycontrol/librariancontroller.h"

#include "library/clientpaths.h"
#include "library/librarycontrol/devicescontroller.h"
#include "library/librarycontrol/librariancollectioncontroller.h"
#include "library/librarycontrol/packingcontroller.h"
#include "library/librarylogging.h"
#include "library/preferences/librarypreferences.h"
#include "propertyswitch.h"

#include "jobs/framework/jobcontroller.h"

#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/facade/trackcollection.h"
#include "librarian/lists/list.h"
#include "librarian/tracks/track.h"

#include "state/files/configuration.h"
#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/externalcontrollertranslator.h"
#include "state/translators/int64arraytranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/doubletranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include "ulvo/pathutils.h"

#include <ThreadWeaver/QObjectDecorator>
#include <ThreadWeaver/ResourceRestrictionPolicy>

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QStorageInfo>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <functional>
#include <memory>
#include <optional>

namespace
{

using librarycontrol::isOn;

QString stringAt(StateMap* map, const std::string& path)
{
    const ulvo::refptr<Property> property = map ? map->findProperty(path) : ulvo::refptr<Property>();
    return property && property->stateType() == StringTranslator::kStateType
        ? StringTranslator::stringFromState(property->state())
        : QString();
}

QString currentEntry(const ulvo::refptr<Property>& property)
{
    if (!property || property->stateType() != StringListTranslator::kStateType)
        return QString();
    const int index = StringListTranslatorUtils::currentIndexFromState(property->state());
    return StringListTranslatorUtils::entryText(property->state(), index);
}

QString currentEntry(StateMap* map, const std::string& path)
{
    return currentEntry(map ? map->findProperty(path) : ulvo::refptr<Property>());
}

// The absolute folder of a location ("/Client/Locations/<name>").
QString locationFolder(StateMap* map, const char* name)
{
    const QString folder = stringAt(map, std::string(LibraryClientPaths::kLocations) + name);
    return folder.isEmpty() ? QString() : QDir(folder).absolutePath();
}

// A decimal signed 64-bit id, nothing else.
std::optional<long long> parseId(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    long long value = 0;
    const char* const end = bytes.constData() + bytes.size();
    const auto [rest, error] = std::from_chars(bytes.constData(), end, value, 10);
    if (bytes.isEmpty() || error != std::errc() || rest != end)
        return std::nullopt;
    return value;
}

// One restriction of one per operation, made on first use.
ThreadWeaver::ResourceRestrictionPolicy& importPolicy()
{
    static ThreadWeaver::ResourceRestrictionPolicy policy(1);
    return policy;
}

ThreadWeaver::ResourceRestrictionPolicy& reimportPolicy()
{
    static ThreadWeaver::ResourceRestrictionPolicy policy(1);
    return policy;
}

void setAnalysisQueue(const ulvo::refptr<Property>& queue, const QVector<int64_t>& ids)
{
    if (!queue)
        return;
    const ulvo::refptr<Translator> translator = queue->translator();
    if (auto* array = qobject_cast<Int64ArrayTranslator*>(translator.get()))
        array->setArray(ids);
}

void reReadStructure(QObject* lists)
{
    if (lists && lists->metaObject()->indexOfMethod("reReadStructure()") >= 0)
        QMetaObject::invokeMethod(lists, "reReadStructure", Qt::DirectConnection);
}

} // namespace

bool LibrarianController::enqueue(
    std::unique_ptr<ThreadWeaver::JobInterface> job, const QString& title, const char* icon, bool interruptable)
{
    ulvo::refptr<JobController> jobs = m_jobController.lock();
    if (!jobs)
        jobs = jobController();
    if (!job || !jobs)
        return false;
    const bool elsewhere = QThread::currentThread() != jobs->thread();
    const QSharedPointer<JobEndBeacon> handle
        = jobs->enqueueJob(job.release(), title, QString::fromLatin1(icon), interruptable, false);
    return elsewhere || !handle.isNull();
}

bool LibrarianController::enqueueWithEnd(std::unique_ptr<ThreadWeaver::JobInterface> job, const QString& title,
    const char* icon, bool interruptable, std::function<void()> end)
{
    ulvo::refptr<JobController> jobs = m_jobController.lock();
    if (!jobs)
        jobs = jobController();
    // Only here is the job's handle given back, and with it its end.
    if (!job || !jobs || QThread::currentThread() != jobs->thread() || QThread::currentThread() != thread())
        return false;
    const QSharedPointer<JobEndBeacon> handle
        = jobs->enqueueJob(job.release(), title, QString::fromLatin1(icon), interruptable, false);
    if (!handle)
        return false;
    // The handle lives until its end is told: the controller only holds it weakly.
    JobEndBeacon* const beacon = handle.data();
    m_endingJobs.push_back(handle);
    // Told on this thread (the controller's); the handle is let go after
    // its signal has returned.
    connect(
        beacon, &JobEndBeacon::done, this,
        [this, beacon, end = std::move(end)] {
            end();
            QMetaObject::invokeMethod(
                this,
                [this, beacon] {
                    m_endingJobs.erase(
                        std::remove_if(m_endingJobs.begin(), m_endingJobs.end(),
                            [beacon](const QSharedPointer<JobEndBeacon>& held) { return held == beacon; }),
                        m_endingJobs.end());
                },
                Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    return true;
}

AddTracksRequest LibrarianController::makeAddRequest(const QList<QUrl>& urls) const
{
    const ulvo::refptr<StateMap> map = stateMap();
    AddTracksRequest request;
    request.urls = urls;
    request.importedAudioPath = locationFolder(map.get(), "ImportedAudioPath");
    request.samplerSetsPath = locationFolder(map.get(), "SamplerSetsPath");
    request.drumDecksPath = locationFolder(map.get(), "DrumDecksPath");
    request.supportedFileTypes = m_fileTypes;
    return request;
}

bool LibrarianController::addTracksToLibrarian(const QList<QUrl>& urls, const std::shared_ptr<librarian::List>& list,
    int position, LibrarianCollectionController* notify, bool toCrate)
{
    const ulvo::refptr<StateMap> map = stateMap();
    const std::shared_ptr<librarian::Librarian> librarian = _librarian.lock();
    if (!m_browserJobs || !librarian)
        return false;
    AddTracksRequest request = makeAddRequest(urls);
    request.importSeratoData = isOn(m_preferences->find(LibraryPreference::ImportSeratoData));
    if (list) {
        request.list = list;
        request.position = position;
    } else if (toCrate) {
        request.useCratePath = true;
        appendFolderNameToCratePathIfUrlListOnlyContainsOneEntryAndIsFolder(urls, request.cratePath);
    }
    request.addToDefaultPreparelist = map && Configuration::isULVODJ(map.get());
    std::unique_ptr<ThreadWeaver::JobInterface> job = m_browserJobs->makeAddTracksJob(librarian, request);
    if (!job)
        return false;
    JobController::lockAndAssignQueuePolicy(job.get(), &JobController::kImportJobPolicy);
    ThreadWeaver::JobInterface* const inner = job.get();
    auto decorator = std::make_unique<ThreadWeaver::QObjectDecorator>(job.release(), true);
    const QPointer<LibrarianCollectionController> target(notify);
    connect(
        decorator.get(), &ThreadWeaver::QObjectDecorator::started, this,
        [target] {
            if (target)
                target->startInserting();
        },
        Qt::QueuedConnection);
    // The results are read on the job's thread while the job lives, then
    // handled on the controller's thread.
    struct Result {
        std::vector<long long> added;
        std::vector<std::string> cratePath;
    };
    const auto result = std::make_shared<Result>();
    const std::shared_ptr<BrowserJobs> jobs = m_browserJobs;
    connect(
        decorator.get(), &ThreadWeaver::QObjectDecorator::done, decorator.get(),
        [result, jobs, inner] {
            result->added = jobs->addedTrackIds(inner);
            result->cratePath = jobs->cratePathOfAddJob(inner);
        },
        Qt::DirectConnection);
    // The insertion ends when the job leaves the queue, also unrun; a
    // start is counted only when it was told.
    const auto started = std::make_shared<std::atomic<bool>>(false);
    connect(
        decorator.get(), &ThreadWeaver::QObjectDecorator::started, decorator.get(), [started] { started->store(true); },
        Qt::DirectConnection);
    return enqueueWithEnd(std::move(decorator), QStringLiteral("Import files from filesystem"),
        JobController::kIconAddTracks, true, [this, target, result, started] {
            if (target && started->load())
                target->endInserting();
            if (!result->cratePath.empty())
                reReadStructure(cratesControllerPtr());
            if (isOn(m_autoAnalysis) && !result->added.empty())
                setAnalysisQueue(
                    m_addTrackToAnalysisQueue, QVector<int64_t>(result->added.begin(), result->added.end()));
        });
}

std::function<bool(const QString&)> LibrarianController::takenCrateNames() const
{
    QObject* crates = cratesControllerPtr();
    if (crates && crates->metaObject()->indexOfMethod("containsRootOfMergedViewListPathName(QString)") >= 0) {
        const QPointer<QObject> tree(crates);
        return [tree](const QString& name) {
            bool taken = false;
            if (tree)
                QMetaObject::invokeMethod(tree.data(), "containsRootOfMergedViewListPathName", Qt::DirectConnection,
                    Q_RETURN_ARG(bool, taken), Q_ARG(QString, name));
            return taken;
        };
    }
    // Without the crates tree: the library's own top-level crates decide,
    // read once.
    QSet<QString> names;
    if (const std::shared_ptr<librarian::Librarian> librarian = _librarian.lock())
        if (const std::shared_ptr<librarian::Device> device = librarian->getDefaultDevice())
            for (const std::string& name :
                librarian->getRootListNamesOfDevice(device, librarian::NormalDatabase, librarian::Crate))
                names.insert(QString::fromStdString(name));
    return [names = std::move(names)](const QString& name) { return names.contains(name); };
}

void LibrarianController::appendFolderNameToCratePathIfUrlListOnlyContainsOneEntryAndIsFolder(
    const QList<QUrl>& urls, std::vector<std::string>& cratePath) const
{
    if (urls.size() != 1)
        return;
    const QUrl& url = urls.front();
    QString path;
    if (url.isLocalFile())
        path = url.toLocalFile();
    else if (!url.scheme().isEmpty())
        path = url.toString();
    else
        path = url.path(QUrl::FullyDecoded);
    if (!QFileInfo(path).isDir())
        return;
    // The folder's own name, after "." and ".." are resolved.
    path = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString base = QFileInfo(path).fileName();
    if (base.isEmpty()) {
        // A volume root: its label, else where it is mounted.
        const QStorageInfo volume(path);
        base = volume.displayName();
    }
    if (base.isEmpty())
        return;
    // The free name is found among at most this many (as many as crates).
    constexpr int kMaximumCandidates = 100000;
    const std::function<bool(const QString&)> taken = takenCrateNames();
    QString name = base;
    for (int number = 1; taken(name); ++number) {
        if (number > kMaximumCandidates) {
            qCWarning(log_library) << "No free crate name for" << base;
            return;
        }
        name = base + QStringLiteral(" (%1)").arg(number);
    }
    const QByteArray utf8 = name.toUtf8();
    cratePath.emplace_back(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

void LibrarianController::importTracks(const QVector<int64_t>& universalIdsOfTracks,
    const std::vector<std::string>& listPath, int listType, const QString& devicePathOfList, int position)
{
    const std::shared_ptr<librarian::Librarian> librarian = _librarian.lock();
    if (universalIdsOfTracks.isEmpty() || !m_browserJobs || !librarian)
        return;
    ImportTracksRequest request;
    request.universalIds = QVector<qint64>(universalIdsOfTracks.begin(), universalIdsOfTracks.end());
    request.listPath = listPath;
    request.listType = listType;
    request.devicePathOfList = devicePathOfList;
    request.listPosition = position;
    std::unique_ptr<ThreadWeaver::JobInterface> job = m_browserJobs->makeImportTracksJob(librarian, request);
    if (!job)
        return;
    JobController::lockAndAssignQueuePolicy(job.get(), &importPolicy());
    ThreadWeaver::JobInterface* const inner = job.get();
    auto decorator = std::make_unique<ThreadWeaver::QObjectDecorator>(job.release(), true);
    const QPointer<LibrarianCollectionController> target(collectionController());
    connect(
        decorator.get(), &ThreadWeaver::QObjectDecorator::started, this,
        [target] {
            if (target)
                target->startInserting();
        },
        Qt::QueuedConnection);
    struct Result {
        QVector<qint64> imported;
        int listType = 0;
    };
    const auto result = std::make_shared<Result>();
    const std::shared_ptr<BrowserJobs> jobs = m_browserJobs;
    connect(
        decorator.get(), &ThreadWeaver::QObjectDecorator::done, decorator.get(),
        [result, jobs, inner] {
            result->imported = jobs->importedTrackIds(inner);
            result->listType = jobs->importListType(inner);
        },
        Qt::DirectConnection);
    // The insertion ends once, when the job has left the queue (run, failed
    // or taken out unrun); a start is counted only when it was told.
    const auto started = std::make_shared<std::atomic<bool>>(false);
    connect(
        decorator.get(), &ThreadWeaver::QObjectDecorator::started, decorator.get(), [started] { started->store(true); },
        Qt::DirectConnection);
    if (!enqueueWithEnd(std::move(decorator), QStringLiteral("Import tracks"), JobController::kIconAddTracks, true,
            [this, target, result, started] {
                if (target && started->load())
                    target->endInserting();
                if (result->listType == librarian::Crate)
                    reReadStructure(cratesControllerPtr());
                else if (result->listType == librarian::Playlist)
                    reReadStructure(playlistsControllerPtr());
                if (isOn(m_autoAnalysis))
                    setAnalysisQueue(
                        m_addTrackToAnalysisQueue, QVector<int64_t>(result->imported.begin(), result->imported.end()));
            }))
        qCWarning(log_library) << "Importing tracks could not be queued";
}

void LibrarianController::addTracksToList(
    const QStringList& listPath, const QStringList& ids, bool fileSource, int type)
{
    if (listPath.size() < 2) {
        qCWarning(log_library).noquote() << "void LibrarianController::addTracksToList(const QStringList &, "
                                            "const QStringList &, bool, int) Destination path too short.";
        return;
    }
    const QString destination = listPath.front();
    std::vector<std::string> path;
    for (int i = 1; i < listPath.size(); ++i)
        path.push_back(listPath[i].toStdString());
    std::vector<long long> universalIds;
    universalIds.reserve(static_cast<std::size_t>(ids.size()));
    for (const QString& id : ids) {
        if (const std::optional<long long> value = parseId(id))
            universalIds.push_back(*value);
        else
            qCWarning(log_library) << "A track id that is no number is skipped:" << id.left(64);
    }
    const std::shared_ptr<librarian::Librarian> librarian = _librarian.lock();
    if (!m_browserJobs || !librarian)
        return;
    if (fileSource) {
        // Packing to a drive: the packing controller runs it under the
        // shared import restriction.
        std::unique_ptr<ThreadWeaver::JobInterface> job = m_browserJobs->makeImportUniversalTrackIdsToListJob(
            librarian, this, type, librarian::NormalDatabase, destination, universalIds, path, stateMap().get());
        PackingController* packing = packingController();
        if (!job || !packing) {
            qCWarning(log_library) << "Packing tracks to" << destination << "is not possible here";
            return;
        }
        (void)packing->schedulePackingJob(job.release(),
            QStringLiteral("Packing files to %1").arg(deviceName(destination)),
            QString::fromLatin1(PackingController::kIconPackCrates));
        return;
    }
    (void)enqueue(m_browserJobs->makeAddTracksByUniversalIdsToListJob(
                      librarian, librarian::NormalDatabase, type, std::move(path), std::move(universalIds)),
        QStringLiteral("Adding tracks to list"), JobController::kIconAddTracks, true);
}

void LibrarianController::loadToDeck(int deck, const QString& path, bool fromPrepareList)
{
    const ulvo::refptr<StateMap> map = stateMap();
    const std::string number = std::to_string(deck);
    const ulvo::refptr<Property> load
        = map ? map->findProperty("/Engine/Deck" + number + "/LoadToDeck") : ulvo::refptr<Property>();
    if (!load || load->stateType() != StringTranslator::kStateType)
        return;
    {
        const ulvo::refptr<Translator> translator = load->translator();
        auto* text = qobject_cast<StringTranslator*>(translator.get());
        if (!text)
            return;
        text->setString(path);
    }
    if (!fromPrepareList)
        return;
    const bool playing = isOn(map->findProperty("/Engine/Deck" + number + "/PlayState"));
    if (playing && currentEntry(m_preferences->find(LibraryPreference::LockPlayingDeck)) == "On")
        return;
    QObject* preparelist = preparelistControllerObject();
    AbstractCollectionController* rows = preparelistController();
    if (!preparelist || !rows || preparelist->metaObject()->indexOfMethod("setIndexForLoadingDeck(int,int)") < 0)
        return;
    const std::vector<int> selected = rows->getSelectedRowIndexes();
    const int row = selected.empty() ? -1 : selected.front();
    QMetaObject::invokeMethod(
        preparelist, "setIndexForLoadingDeck", Qt::DirectConnection, Q_ARG(int, row), Q_ARG(int, deck));
}

AbstractCollectionController* LibrarianController::currentCollectionController() const
{
    const ulvo::refptr<StateMap> map = stateMap();
    if (!map)
        return nullptr;
    if (Configuration::isEmbedded(map.get())) {
        if (!m_collections)
            return nullptr;
        return currentCollectionText() == kCollectionNameHotlist
            ? static_cast<AbstractCollectionController*>(preparelistController())
            : collectionController();
    }
    const QString focus = currentEntry(map.get(), "/Qml/ControlFocus/FocusArea");
    if (focus == QLatin1String("Tracklist"))
        return collectionController();
    if (focus == QLatin1String("Prepare"))
        return preparelistController();
    return nullptr;
}

QObject* LibrarianController::getCurrentCollectionController() const
{
    return currentCollectionController();
}

void LibrarianController::syncModifiedTracks()
{
    const QString drivePath = m_syncModifiedTracksDevice
        ? StringTranslator::stringFromState(m_syncModifiedTracksDevice->state())
        : QString();
    const std::shared_ptr<librarian::Librarian> librarian = _librarian.lock();
    const std::shared_ptr<librarian::Device> drive
        = librarian && !drivePath.isEmpty() ? librarian->getDeviceByPath(drivePath.toStdString()) : nullptr;
    std::unique_ptr<ThreadWeaver::JobInterface> job;
    if (drive && m_browserJobs) {
        std::set<long long> modified;
        bool read = true;
        if (m_modifiedTracksSource) {
            modified = m_modifiedTracksSource(drive);
        } else if (const std::shared_ptr<librarian::TrackCollection> changed
            = librarian->getAllModifiedTracksOfDevice(drive, librarian::NormalDatabase, {})) {
            // Without an observer: the drive's own record of what changed.
            const std::vector<long long> ids = changed->getData();
            modified.insert(ids.begin(), ids.end());
        } else {
            // Marks that cannot be read start no sync: it would write nothing and end Success.
            qCWarning(log_library).noquote() << "The modified tracks of" << drivePath << "could not be read";
            read = false;
        }
        if (read)
            job = m_browserJobs->makeSyncModifiedTracksJob(this, librarian, drive, std::move(modified));
    }
    if (!job) {
        // Nothing will end it: the action is free again at once.
        resetAction(m_syncModifiedTracks);
        return;
    }
    // Free again when the job has left the queue, run or not.
    if (!enqueueWithEnd(std::move(job),
            QStringLiteral("Sync modified tracks of %1").arg(QString::fromStdString(drive->getPath())),
            JobController::kIconSyncModifiedTracks, true, [this] { resetAction(m_syncModifiedTracks); }))
        resetAction(m_syncModifiedTracks);
}

void LibrarianController::handleTempoChangeToTrackOfDeck(unsigned long index)
{
    if (index >= m_trackName.size() || index >= m_trackTempo.size())
        return;
    const ulvo::refptr<Property>& name = m_trackName[index];
    const QString path = name && name->stateType() == StringTranslator::kStateType
        ? StringTranslator::stringFromState(name->state())
        : QString();
    if (path.isEmpty())
        return;
    if (const DevicesController* devices = devicesControllerPtr(); devices && devices->isDeviceBeingEjected(path))
        return;
    double bpm = 0.0;
    {
        const ulvo::refptr<Translator> translator = m_trackTempo[index]->translator();
        if (const auto* control = dynamic_cast<const ExternalControllerTranslator*>(translator.get()))
            bpm = control->unnormalized();
        else if (m_trackTempo[index]->stateType() == DoubleTranslator::kStateType)
            bpm = DoubleTranslator::valueFromState(m_trackTempo[index]->state());
        else
            return;
    }
    const std::shared_ptr<librarian::Librarian> librarian = _librarian.lock();
    if (!m_browserJobs || !librarian)
        return;
    (void)enqueue(m_browserJobs->makeUpdateTrackByFilePathJob(librarian, path, bpm, true),
        QStringLiteral("Updating track"), JobController::kIconDefault, false);
}

void LibrarianController::reimportTracksMetadata(const QVector<int64_t>& universalIds, bool silent)
{
    if (universalIds.isEmpty())
        return;
    const std::shared_ptr<librarian::Librarian> librarian = _librarian.lock();
    std::unique_ptr<ThreadWeaver::JobInterface> job = m_browserJobs && librarian
        ? m_browserJobs->makeReimportTrackMetadataJob(
            librarian, std::vector<long long>(universalIds.begin(), universalIds.end()), m_importKeysOn)
        : nullptr;
    if (!job) {
        // No library jobs here: whoever listens reads the tags.
        emit tracksMetadataReimportRequested(universalIds, silent);
        return;
    }
    JobController::lockAndAssignQueuePolicy(job.get(), &reimportPolicy());
    if (silent) {
        (void)enqueue(
            std::move(job), QStringLiteral("Re-import track information"), JobController::kIconReimportMetadata, false);
        return;
    }
    {
        std::vector<ulvo::refptr<Property>> actions;
        for (StateNode* node :
            { static_cast<StateNode*>(collectionController()), static_cast<StateNode*>(preparelistController()) }) {
            if (!node)
                continue;
            const ulvo::refptr<StateMap> map = stateMap();
            if (const ulvo::refptr<Property> action
                = map ? map->findProperty(node->path() + "/ReReadMetadataOfSelectedTracks") : nullptr)
                actions.push_back(action);
        }
        for (const ulvo::refptr<Property>& action : actions)
            if (auto* control = dynamic_cast<ExternalControllerTranslator*>(action->translator().get()))
                control->setEditable(false);
        // Usable again when the job has left the queue (run or not), or at
        // once when it cannot be queued.
        const auto again = [this, actions] {
            for (const ulvo::refptr<Property>& action : actions) {
                if (auto* control = dynamic_cast<ExternalControllerTranslator*>(action->translator().get()))
                    control->setEditable(true);
                resetAction(action);
            }
        };
        if (!enqueueWithEnd(std::move(job), QStringLiteral("Re-import track information"),
                JobController::kIconReimportMetadata, true, again))
            again();
    }
}

void LibrarianController::onTrackMovedToLibrarian(qint64 universalIdOld, qint64 universalIdNew)
{
    Q_UNUSED(universalIdOld)
    // A move posted before the observers were taken off may still arrive.
    if (m_observersDetached || !m_reimportMetaDataOnTrackMoved.load())
        return;
    if (m_movedTracksPending.isEmpty())
        QTimer::singleShot(0, this, &LibrarianController::reimportMovedTracks);
    m_movedTracksPending.push_back(universalIdNew);
}

void LibrarianController::reimportMovedTracks()
{
    QVector<int64_t> moved;
    moved.swap(m_movedTracksPending);
    const std::shared_ptr<librarian::Librarian> librarian = _librarian.lock();
    if (m_observersDetached || !librarian)
        return;
    QVector<int64_t> unread;
    unread.reserve(moved.size());
    QSet<int64_t> seen;
    for (const int64_t universalId : std::as_const(moved)) {
        if (seen.contains(universalId))
            continue;
        seen.insert(universalId);
        const std::shared_ptr<librarian::Track> track = librarian->getTrackByUniversalId(universalId);
        if (track && !track->_isMetadataRead.getValue())
            unread.push_back(universalId);
    }
    reimportTracksMetadata(unread, true);
}

bool LibrarianController::isZvx7000CompatibilityEnabled() const
{
    const ulvo::refptr<StateMap> map = stateMap();
    if (!map || !Configuration::ZVX7000Support(map.get()))
        return false;
    return isOn(m_preferences->find(LibraryPreference::Zvx7000Compatibility));
}
