// The older controller's drive conversion as the interface starts, follows
// and cancels it.
#include "export/zvx7000controller.h"

#include "export/packinghelper.h"
#include "export/zvxconverterjob.h"

#include "libjobs/collection/getunanalyzedfilesofdevicejob.h"

#include "library/clientpaths.h"
#include "library/preferences/librarypreferences.h"

#include "legacy/qbedriver.h"

#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"

#include "jobs/framework/jobmonitornode.h"

#include "state/files/configuration.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/int64arraytranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"

#include <ThreadWeaver/QObjectDecorator>

namespace
{

std::string deckPath(unsigned deck, const char* rest)
{
    return "/Engine/Deck" + std::to_string(deck) + rest;
}

} // namespace

Zvx7000Controller::Zvx7000Controller(StateNode* parentNode, StateMap* map, const LibraryPreferences& preferences,
    std::shared_ptr<librarian::Librarian> librarian, ulvo::weakptr<JobController> jobController, QObject* parent)
    : WorkerNode(parentNode, "zvx7000", map, std::move(librarian), parent)
    , m_jobController(std::move(jobController))
{
    GetUnanalyzedFilesOfDeviceJob::registerMetaTypes();
    if (!map)
        return;
    m_keyDisplayModeProperty = preferences.property(LibraryPreference::KeyDisplayMode);
    if (m_keyDisplayModeProperty) {
        if (auto* list = qobject_cast<StringListTranslator*>(m_keyDisplayModeProperty->translator().get()))
            m_keyDisplayMode = list->currentIdx();
        m_keyDisplayModeProperty->addObserver(this);
    }
    m_analysisQueueProperty = map->getProperty(LibraryClientPaths::kAddTrackToAnalysisQueue);
    const unsigned decks = Configuration::numberOfDecks(map);
    for (unsigned deck = 1; deck <= decks; ++deck) {
        Deck entry;
        entry.unload = map->getProperty(deckPath(deck, "/Track/Unload"));
        entry.trackName = map->getProperty(deckPath(deck, "/Track/TrackName"));
        entry.trackName->addObserver(this);
        entry.saveState = map->getProperty(deckPath(deck, "/Track/SaveState"));
        m_decks.push_back(std::move(entry));
    }
}

Zvx7000Controller::~Zvx7000Controller()
{
    interruptAllZvxDatabaseUpdate();
    if (m_keyDisplayModeProperty)
        m_keyDisplayModeProperty->removeObserver(this);
    for (const Deck& deck : m_decks)
        deck.trackName->removeObserver(this);
}

bool Zvx7000Controller::isWorkerUpdatingZvxDatabase() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_conversionRunning;
}

void Zvx7000Controller::stateChanged(Property* property)
{
    if (property == m_keyDisplayModeProperty.get()) {
        if (auto* list = qobject_cast<StringListTranslator*>(property->translator().get()))
            m_keyDisplayMode = list->currentIdx();
        return;
    }
    for (Deck& deck : m_decks) {
        if (property != deck.trackName.get())
            continue;
        if (auto* text = qobject_cast<StringTranslator*>(property->translator().get()); text && !deck.frozen)
            deck.recordedTrackPath = text->string();
        return;
    }
}

std::shared_ptr<librarian::Device> Zvx7000Controller::getDevice(const QString& devicePath) const
{
    const std::shared_ptr<librarian::Librarian> librarian = m_librarian.lock();
    return librarian ? librarian->getDeviceByPath(devicePath.toStdString()) : nullptr;
}

void Zvx7000Controller::checkIfDriveHaveUnalyzedTracks(QString devicePath)
{
    if (!devicePath.isEmpty())
        startDriveCheck(devicePath, true);
}

void Zvx7000Controller::enqueueUnanalyzedFilesJob(QString devicePath)
{
    startDriveCheck(devicePath, false);
}

