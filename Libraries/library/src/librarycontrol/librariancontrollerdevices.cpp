// Releasing a drive from the library before it goes, and taking it back.
#include "library/librarycontrol/librariancontroller.h"
#include "library/librarycontrol/librariancollectioncontroller.h"

#include "library/librarycontrol/devicescontroller.h"
#include "library/librarycontrol/peerejectiongate.h"
#include "library/librarycontrol/remotelibrarianobserver.h"
#include "library/librarycontrol/zoneplayerinterface.h"
#include "library/librarylogging.h"

#include "jobs/framework/jobcontroller.h"

#include "librarian/database.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/librarywriterlock.h"

#include "network/nfs/ulvonfs.h"
#include "network/player/broadcastcontroller.h"

#include "ulvo/pathutils.h"

#include <QJsonObject>
#include <QLoggingCategory>
#include <QDeadlineTimer>
#include <QSemaphore>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>

namespace
{

// Runs `call` on the controller's thread and waits for its answer; false at
// once from another thread once the controller is closing (its thread may be
// waiting for the caller), and false when that thread does not start it
// within 10 s (the call is then dropped). A call that has started is waited
// for to its end, so its answer is the caller's.
constexpr int kLongestWaitMs = 10000;

enum class HopState { Pending, Running, Abandoned };

template <typename Call> bool onThreadOf(LibrarianController* object, Call call)
{
    if (QThread::currentThread() == object->thread())
        return call();
    // The flag outlives the controller: it is read only through this copy.
    const std::shared_ptr<const std::atomic<bool>> closing = object->closingFlag();
    if (closing->load(std::memory_order_acquire))
        return false;
    struct Answer {
        QSemaphore done;
        std::atomic<HopState> state { HopState::Pending };
        bool result = false;
    };
    const auto answer = std::make_shared<Answer>();
    QMetaObject::invokeMethod(
        object,
        [answer, call]() mutable {
            HopState expected = HopState::Pending;
            if (!answer->state.compare_exchange_strong(expected, HopState::Running))
                return;
            answer->result = call();
            answer->done.release();
        },
        Qt::QueuedConnection);
    QDeadlineTimer deadline(kLongestWaitMs);
    while (!answer->done.tryAcquire(1, 50)) {
        const bool isClosing = closing->load(std::memory_order_acquire);
        if (!isClosing && !deadline.hasExpired())
            continue;
        HopState expected = HopState::Pending;
        if (answer->state.compare_exchange_strong(expected, HopState::Abandoned)) {
            if (!isClosing)
                qCWarning(log_vantor_librarian) << "A call to the librarian controller was dropped: its thread did "
                                                   "not get to it within"
                                                << kLongestWaitMs << "ms";
            return false;
        }
        // It is running: its answer comes.
        if (isClosing)
            qCWarning(log_vantor_librarian) << "Waiting for a call to the librarian controller that runs while it "
                                               "closes";
        answer->done.acquire();
        break;
    }
    return answer->result;
}

} // namespace

bool LibrarianController::isPathSubPathOf(const QString& path, const QString& root)
{
    return ulvoUtils::path::isPathWithin(path, root);
}

void LibrarianController::setPeerEjectionGate(std::shared_ptr<PeerEjectionGate> gate)
{
    m_peerEjections = std::move(gate);
}

void LibrarianController::onPeerDeviceEjected(const QString& peerId, const QString& deviceName, bool knownPeer)
{
    if (!m_peerEjections)
        return;
    if (const std::optional<QString> path = m_peerEjections->notePeerEjection(peerId, deviceName, knownPeer))
        stopUsageOfDevice(*path);
}

void LibrarianController::stopUsageOfDevice(const QString& path)
{
    if (path.isEmpty())
        return;
    if (const std::shared_ptr<librarian::Librarian> librarian = _librarian.lock()) {
        const QByteArray bytes = path.toUtf8();
        if (const std::shared_ptr<librarian::Device> device
            = librarian->getDeviceByPath(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()))))
            if (QString::fromStdString(device->getPath()) == path) {
                (void)device->interruptAllDatabases();
                qCInfo(log_library).noquote() << "Stopped reading the drive" << path;
            }
    }
    // A peer's drive is only no longer read; a local one is announced to
    // the peers and withdrawn from them.
    if (ulvoNfs::isNetworkPath(path))
        return;
    if (const ulvo::refptr<BroadcastController> broadcasts = broadcastController()) {
        const std::shared_ptr<ulvoDeviceHotPlugger> plugger = hotPlugger();
        if (const QString name = plugger ? plugger->deviceName(path) : QString(); !name.isEmpty()) {
            broadcasts->sendBroadcast(QLatin1String(RemoteLibrarianObserver::kDeviceEjectedEvent),
                QJsonObject { { QStringLiteral("deviceName"), name } });
            qCDebug(log_library) << "Send broadcast for the ejection of" << name;
        }
    }
    removeDeviceFromNfs(path);
}

bool LibrarianController::releaseDevice(const QString& path)
{
    QString refusal;
    return releaseDevice(path, refusal);
}

