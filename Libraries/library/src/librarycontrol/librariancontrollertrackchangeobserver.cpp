#include "library/librarycontrol/librariancontrollertrackchangeobserver.h"

#include "library/libraryaccess/asynchronouslibrarianrunner.h"
#include "library/librarycontrol/devicemodel.h"
#include "library/librarycontrol/devicescontroller.h"
#include "library/librarycontrol/librariancontroller.h"

#include "librarian/database.h"
#include "librarian/databaseconnectioninterface.h"
#include "librarian/errorcode.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/tracks/copiedtrack.h"
#include "librarian/tracks/track.h"

#include "state/statemap.h"
#include "state/translators/integertranslator.h"
#include "state/translators/stringtranslator.h"

#include "ulvo/key.h"

#include <QRegularExpression>
#include <QThreadPool>

#include <cmath>

const std::array<const char*, LibrarianControllerTrackChangeObserver::kDeckSlotCount>
    LibrarianControllerTrackChangeObserver::kDeckPropertyPaths { "/Engine/Deck%1/Track/TrackName",
        "/Engine/Deck%1/Track/SongName", "/Engine/Deck%1/Track/ArtistName", "/Engine/Deck%1/Track/Genre",
        "/Engine/Deck%1/Track/Rating", "/Engine/Deck%1/Track/OriginalKey", "/Engine/Deck%1/ZIR/ZIRFilename",
        "/Engine/Deck%1/ZIR/SetName", "/Engine/Deck%1/ZIR/SetArtist", "/Engine/Deck%1/Sampler/SamplerFilename",
        "/Engine/Deck%1/Sampler/SetName", "/Engine/Deck%1/Sampler/SetArtist" };

namespace
{

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

StringTranslator* stringTranslatorOf(const ulvo::refptr<Property>& property)
{
    const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
    return qobject_cast<StringTranslator*>(translator.get());
}

IntegerTranslator* integerTranslatorOf(const ulvo::refptr<Property>& property)
{
    const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
    return qobject_cast<IntegerTranslator*>(translator.get());
}

} // namespace

LibrarianControllerTrackChangeObserver::LibrarianControllerTrackChangeObserver() = default;

LibrarianControllerTrackChangeObserver::LibrarianControllerTrackChangeObserver(
    std::shared_ptr<librarian::Librarian> librarian, ulvo::weakptr<LibrarianController> controller, StateMap* map,
    unsigned numberOfDecks)
    : m_librarian(std::move(librarian))
    , m_map(map)
    , m_controller(std::move(controller))
    , m_numberOfDecks(numberOfDecks)
{
    qRegisterMetaType<LibrarianDevicePointer>("LibrarianDevicePointer");
    for (std::vector<ulvo::refptr<Property>>& deckSlots : m_deckProperties)
        deckSlots.resize(numberOfDecks);
    checkAndInitializeProperties();
    m_updateMethod = metaObject()->method(
        metaObject()->indexOfSlot("updateDeviceModelHasModifiedTracks(LibrarianDevicePointer,bool)"));
    if (const ulvo::refptr<LibrarianController> owner = m_controller.lock())
        connect(this, &LibrarianControllerTrackChangeObserver::trackMovedToLibrarian, owner.get(),
            &LibrarianController::onTrackMovedToLibrarian);
}

bool LibrarianControllerTrackChangeObserver::isUsable(const ulvo::refptr<Property>& property, DeckSlot slot)
{
    return slot == kRating ? integerTranslatorOf(property) != nullptr : stringTranslatorOf(property) != nullptr;
}

void LibrarianControllerTrackChangeObserver::checkAndInitializeProperties()
{
    if (!m_map)
        return;
    const std::lock_guard<std::mutex> lock(m_mutex);
    for (unsigned deck = 0; deck < m_numberOfDecks; ++deck)
        for (int slot = 0; slot < kDeckSlotCount; ++slot) {
            ulvo::refptr<Property>& property = m_deckProperties[std::size_t(slot)][deck];
            if (isUsable(property, DeckSlot(slot)))
                continue;
            const QByteArray path = QString::fromLatin1(kDeckPropertyPaths[std::size_t(slot)]).arg(deck + 1).toUtf8();
            // Looked up only: a deck that has not made it yet gets no
            // untyped stand-in from here.
            property = m_map->findProperty(path.toStdString());
        }
}

LibrarianControllerTrackChangeObserver::DeckTable LibrarianControllerTrackChangeObserver::deckTable() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_deckProperties;
}

