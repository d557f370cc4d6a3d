#include "client/VantorLibrarianChildren.h"

#include "preferences/PreferencePaths.h"

#include "devices/FileBrowserController.h"
#include "lists/BrowserDeviceLists.h"
#include "lists/FilterBoxController.h"
#include "lists/ListsController.h"
#include "lists/PreparelistController.h"

#include "engine/mixer/zoneplayercontroller.h"

#include "libjobs/devices/changecurrentdevicejob.h"
#include "libjobs/devices/migratedatabasejob.h"
#include "export/zvx7000controller.h"
#include "export/zvxcompatibilityjob.h"
#include "libjobs/ejection/ejectdrivejob.h"
#include "libjobs/history/createhistorylistjob.h"
#include "libjobs/modified/checkformodifiedtracksjob.h"

#include "foreign/formats/pdbreader.h"

#include "foreign/itunescontroller.h"
#include "foreign/rekordboximportjobcontroller.h"
#include "foreign/rekordboxcontroller.h"
#include "foreign/seratocontroller.h"
#include "foreign/traktorcontroller.h"

#include "library/librarycontrol/devicescontroller.h"
#include "library/librarycontrol/librariancollectioncontroller.h"
#include "library/librarycontrol/librariancontroller.h"
#include "library/librarycontrol/librariancontrollertrackchangeobserver.h"

#include "jobs/framework/jobcontroller.h"
#include "jobs/framework/sequence.h"

#include "librarian/database.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"

#include "trackdata/readers/fileformats.h"

#include "state/files/configuration.h"

#include <filesystem>
#include <system_error>

namespace
{

constexpr unsigned kMigrationWeight = 99;
constexpr unsigned kHistorylistWeight = 1;

// Whether the device holds this program's library (its meta-data file), or
// that cannot be told (then its opening says what is wrong).
bool hasOwnLibrary(const librarian::Device& device)
{
    const std::filesystem::path metaData
        = std::filesystem::path(device.getPath() + librarian::Librarian::kLibraryDirectory)
        / librarian::Database::kDatabaseNameMetaData;
    std::error_code error;
    return std::filesystem::exists(metaData, error) || error;
}

} // namespace

VantorLibrarianChildren::VantorLibrarianChildren(StateMap* map, ulvo::TimeService* timer,
    std::shared_ptr<librarian::Librarian> librarian, ulvo::weakptr<JobController> jobController,
    std::shared_ptr<ulvoFileFormats> fileFormats)
    : m_map(map)
    , m_timer(timer)
    , m_librarian(std::move(librarian))
    , m_jobController(std::move(jobController))
    , m_fileFormats(std::move(fileFormats))
    , m_foreignPreferences(PreferencePaths::foreign(map))
{
}

LibrarianChild VantorLibrarianChildren::createPreparelist(LibrarianController& librarian)
{
    return LibrarianChild(new PreparelistController(
        &librarian, m_map, m_timer, librarian.analysisController(), m_librarian, &librarian, m_jobController));
}

LibrarianChild VantorLibrarianChildren::createLists(LibrarianController& librarian, const Lists& lists)
{
    return LibrarianChild(new ListsController(&librarian, m_map, m_librarian, lists, &librarian,
        qobject_cast<LibrarianCollectionController*>(librarian.collectionControllerObject()), m_jobController,
        lists.parentedToLibrarian ? &librarian : nullptr));
}

LibrarianChild VantorLibrarianChildren::createFileBrowser(LibrarianController& librarian)
{
    return LibrarianChild(new FileBrowserController(&librarian, m_map, m_librarian, librarian.collectionController(),
        &librarian, librarian.jobController(), librarian.nfs()));
}

LibrarianChild VantorLibrarianChildren::createForeign(LibrarianController& librarian, Foreign library)
{
    const ulvo::refptr<LibrarianCollectionController> collection(librarian.collectionController());
    const ulvo::weakptr<JobController> jobs(librarian.jobController());
    // The imports take the files the program plays (its "SupportedFileTypes").
    const QStringList types = ulvoFileFormats::supportedReadExtensions();
    switch (library) {
    case Foreign::ITunes:
        return LibrarianChild(
            new ITunesController(&librarian, m_map, m_foreignPreferences, types, m_librarian, collection, jobs));
    case Foreign::Serato:
        return LibrarianChild(
            new SeratoController(&librarian, m_map, types, m_librarian, librarian.hotPlugger(), collection, jobs));
    case Foreign::Traktor:
        return LibrarianChild(
            new TraktorController(&librarian, m_map, m_foreignPreferences, types, m_librarian, collection, jobs));
    case Foreign::RekordBox:
        return LibrarianChild(
            new RekordBoxController(&librarian, m_map, m_foreignPreferences, types, m_librarian, collection, jobs));
    }
    return {};
}

LibrarianChild VantorLibrarianChildren::createRekordBoxImport(LibrarianController& librarian)
{
    return LibrarianChild(new RekordBoxImportJobController(
        &librarian, m_map, m_librarian, &librarian, ulvo::weakptr<JobController>(librarian.jobController().get())));
}