bool LibrarianController::releaseDevice(const QString& path, QString& refusal)
{
    QString why;
    const bool released = onThreadOf(this, [this, path, &why]() {
        if (m_peerEjections)
            if (const std::optional<long long> elapsed = m_peerEjections->holdingBackFor()) {
                qCWarning(log_library).noquote()
                    << "Rejecting ejection request, because there is a remote device ejection in progress (started "
                        + QString::number(*elapsed) + "ms ago).";
                why = QStringLiteral("A player on the network is still ejecting one of its drives.");
                return false;
            }
        const QString root = ulvoUtils::path::getRootFromPath(path);
        stopUsageOfDevice(ulvoNfs::normalizePath(root));
        if (QObject* fileBrowser = m_fileBrowser.object();
            fileBrowser && fileBrowser->metaObject()->indexOfSlot("deviceReleaseRequested(QString)") >= 0)
            QMetaObject::invokeMethod(
                fileBrowser, "deviceReleaseRequested", Qt::DirectConnection, Q_ARG(QString, root));
        if (DevicesController* devices = devicesControllerPtr())
            devices->setDeviceBeingEjected(root, true);
        if (ZonePlayerInterface* zonePlayer = zonePlayerController())
            if (isPathSubPathOf(zonePlayer->currentTrackPath(), root))
                zonePlayer->setEmptyCollection();
        // A track list reading the drive's library stops, and no list built
        // from it is shown again from a cache.
        for (LibrarianCollectionController* list : { collectionController(), preparelistController() }) {
            if (!list)
                continue;
            list->abortCollectionJob(root);
            list->clearTrackCollectionCache();
        }
        // The whole collection is shown once the drive's library is gone
        // from it: read before, it would still list the drive's tracks.
        const std::shared_ptr<librarian::Librarian> librarian = _librarian.lock();
        const std::shared_ptr<librarian::Device> device
            = librarian ? librarian->getDeviceByPath(root.toStdString()) : nullptr;
        if (!librarian || !device) {
            selectCratesRootOnDeviceRelease();
            return true;
        }
        if (!librarian->removeDevice(*device)) {
            qCWarning(log_vantor_librarian) << "Failed to remove device from Librarian. Path of device:" << path;
            why = QStringLiteral("The library in this program still holds it.");
            selectCratesRootOnDeviceRelease();
            return false;
        }
        selectCratesRootOnDeviceRelease();
        // Its library files are closed, so the drive can be unmounted; lock
        // files that nobody holds (left by a killed or an older program) go.
        const std::shared_ptr<librarian::Database> library = device->getDatabase(librarian::NormalDatabase);
        device->closeAllDatabases();
        if (library)
            librarian::LibraryWriterLock::removeUnheldLockFiles(library->getPathToDatabase());
        announceOwnRemoval(*librarian, device);
        return true;
    });
    // A call dropped tells nothing itself: the controller was closing (it no
    // longer answers), or its thread did not get to it in time.
    if (!released && why.isEmpty())
        why = closingFlag()->load(std::memory_order_acquire)
            ? QStringLiteral("The program is closing.")
            : QStringLiteral("The library in this program did not let go of it in time.");
    if (!released)
        refusal = why;
    return released;
}

bool LibrarianController::addDevice(const QString& path)
{
    const QString root = ulvoUtils::path::getRootFromPath(path);
    std::shared_ptr<librarian::Device> device;
    if (!onThreadOf(this, [this, &root, &device]() {
            if (DevicesController* devices = devicesControllerPtr())
                devices->setDeviceBeingEjected(root, false);
            const std::shared_ptr<librarian::Librarian> librarian = _librarian.lock();
            device = librarian ? librarian->addDeviceIfContainsDatabase(root.toStdString()) : nullptr;
            return device != nullptr;
        }))
        return false;
    // The release closed the drive's library: it is opened again as for a
    // drive plugged in, under the drive's writer lock, on the caller's thread
    // (an ejection's worker). Its end rebuilds the shown lists.
    const std::shared_ptr<librarian::Librarian> librarian = _librarian.lock();
    if (librarian
        && librarian->createDatabasesForDevice(
            device, librarian::Librarian::kLibraryDirectory, true, false, librarian::DatabaseInterruptor())) {
        // Tag edits held back while the drive was being ejected go now.
        writeDeferredTags();
        return true;
    }
    qCWarning(log_vantor_librarian).noquote()
        << "The library of" << root
        << "could not be opened again:" << QString::fromStdString(device->unusableMessage());
    return false;
}

bool LibrarianController::isDeviceRegistered(const QString& path)
{
    return onThreadOf(this, [this, path]() {
        const std::shared_ptr<librarian::Librarian> librarian = _librarian.lock();
        if (!librarian || path.isEmpty())
            return false;
        const std::vector<std::shared_ptr<librarian::Device>> devices = librarian->getDevices();
        return std::any_of(devices.begin(), devices.end(), [&](const std::shared_ptr<librarian::Device>& device) {
            return device && QString::fromStdString(device->getPath()) == path;
        });
    });
}

bool LibrarianController::hasLibraryOpenForWriting(const QString& path)
{
    return onThreadOf(this, [this, path]() {
        const std::shared_ptr<librarian::Librarian> librarian = _librarian.lock();
        if (!librarian || path.isEmpty())
            return false;
        for (const std::shared_ptr<librarian::Device>& device : librarian->getDevices()) {
            if (!device || QString::fromStdString(device->getPath()) != path)
                continue;
            // Not the device's own: it is locked while its library is migrated.
            const std::shared_ptr<librarian::Database> library = librarian->getLibraryOfDrive(device->getPath());
            return library && !library->isNotMigrated();
        }
        return false;
    });
}

void LibrarianController::setDeviceEjectedImproperly(bool improperly, const QString& path)
{
    if (_deviceEjectedImproperly.exchange(improperly) == improperly)
        return;
    // An empty path names no drive (its root would be the computer's "/").
    if (const ulvo::refptr<JobController> jobs = jobController(); jobs && !path.isEmpty())
        jobs->requestAbortJobsUsingDrive(ulvoUtils::path::getRootFromPath(path));
    emit deviceEjectedImproperlyChanged(path);
}

bool LibrarianController::deviceEjectedImproperly() const
{
    return _deviceEjectedImproperly.load();
}
