#include "library/librarycontrol/devicescontroller.h"

#include "library/librarycontrol/devicemodel.h"
#include "library/librarycontrol/librariancontroller.h"
#include "library/librarycontrol/migrationprogressobserver.h"
#include "library/librarycontrol/zoneplayerinterface.h"

#include "jobs/framework/jobcontroller.h"

#include "librarian/facade/librarian.h"

#include "state/statemap.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include "ulvo/pathutils.h"

namespace
{

QString textAt(StateMap& map, const std::string& path)
{
    const ulvo::refptr<Property> property = map.findProperty(path);
    return property ? StringTranslator::stringFromState(property->state()) : QString();
}

bool isOnAt(StateMap& map, const std::string& path)
{
    const ulvo::refptr<Property> property = map.findProperty(path);
    return property && TwoStateTranslator::isTwoStateType(property->stateType())
        && TwoStateTranslator::getStateFromState(property->state());
}

} // namespace

DevicesController::DevicesController(QObject* parent)
    : QObject(parent)
    , m_deviceModel(new DeviceModel(this))
{
}

DevicesController::~DevicesController() = default;

bool DevicesController::isDeviceBeingEjected(const QString& path) const
{
    const QString drive = ulvoUtils::path::getRootFromPath(path);
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_ejecting.contains(drive);
}

void DevicesController::setDeviceBeingEjected(const QString& drivePath, bool beingEjected)
{
    const QString drive = ulvoUtils::path::getRootFromPath(drivePath);
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (beingEjected)
        m_ejecting.insert(drive);
    else
        m_ejecting.remove(drive);
}

void DevicesController::setBlockerSources(BlockerSources sources)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_sources = std::move(sources);
}

int DevicesController::isDeviceBlocked(const QString& path) const
{
    BlockerSources sources;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        sources = m_sources;
    }
    const QString root = ulvoUtils::path::getRootFromPath(path);
    int bits = 0;
    if (sources.stateMap)
        for (unsigned deck = 1; deck <= sources.numberOfDecks && !(bits & kLoadedOnDeck); ++deck)
            if (LibrarianController::isPathSubPathOf(
                    textAt(*sources.stateMap, "/Engine/Deck" + std::to_string(deck) + "/Track/TrackName"), root))
                bits |= kLoadedOnDeck;
    if (sources.zonePlayer && LibrarianController::isPathSubPathOf(sources.zonePlayer->currentTrackPath(), root))
        bits |= kLoadedOnDeck;
    if (sources.jobController
        && (sources.jobController->isDriveInUse(root) || sources.jobController->isAnyDriveInUse()))
        bits |= kUsedByJob;
    if (sources.analysisUsesDrive && sources.analysisUsesDrive(root))
        bits |= kAnalysed;
    if (sources.stateMap && sources.recordingDestination
        && isOnAt(*sources.stateMap, "/Engine/Mixer/Main/Recorder/Active")
        && LibrarianController::isPathSubPathOf(sources.recordingDestination(), root))
        bits |= kRecordedTo;
    return bits;
}

void DevicesController::watchMigrations(librarian::Librarian& librarian)
{
    if (!m_migrationObserver)
        m_migrationObserver = std::make_shared<MigrationProgressObserver>(*m_deviceModel);
    librarian.databaseMigrationProgressNotification().addObserver(m_migrationObserver);
}