LibrarianChild VantorLibrarianChildren::createZonePlayer(LibrarianController& librarian)
{
    return LibrarianChild(new ZonePlayerController(StateNodeDefinition { &librarian, m_map, "ZoneOut" }, m_fileFormats,
        ZonePlayerCollectionServices { m_timer, librarian.analysisController(), m_librarian, &librarian,
            ulvo::weakptr<JobController>(librarian.jobController().get()) }));
}

LibrarianChild VantorLibrarianChildren::createFilterBox(LibrarianController& librarian)
{
    return LibrarianChild(new FilterBoxController(&librarian, m_map, m_librarian,
        qobject_cast<LibrarianCollectionController*>(librarian.collectionControllerObject())));
}

LibrarianChild VantorLibrarianChildren::createZvx7000(LibrarianController& librarian)
{
    return LibrarianChild(new Zvx7000Controller(&librarian, m_map, librarian.preferences(), m_librarian,
        ulvo::weakptr<JobController>(librarian.jobController().get())));
}

DevicesController::DatabaseUpgradeJobMaker VantorLibrarianChildren::databaseUpgrades(LibrarianController& controller)
{
    const bool embedded = m_map && Configuration::isEmbedded(m_map);
    const bool createIfMissing = m_map && Configuration::createDatabaseIfNotAlreadyThere(m_map);
    const bool checkModified = m_map && Configuration::checkForModifiedTracks(m_map);
    const std::weak_ptr<librarian::Librarian> weakLibrarian = m_librarian;
    const ulvo::weakptr<LibrarianController> weakController(&controller);
    return [weakLibrarian, weakController, embedded, createIfMissing, checkModified](
               const std::shared_ptr<librarian::Device>& device, const QString&) -> ThreadWeaver::JobInterface* {
        // A drive without a library of its own, where none is made, has
        // nothing to upgrade (its migration would only fail).
        if (device && !createIfMissing && !hasOwnLibrary(*device))
            return nullptr;
        auto* sequence = new SequenceWithProgress;
        sequence->addJob(
            ThreadWeaver::JobPointer(new MigrateDatabaseJob(weakLibrarian, device, createIfMissing)), kMigrationWeight);
        sequence->addJob(
            ThreadWeaver::JobPointer(new CreateHistorylistJob(weakLibrarian, device, embedded)), kHistorylistWeight);
        if (checkModified)
            if (const std::shared_ptr<librarian::Librarian> librarian = weakLibrarian.lock())
                sequence->addJob(
                    ThreadWeaver::JobPointer(new CheckForModifiedTracksJob(device, librarian, weakController)), 1);
        return sequence;
    };
}

DevicesController::JobMakers VantorLibrarianChildren::devicesJobs(LibrarianController& controller)
{
    DevicesController::JobMakers makers;
    const ulvo::weakptr<LibrarianController> weakController(&controller);
    const std::weak_ptr<librarian::Librarian> weakLibrarian = m_librarian;
    StateMap* const map = m_map;
    makers.switchDevice = [weakController](const QString& from, const QString& to) -> ThreadWeaver::JobInterface* {
        return new ChangeCurrentDeviceJob(from, to, weakController);
    };
    makers.ejectDrive = [weakController, map](const QString& drive, bool fromExternalRequest, bool wasCurrent) {
        const ulvo::refptr<LibrarianController> held = weakController.lock();
        return QSharedPointer<ThreadWeaver::JobInterface>(
            new EjectDriveJob(drive, held, ulvo::refptr<StateMap>(map), fromExternalRequest, wasCurrent));
    };
    const bool embedded = m_map && Configuration::isEmbedded(m_map);
    makers.historyList
        = [weakLibrarian, embedded](const std::shared_ptr<librarian::Device>& device) -> ThreadWeaver::JobInterface* {
        return new CreateHistorylistJob(weakLibrarian, device, embedded);
    };
    makers.compatibilityCheck
        = [weakLibrarian](const std::shared_ptr<librarian::Device>& device) -> ThreadWeaver::JobInterface* {
        const std::shared_ptr<librarian::Librarian> librarian = weakLibrarian.lock();
        return librarian ? new ZvxCompatibilityJob(librarian, device) : nullptr;
    };
    return makers;
}

DevicesController::ForeignImport VantorLibrarianChildren::foreignImport(LibrarianController& controller)
{
    DevicesController::ForeignImport import;
    import.hasExport = [](const QString& drive) { return PDBReader::hasPioneerDB(drive);
};
const QPointer<LibrarianController> context(&controller);
import.request = [context](const QString& drive) {
    if (auto* importer = context ? qobject_cast<RekordBoxImportJobController*>(context->rekordBoxImportJobController())
                                 : nullptr) importer->request(drive);
}
;
return import;
}

std::shared_ptr<DeviceLists> VantorLibrarianChildren::deviceLists(LibrarianController& controller)
{
    return std::make_shared<BrowserDeviceLists>(controller);
}