void Zvx7000Controller::startDriveCheck(const QString& devicePath, bool countOnly)
{
    const std::shared_ptr<librarian::Device> device = getDevice(devicePath);
    const ulvo::refptr<JobController> jobs = m_jobController.lock();
    if (!device || !jobs || m_driveChecks.count(device->getPath()))
        return;
    const std::string path = device->getPath();
    auto* job = new GetUnanalyzedFilesOfDeviceJob(device, countOnly);
    m_driveChecks[path] = DriveCheck { job, false, false };
    // A job taken off the queue unrun never reports its end: its entry goes
    // when it is deleted (queued, so after any end it did report).
    connect(
        job, &QObject::destroyed, this,
        [this, path, job = static_cast<const void*>(job)] {
            const auto found = m_driveChecks.find(path);
            if (found != m_driveChecks.end() && found->second.job == job)
                m_driveChecks.erase(found);
        },
        Qt::QueuedConnection);
    connect(job, &GetUnanalyzedFilesOfDeviceJob::pathOfDriveFinished, this, &Zvx7000Controller::onUnanlyzedJobFinished);
    if (countOnly) {
        connect(job, &GetUnanalyzedFilesOfDeviceJob::numberToAnalyze, this, &Zvx7000Controller::onUnanlyzedJobStarted);
    } else {
        connect(job, &GetUnanalyzedFilesOfDeviceJob::tracksToAnalyze, this, [this, path](QVector<qint64> ids) {
            const auto found = m_driveChecks.find(path);
            if (found != m_driveChecks.end()) {
                found->second.reported = true;
                found->second.foundUnanalyzed = !ids.isEmpty();
            }
            startAnalysisJob(ids);
        });
    }
    static_cast<void>(jobs->enqueueJob(job, QStringLiteral("Get Unanalyzed Tracks of Drive"),
        QString::fromLatin1(JobController::kIconDefault), true, false));
}

bool Zvx7000Controller::isJobGettingListOfTracksToAnalyzeFromDevice(QString devicePath)
{
    return m_driveChecks.count(devicePath.toStdString()) > 0;
}

void Zvx7000Controller::startAnalysisJob(QVector<qint64> universalIdsOfAddedTracks)
{
    if (universalIdsOfAddedTracks.isEmpty() || !m_analysisQueueProperty)
        return;
    if (auto* array = qobject_cast<Int64ArrayTranslator*>(m_analysisQueueProperty->translator().get()))
        array->setArray(QVector<int64_t>(universalIdsOfAddedTracks.begin(), universalIdsOfAddedTracks.end()));
}

void Zvx7000Controller::onUnanlyzedJobStarted(std::string drivePath, int unanalyzedTracks)
{
    const auto found = m_driveChecks.find(drivePath);
    if (found != m_driveChecks.end()) {
        found->second.reported = true;
        found->second.foundUnanalyzed = unanalyzedTracks != 0;
    }
    if (unanalyzedTracks != 0)
        emit unanalyzedZvxTracks(QString::fromStdString(drivePath), unanalyzedTracks);
}

void Zvx7000Controller::onUnanlyzedJobFinished(std::string devicePath)
{
    // The reporting drive's own result decides: unanalysed tracks found, a
    // count that never reported (aborted, or a drive without a library), or
    // a conversion of the drive already under way start nothing.
    const auto found = m_driveChecks.find(devicePath);
    if (found == m_driveChecks.end())
        return;
    const DriveCheck check = found->second;
    m_driveChecks.erase(found);
    const QString path = QString::fromStdString(devicePath);
    if (!check.reported || check.foundUnanalyzed || isDriveExporting(path))
        return;
    convert(path);
}

void Zvx7000Controller::convertDevice(QString devicePath)
{
    if (isWorkerUpdatingZvxDatabase() && isDriveExporting(devicePath))
        interruptZvxDatabaseUpdate(devicePath);
    else
        convert(devicePath);
}

ZvxConverterJob* Zvx7000Controller::makeConverterJob(
    const std::shared_ptr<librarian::Device>& device, int keyDisplayMode, std::shared_ptr<QbeDriver> driver)
{
    return new ZvxConverterJob(stateMap().get(), m_librarian.lock(), device, keyDisplayMode, std::move(driver));
}

void Zvx7000Controller::convert(const QString& devicePath)
{
    if (!isWorkerAllowed() || devicePath.isEmpty())
        return;
    const std::shared_ptr<librarian::Librarian> librarian = m_librarian.lock();
    const ulvo::refptr<JobController> jobs = m_jobController.lock();
    if (!librarian || !jobs)
        return;
    if (!m_qbeDriver)
        m_qbeDriver = std::make_shared<QbeDriver>();
    // Each deck writes what it knows of its track first; the decks playing
    // from the drive's music folder let go of their files.
    for (const Deck& deck : m_decks)
        trigger(deck.saveState);
    unloadDecksByDrive(devicePath + QString::fromStdString(librarian::Librarian::kLibraryDirectory)
        + PackingHelper::kPathToCopyiedTracksRelativeToDatabaseLocation);

    ZvxConverterJob* job = makeConverterJob(getDevice(devicePath), m_keyDisplayMode, m_qbeDriver);
    // Connected before the job can run, so that no report is missed.
    connect(job, &ZvxConverterJob::incompatibleTracks, this, &Zvx7000Controller::onIncompatibleTracks);
    connect(job, &ZvxConverterJob::unloadDecks, this, &Zvx7000Controller::unloadDecks);
    connect(job, &ZvxConverterJob::unloadDecksByDrive, this, &Zvx7000Controller::unloadDecksByDrive);
    JobController::lockAndAssignQueuePolicy(job, &JobController::kImportJobPolicy);
    // The decorator owns the job, the queue the decorator.
    auto* decorator = new ThreadWeaver::QObjectDecorator(job);
    auto started = std::make_shared<std::atomic<bool>>(false);
    connect(
        decorator, &ThreadWeaver::QObjectDecorator::started, decorator, [started] { started->store(true); },
        Qt::DirectConnection);
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const QSharedPointer<JobEndBeacon> handle = jobs->enqueueJob(decorator, QStringLiteral("ZVX7000 Converter"),
            QString::fromLatin1(JobController::kIconZvxExport), true, false);
        if (handle) {
            m_runningConversions.push_back(Conversion { handle, started });
            connect(
                handle.data(), &JobEndBeacon::done, this, &Zvx7000Controller::onConvertJobDone, Qt::DirectConnection);
        }
    }
    setWorkerUpdatingZvxDatabase();
}