void LibrarianControllerTrackChangeObserver::notifyTrackChanged(long long universalId, bool flag)
{
    if (!m_librarian || universalId == -1)
        return;
    checkAndInitializeProperties();
    if (const std::shared_ptr<librarian::Track> track = m_librarian->getTrackByUniversalId(universalId))
        notifyTrackChanged(*track, flag);
}

void LibrarianControllerTrackChangeObserver::notifyTrackChanged(const librarian::Track& track, bool flag)
{
    Q_UNUSED(flag)
    if (!m_librarian)
        return;
    const QString path = text(track.getAbsoluteFilePath());
    const QString title = text(track._title.getValue());
    const QString artist = text(track._artist.getValue());
    const QString genre = text(track._genre.getValue());
    const int rating = track._rating.isNull() ? 0 : int(track._rating.getValue());
    // Without the librarian's key display function the key shows no text.
    QString key;
    if (const std::function<int()> keyMode = m_librarian->getFunctionToGetKeyDisplayMode(); keyMode)
        key = Key::getTextualRepresentation(
            track._key.isNull() ? -1 : int(track._key.getValue()), Key::Format(keyMode()), Key::Alphabetical);

    const DeckTable table = deckTable();
    const auto slot = [&table](DeckSlot which, unsigned deck) -> const ulvo::refptr<Property>& {
        return table[std::size_t(which)][deck];
    };
    const auto holds = [&](DeckSlot which, unsigned deck) {
        StringTranslator* file = stringTranslatorOf(slot(which, deck));
        return file && !path.isEmpty() && file->string() == path;
    };
    for (unsigned deck = 0; deck < m_numberOfDecks; ++deck) {
        if (holds(kTrackName, deck)) {
            checkDeck(title, slot(kSongName, deck));
            checkDeck(artist, slot(kArtistName, deck));
            checkDeck(genre, slot(kGenre, deck));
            checkDeck(rating, slot(kRating, deck));
            checkDeck(key, slot(kOriginalKey, deck));
        } else if (holds(kZirFilename, deck)) {
            checkDeck(title, slot(kZirSetName, deck));
            checkDeck(artist, slot(kZirSetArtist, deck));
        } else if (holds(kSamplerFilename, deck)) {
            checkDeck(title, slot(kSamplerSetName, deck));
            checkDeck(artist, slot(kSamplerSetArtist, deck));
        }
    }
    updateModifiedTracks(track);
}

void LibrarianControllerTrackChangeObserver::checkDeck(const QString& value, const ulvo::refptr<Property>& property)
{
    if (StringTranslator* translator = stringTranslatorOf(property); translator && translator->string() != value)
        translator->setString(value);
}

void LibrarianControllerTrackChangeObserver::checkDeck(int value, const ulvo::refptr<Property>& property)
{
    if (IntegerTranslator* translator = integerTranslatorOf(property);
        translator && translator->getUnnormalized() != value)
        translator->setUnnormalized(value);
}

void LibrarianControllerTrackChangeObserver::updateModifiedTracks(const librarian::Track& track)
{
    const std::shared_ptr<librarian::Database> database = track.getDatabase().lock();
    if (!database)
        return;
    const std::shared_ptr<librarian::Device> device = m_librarian->getDeviceOfDatabase(*database);
    if (!device)
        return;
    // The source is looked for outside the lock: it reads the libraries.
    const std::shared_ptr<librarian::DatabaseConnectionInterface> connection
        = database->getDatabaseConnectionMetaData();
    const bool copied = connection && getSourceTrackOfTrack(*connection, track) != nullptr;
    const bool changed = track._hasMetaDataOfPackedTrackChanged.getValue() != 0
        || track._hasPerformanceDataOfPackedTrackChanged.getValue() != 0;
    bool hasModified = false;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        UniversalIds& ids = m_modifiedTracks[device];
        if (copied) {
            if (changed)
                ids.insert(track.getUniversalId());
            else
                ids.erase(track.getUniversalId());
        }
        hasModified = !ids.empty();
    }
    requestDeviceModelUpdate(device, hasModified);
}

