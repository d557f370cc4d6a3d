// The services the librarian controller hands to the library's track data.
#include "library/librarycontrol/librariancontroller.h"

#include "library/librarycontrol/devicescontroller.h"
#include "library/librarycontrol/librariancollectioncontroller.h"
#include "library/librarycontrol/zoneplayerinterface.h"

#include "devices/ulvodevicehotplugger.h"

#include "jobs/framework/jobcontroller.h"

#include "network/nfs/ulvonfs.h"
#include "network/player/broadcastcontroller.h"

#include <QPointer>

#include <utility>

struct LibrarianController::Services {
    QPointer<DevicesController> devicesController;
    ulvo::refptr<JobController> jobController;
    ulvo::refptr<ulvoNfs> nfs;
    ulvo::refptr<BroadcastController> broadcastController;
    std::function<std::array<qint64, 4>()> loadedTracks;
    QPointer<LibrarianCollectionController> collectionController;
    QPointer<LibrarianCollectionController> preparelistController;
    std::shared_ptr<ulvoDeviceHotPlugger> hotPlugger;
    QPointer<ZonePlayerInterface> zonePlayer;
};

LibrarianController::Services& LibrarianController::services()
{
    if (!_services)
        _services = std::make_shared<Services>();
    return *_services;
}

DevicesController* LibrarianController::devicesControllerPtr() const
{
    return _services ? _services->devicesController.data() : nullptr;
}

void LibrarianController::setDevicesController(DevicesController* controller)
{
    services().devicesController = controller;
}

ulvo::refptr<JobController> LibrarianController::jobController() const
{
    return _services ? _services->jobController : ulvo::refptr<JobController>();
}

void LibrarianController::setJobController(const ulvo::refptr<JobController>& controller)
{
    services().jobController = controller;
}

ulvo::refptr<ulvoNfs> LibrarianController::nfs() const
{
    return _services ? _services->nfs : ulvo::refptr<ulvoNfs>();
}

void LibrarianController::setNfs(const ulvo::refptr<ulvoNfs>& nfs)
{
    services().nfs = nfs;
}

std::array<qint64, 4> LibrarianController::loadedTracksUniversalIds() const
{
    const std::shared_ptr<Services> held = _services;
    if (!held || !held->loadedTracks) {
        std::array<qint64, 4> ids {};
        for (std::size_t deck = 0; deck < ids.size(); ++deck)
            ids[deck] = m_loadedTracks[deck].load(std::memory_order_acquire);
        return ids;
    }
    return held->loadedTracks();
}

void LibrarianController::setLoadedTrackUniversalId(unsigned deck, qint64 universalId)
{
    if (deck >= 1 && deck <= m_loadedTracks.size())
        m_loadedTracks[deck - 1].exchange(universalId, std::memory_order_acq_rel);
}

void LibrarianController::setLoadedTracksSource(std::function<std::array<qint64, 4>()> source)
{
    services().loadedTracks = std::move(source);
}

LibrarianCollectionController* LibrarianController::collectionController() const
{
    return _services ? _services->collectionController.data() : nullptr;
}

LibrarianCollectionController* LibrarianController::preparelistController() const
{
    return _services ? _services->preparelistController.data() : nullptr;
}

void LibrarianController::setCollectionControllers(
    LibrarianCollectionController* collection, LibrarianCollectionController* preparelist)
{
    services().collectionController = collection;
    services().preparelistController = preparelist;
}

std::shared_ptr<ulvoDeviceHotPlugger> LibrarianController::hotPlugger() const
{
    return _services ? _services->hotPlugger : nullptr;
}

void LibrarianController::setHotPlugger(const std::shared_ptr<ulvoDeviceHotPlugger>& hotPlugger)
{
    services().hotPlugger = hotPlugger;
}

void LibrarianController::searchForDevices()
{
    emit searchForNewDevices();
}

void LibrarianController::checkForUnsupportedStorageDevices()
{
    if (const std::shared_ptr<ulvoDeviceHotPlugger> plugger = hotPlugger())
        plugger->checkForUnsupportedStorageDevices();
}

ulvo::refptr<BroadcastController> LibrarianController::broadcastController() const
{
    return _services ? _services->broadcastController : ulvo::refptr<BroadcastController>();
}

void LibrarianController::setBroadcastController(const ulvo::refptr<BroadcastController>& controller)
{
    services().broadcastController = controller;
}

ZonePlayerInterface* LibrarianController::zonePlayerController() const
{
    return _services ? _services->zonePlayer.data() : nullptr;
}

void LibrarianController::setZonePlayerController(ZonePlayerInterface* controller)
{
    services().zonePlayer = controller;
}