void Zvx7000Controller::setWorkerUpdatingZvxDatabase()
{
    bool running = false;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_conversionRunning = !m_runningConversions.empty();
        running = m_conversionRunning;
    }
    emit isUpdatingZvxDatabaseChanged(running);
}

void Zvx7000Controller::onConvertJobDone()
{
    if (auto* beacon = qobject_cast<JobEndBeacon*>(sender())) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = std::find_if(m_runningConversions.begin(), m_runningConversions.end(),
            [beacon](const Conversion& conversion) { return conversion.handle.data() == beacon; });
        if (found != m_runningConversions.end())
            m_runningConversions.erase(found);
    }
    setWorkerUpdatingZvxDatabase();
}

QSharedPointer<JobEndBeacon> Zvx7000Controller::findConversion(const QString& devicePath, bool* started)
{
    const std::string path = devicePath.toStdString();
    const std::lock_guard<std::mutex> lock(m_mutex);
    for (const Conversion& conversion : m_runningConversions) {
        const auto* job = dynamic_cast<const ZvxConverterJob*>(JobController::getJobPtr(conversion.handle->baseJob()));
        if (job && job->getDevicePath() == path) {
            if (started)
                *started = conversion.started->load();
            return conversion.handle;
        }
    }
    return {};
}

bool Zvx7000Controller::isDriveExporting(QString devicePath)
{
    return m_jobController.lock() && findConversion(devicePath);
}

void Zvx7000Controller::interruptZvxDatabaseUpdate(QString devicePath)
{
    if (!m_jobController.lock())
        return;
    bool started = true;
    const QSharedPointer<JobEndBeacon> handle = findConversion(devicePath, &started);
    if (!handle)
        return;
    handle->abortJob();
    // A conversion that had not started is over at once, whenever its done
    // arrives; a running one stays until its job has stopped.
    if (!started) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = std::find_if(m_runningConversions.begin(), m_runningConversions.end(),
            [&handle](const Conversion& conversion) { return conversion.handle == handle; });
        if (found != m_runningConversions.end())
            m_runningConversions.erase(found);
    }
    setWorkerUpdatingZvxDatabase();
}

void Zvx7000Controller::interruptAllZvxDatabaseUpdate()
{
    std::vector<Conversion> conversions;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        conversions = m_runningConversions;
    }
    for (const Conversion& conversion : conversions)
        conversion.handle->abortJob();
}

void Zvx7000Controller::onIncompatibleTracks(int incompatibleTracks, int unanalyzedTracks, int missingTracks)
{
    if (incompatibleTracks != 0 || unanalyzedTracks != 0 || missingTracks != 0)
        emit incompatibleZvxTracks(incompatibleTracks, unanalyzedTracks, missingTracks);
}

void Zvx7000Controller::unloadDecks(QMap<QString, QString> unloadTracks)
{
    for (Deck& deck : m_decks) {
        const auto found = unloadTracks.constFind(deck.recordedTrackPath);
        if (found == unloadTracks.constEnd())
            continue;
        deck.frozen = true;
        deck.recordedTrackPath = found.value();
        trigger(deck.unload);
    }
}

void Zvx7000Controller::unloadDecksByDrive(QString drive)
{
    for (const Deck& deck : m_decks)
        if (!drive.isEmpty() && deck.recordedTrackPath.startsWith(drive))
            trigger(deck.unload);
}

void Zvx7000Controller::trigger(const ulvo::refptr<Property>& property)
{
    if (!property)
        return;
    if (auto* action = qobject_cast<ActionTriggerTranslator*>(property->translator().get()))
        action->toggle(true);
}