std::shared_ptr<librarian::Track> LibrarianControllerTrackChangeObserver::getSourceTrackOfTrack(
    librarian::DatabaseConnectionInterface& connection, const librarian::Track& track) const
{
    librarian::CopiedTrack row;
    if (librarian::CopiedTrack::findByTrackId(track._id.getValue(), connection, row) != librarian::Ok)
        return nullptr;
    const std::shared_ptr<librarian::Database> source
        = m_librarian->getDatabaseByMetaDataDatabaseUuid(row._uuidOfSourceDatabase.getValue());
    if (!source)
        return nullptr;
    return source->getTrackByUniversalId(source->convertIdToUniversalId(row._idOfTrackInSourceDatabase.getValue()));
}

void LibrarianControllerTrackChangeObserver::notifyTracksRemoved(const std::vector<long long>& universalIds)
{
    std::vector<std::pair<LibrarianDevicePointer, bool>> updates;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& [device, ids] : m_modifiedTracks) {
            for (const long long id : universalIds)
                ids.erase(id);
            if (LibrarianDevicePointer living = device.lock())
                updates.emplace_back(std::move(living), !ids.empty());
        }
    }
    for (const auto& [device, value] : updates)
        requestDeviceModelUpdate(device, value);
}

void LibrarianControllerTrackChangeObserver::notifyTrackUniversalIdChanged(long long oldId, long long newId)
{
    Q_UNUSED(oldId)
    Q_UNUSED(newId)
}

void LibrarianControllerTrackChangeObserver::notifyTrackMovedToLibrarian(
    long long universalId, long long newUniversalId)
{
    emit trackMovedToLibrarian(universalId, newUniversalId);
}

QString LibrarianControllerTrackChangeObserver::performanceDataBroadcast(const QString& uuid, long long trackId)
{
    static const QRegularExpression canonical(
        QStringLiteral("\\A[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\z"));
    if (!canonical.match(uuid).hasMatch())
        return {};
    return QStringLiteral(R"({ "engine.performanceData.changed": { "databaseUuid" : "%1", "trackId" : "%2" } })")
        .arg(uuid, QString::number(trackId));
}

void LibrarianControllerTrackChangeObserver::notifyPerformanceDataChanged(long long universalId, bool changedRemotely)
{
    if (!m_map || !m_librarian || changedRemotely)
        return;
    const ulvo::refptr<Property> send = m_map->findProperty(kBroadcastPath);
    if (!send || send->stateType() != StringTranslator::kStateType)
        return;
    const std::shared_ptr<librarian::Database> database = m_librarian->getDatabaseForTrackUniversalId(universalId);
    if (!database)
        return;
    const std::shared_ptr<librarian::DatabaseConnectionInterface> connection
        = database->getDatabaseConnectionPerformanceData();
    if (!connection)
        return;
    const QString message
        = performanceDataBroadcast(text(connection->getUuid()), database->convertUniversalIdToId(universalId));
    if (message.isEmpty())
        return;
    AsynchronousLibrarianRunner::getSavePool()->start([send, message] {
        if (StringTranslator* translator = stringTranslatorOf(send))
            translator->setString(message);
    });
}

void LibrarianControllerTrackChangeObserver::setModifiedTracksOfDevice(
    LibrarianDevicePointer device, const UniversalIds& universalIds)
{
    if (!device)
        return;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_modifiedTracks[device] = universalIds;
    }
    requestDeviceModelUpdate(device, !universalIds.empty());
}

LibrarianControllerTrackChangeObserver::UniversalIds LibrarianControllerTrackChangeObserver::modifiedTracksForDevice(
    const LibrarianDevicePointer& device) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_modifiedTracks.find(device);
    return found == m_modifiedTracks.end() ? UniversalIds() : found->second;
}

void LibrarianControllerTrackChangeObserver::requestDeviceModelUpdate(const LibrarianDevicePointer& device, bool value)
{
    // Runs at once on the observer's thread, queued to it from elsewhere.
    if (m_updateMethod.isValid())
        (void)m_updateMethod.invoke(
            this, Qt::AutoConnection, Q_ARG(LibrarianDevicePointer, device), Q_ARG(bool, value));
}

void LibrarianControllerTrackChangeObserver::updateDeviceModelHasModifiedTracks(
    LibrarianDevicePointer device, bool value)
{
    const ulvo::refptr<LibrarianController> controller = m_controller.lock();
    DevicesController* devices = controller ? controller->devicesControllerPtr() : nullptr;
    if (!devices || !device)
        return;
    const QModelIndex index = devices->getDeviceModelIndexByPath(text(device->getPath()));
    if (DeviceModel* model = devices->deviceModel(); model && index.isValid())
        model->setData(index, value, DeviceModel::HasModifiedTracksRole);
}
