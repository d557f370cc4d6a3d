#include "library/librarycontrol/librariancontrollertrackchangeobserver.h"

#include "library/libraryaccess/asynchronouslibrarianrunner.h"
#include "library/librarycontrol/devicemodel.h"
#include "library/librarycontrol/devicescontroller.h"
#include "library/librarycontrol/broadcastlistinfo.h"
#include "library/librarycontrol/librariancontroller.h"

#include "librarian/database.h"
#include "librarian/databaseconnectioninterface.h"
#include "librarian/errorcode.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/tracks/copiedtracksource.h"
#include "librarian/tracks/track.h"

#include "state/statemap.h"
#include "state/translators/integertranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/translatortext.h"

#include "ulvo/key.h"
#include "ulvo/lexicalpath.h"
#include "ulvo/ownthreaddeleter.h"
#include "ulvo/pathutils.h"

#include "network/nfs/ulvonfs.h"
#include "network/player/broadcastcontroller.h"

#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <typeinfo>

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

// The deck slots that name a deck's file, in the order they are matched.
constexpr std::array<LibrarianControllerTrackChangeObserver::DeckSlot, 3> kFileSlots {
    LibrarianControllerTrackChangeObserver::kTrackName, LibrarianControllerTrackChangeObserver::kZirFilename,
    LibrarianControllerTrackChangeObserver::kSamplerFilename
};

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool startsWithByteOrderMark(std::string_view text)
{
    return text.substr(0, kByteOrderMark.size()) == kByteOrderMark;
}

} // namespace

LibrarianControllerTrackChangeObserver::LibrarianControllerTrackChangeObserver(
    std::shared_ptr<librarian::Librarian> librarian, ulvo::weakptr<LibrarianController> controller, StateMap* map,
    unsigned numberOfDecks)
    : m_librarian(std::move(librarian))
    , m_map(map)
    , m_controller(std::move(controller))
    , m_numberOfDecks(numberOfDecks)
{
    qRegisterMetaType<LibrarianDevicePointer>("LibrarianDevicePointer");
    // As the slot spells it, and in full: a check's results arrive queued.
    qRegisterMetaType<UniversalIds>("UniversalIds");
    qRegisterMetaType<UniversalIds>("LibrarianControllerTrackChangeObserver::UniversalIds");
    for (int slot = 0; slot < kDeckSlotCount; ++slot) {
        m_deckProperties[std::size_t(slot)].resize(numberOfDecks);
        m_usable[std::size_t(slot)].assign(numberOfDecks, false);
        for (unsigned deck = 0; deck < numberOfDecks; ++deck)
            m_deckPaths[std::size_t(slot)].push_back(
                QString::fromLatin1(kDeckPropertyPaths[std::size_t(slot)]).arg(deck + 1).toStdString());
    }
    checkAndInitializeProperties();
    m_updateMethod
        = metaObject()->method(metaObject()->indexOfSlot("updateDeviceModelHasModifiedTracks(LibrarianDevicePointer)"));
    if (const ulvo::refptr<LibrarianController> owner = m_controller.lock())
        connect(this, &LibrarianControllerTrackChangeObserver::trackMovedToLibrarian, owner.get(),
            &LibrarianController::onTrackMovedToLibrarian);
}

std::shared_ptr<LibrarianControllerTrackChangeObserver> LibrarianControllerTrackChangeObserver::create(
    std::shared_ptr<librarian::Librarian> librarian, ulvo::weakptr<LibrarianController> controller, StateMap* map,
    unsigned numberOfDecks)
{
    return ulvo::makeOwnThreadShared<LibrarianControllerTrackChangeObserver>(
        std::move(librarian), std::move(controller), map, numberOfDecks);
}

LibrarianControllerTrackChangeObserver::FileName::FileName(std::string_view name)
    : name(name)
    , matchesAny(name.empty() || startsWithByteOrderMark(name))
    , validUtf8(matchesAny || ulvoUtils::path::isValidUtf8(name))
    , hasSlash(name.find('/') != std::string_view::npos)
{
}

void LibrarianControllerTrackChangeObserver::ShownFile::read(State read)
{
    state = std::move(read);
    isText = false;
    text = {};
    lastElement = {};
    validUtf8 = true;
    if (state.type() != StringTranslator::kStateType)
        return;
    std::string_view bytes = TranslatorText::textStateView(state);
    if (bytes.empty())
        return;
    isText = true;
    if (startsWithByteOrderMark(bytes))
        bytes.remove_prefix(kByteOrderMark.size());
    text = bytes;
    const std::size_t slash = bytes.rfind('/');
    lastElement = slash == std::string_view::npos ? bytes : bytes.substr(slash + 1);
    validUtf8 = ulvoUtils::path::isValidUtf8(bytes);
}

// Texts of valid UTF-8 read as their bytes (a text skips a leading byte
// order mark), so the shown text must end in the name; only invalid bytes,
// read as the replacement character, can make other bytes read alike.
bool LibrarianControllerTrackChangeObserver::ShownFiles::mayShow(const FileName& file) const
{
    if (!anyText)
        return false;
    if (file.matchesAny || anyInvalid || !file.validUtf8)
        return true;
    // A name without a slash ends a text as an element only as its last.
    if (!file.hasSlash)
        return std::find(validLastElements.begin(), validLastElements.end(), file.name) != validLastElements.end();
    return std::any_of(validTexts.begin(), validTexts.end(),
        [&](std::string_view text) { return ulvoUtils::path::endsInElement(text, file.name); });
}

bool LibrarianControllerTrackChangeObserver::ShownFile::shows(const std::string& path) const
{
    return state.type() == StringTranslator::kStateType && StringTranslator::holdsUtf8(state, path);
}

bool LibrarianControllerTrackChangeObserver::isUsable(const ulvo::refptr<Property>& property, DeckSlot slot)
{
    return slot == kRating ? integerTranslatorOf(property) != nullptr : stringTranslatorOf(property) != nullptr;
}

void LibrarianControllerTrackChangeObserver::checkAndInitializeProperties()
{
    if (!m_map || m_allUsable.load(std::memory_order_acquire))
        return;
    // Nothing new in the map and nothing waiting for its translator: the
    // missing paths are still missing.
    if (!m_awaitingTranslator.load(std::memory_order_acquire)
        && m_map->tableVersion() == m_resolvedVersion.load(std::memory_order_acquire))
        return;
    Translators retired;
    std::unique_lock<std::mutex> lock(m_mutex);
    const std::uint64_t version = m_map->tableVersion();
    const bool lookUp = version != m_resolvedVersion.load(std::memory_order_relaxed);
    bool allUsable = true;
    bool awaiting = false;
    for (int slot = 0; slot < kDeckSlotCount; ++slot)
        for (unsigned deck = 0; deck < m_numberOfDecks; ++deck) {
            std::vector<bool>::reference usable = m_usable[std::size_t(slot)][deck];
            if (usable)
                continue;
            ulvo::refptr<Property>& property = m_deckProperties[std::size_t(slot)][deck];
            // Looked up only: a deck that has not made it yet gets no
            // untyped stand-in from here.
            if (lookUp && !isUsable(property, DeckSlot(slot)))
                property = m_map->findProperty(m_deckPaths[std::size_t(slot)][deck]);
            usable = isUsable(property, DeckSlot(slot));
            allUsable = allUsable && usable;
            awaiting = awaiting || (property && !usable);
        }
    if (lookUp)
        collectFileSlots(retired);
    m_resolvedVersion.store(version, std::memory_order_release);
    m_awaitingTranslator.store(awaiting, std::memory_order_release);
    m_allUsable.store(allUsable, std::memory_order_release);
    lock.unlock();
    release(std::move(retired));
}

ulvo::refptr<Property> LibrarianControllerTrackChangeObserver::deckProperty(DeckSlot slot, unsigned deck) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_deckProperties[std::size_t(slot)][deck];
}

void LibrarianControllerTrackChangeObserver::notifyTrackChanged(long long universalId, bool flag)
{
    if (!m_librarian || universalId == -1)
        return;
    if (const std::shared_ptr<librarian::Track> track = m_librarian->getTrackByUniversalId(universalId))
        notifyTrackChanged(*track, flag);
}

void LibrarianControllerTrackChangeObserver::notifyTrackChanged(const librarian::Track& track, bool flag)
{
    Q_UNUSED(flag)
    if (!m_librarian)
        return;
    // Decks made after the observer are found here (a cheap check once all are).
    checkAndInitializeProperties();
    const long long universalId = track.getUniversalId();
    bool listed = false;
    // Most edits are of tracks on no deck: their path is not even built.
    if (!mayShowTrack(track.fileNameOfAbsoluteFilePath(), universalId, listed)) {
        updateModifiedTracks(track, listed);
        return;
    }
    const std::string path = track.getAbsoluteFilePath();
    listed = false;
    for (unsigned first = 0; first == 0 || first < m_numberOfDecks; first += kDecksPerPass) {
        const DeckMatches matches = matchDecks(path, first, universalId);
        listed = listed || matches.listed;
        for (std::uint64_t files = matches.files; files != 0; files &= files - 1) {
            const auto bit = unsigned(__builtin_ctzll(files));
            updateDeck(track, first + bit / 3, kFileSlots[bit % 3]);
        }
    }
    updateModifiedTracks(track, listed);
}

bool LibrarianControllerTrackChangeObserver::isListed(long long universalId) const
{
    for (const auto& [device, ids] : m_modifiedTracks)
        if (ids.count(universalId) != 0)
            return true;
    return false;
}

inline bool LibrarianControllerTrackChangeObserver::FileSlot::holdsTranslator() const noexcept
{
    return plainProperty ? property->Property::holdsTranslator(held.get()) : property->holdsTranslator(held.get());
}

const Translator* LibrarianControllerTrackChangeObserver::fileText(FileSlot& slot, Translators& retired)
{
    if (!slot.holdsTranslator()) {
        ulvo::refptr<Translator> taken = slot.property->translator();
        std::swap(slot.held, taken);
        // A property that cannot say it holds one (a redirect) hands the same
        // translator again: nothing to let go then.
        if (taken && taken.get() != slot.held.get())
            retired.push_back(std::move(taken));
        slot.text = qobject_cast<StringTranslator*>(slot.held.get());
    }
    return slot.text;
}

inline bool LibrarianControllerTrackChangeObserver::FileSlot::isCurrent() const noexcept
{
    return holdsTranslator() && (!text || text->holdsState(shown.state));
}

inline const LibrarianControllerTrackChangeObserver::ShownFile* LibrarianControllerTrackChangeObserver::shownFile(
    FileSlot& slot, Translators& retired)
{
    // Most often nothing changed since the last notification.
    if (slot.isCurrent())
        return slot.text ? &slot.shown : nullptr;
    return readShownFile(slot, retired);
}

const LibrarianControllerTrackChangeObserver::ShownFile* LibrarianControllerTrackChangeObserver::readShownFile(
    FileSlot& slot, Translators& retired)
{
    m_shownFilesStale = true;
    const Translator* translator = fileText(slot, retired);
    if (!translator)
        return nullptr;
    // The kept state's bytes are the text's as long as the translator
    // still holds that state (another translator may hold it too).
    if (!translator->holdsState(slot.shown.state))
        slot.shown.read(translator->propertyState());
    return &slot.shown;
}

void LibrarianControllerTrackChangeObserver::sumUpShownFiles()
{
    m_shownFiles.anyText = false;
    m_shownFiles.anyInvalid = false;
    m_shownFiles.validTexts.clear();
    m_shownFiles.validLastElements.clear();
    for (const FileSlot& slot : m_fileSlots)
        if (slot.text && slot.shown.isText) {
            m_shownFiles.anyText = true;
            if (slot.shown.validUtf8) {
                m_shownFiles.validTexts.push_back(slot.shown.text);
                m_shownFiles.validLastElements.push_back(slot.shown.lastElement);
            } else
                m_shownFiles.anyInvalid = true;
        }
    m_shownFilesStale = false;
}

void LibrarianControllerTrackChangeObserver::release(Translators&& retired)
{
    if (retired.empty())
        return;
    // Translators belong to the main thread: the last reference we hold is
    // let go there, outside the lock (at once when this is the main thread).
    QMetaObject::invokeMethod(
        this, [released = std::move(retired)] { Q_UNUSED(released) }, Qt::AutoConnection);
}

void LibrarianControllerTrackChangeObserver::collectFileSlots(Translators& retired)
{
    std::vector<FileSlot> present;
    for (unsigned deck = 0; deck < m_numberOfDecks; ++deck)
        for (unsigned file = 0; file < kFileSlots.size(); ++file)
            if (const Property* property = m_deckProperties[std::size_t(kFileSlots[file])][deck].get()) {
                FileSlot slot;
                slot.deck = deck;
                slot.file = file;
                slot.property = property;
                slot.plainProperty = typeid(*property) == typeid(Property);
                // The same property in the same place: another property
                // may live at a freed one's address.
                for (FileSlot& kept : m_fileSlots)
                    if (kept.property == property && kept.deck == deck && kept.file == file) {
                        // Its type may differ from the freed one's.
                        const bool plain = slot.plainProperty;
                        slot = std::move(kept);
                        slot.plainProperty = plain;
                        break;
                    }
                present.push_back(std::move(slot));
            }
    for (FileSlot& gone : m_fileSlots)
        if (gone.held)
            retired.push_back(std::move(gone.held));
    m_fileSlots = std::move(present);
    m_shownFilesStale = true;
}

bool LibrarianControllerTrackChangeObserver::mayShowTrack(std::string_view name, long long universalId, bool& listed)
{
    const FileName file(name);
    Translators retired;
    bool may = false;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        listed = isListed(universalId);
        // Each slot's check is a load or two; only when one has changed are
        // the texts read and summed up again.
        bool current = !m_shownFilesStale;
        for (const FileSlot& slot : m_fileSlots)
            if (current && !slot.isCurrent())
                current = false;
        if (!current) {
            for (FileSlot& slot : m_fileSlots)
                (void)shownFile(slot, retired);
            sumUpShownFiles();
        }
        may = m_shownFiles.mayShow(file);
    }
    release(std::move(retired));
    return may;
}

LibrarianControllerTrackChangeObserver::DeckMatches LibrarianControllerTrackChangeObserver::matchDecks(
    const std::string& path, unsigned first, long long universalId)
{
    DeckMatches matches;
    Translators retired;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (first == 0)
            matches.listed = isListed(universalId);
        const unsigned last = std::min(m_numberOfDecks, first + kDecksPerPass);
        unsigned matched = m_numberOfDecks;
        for (FileSlot& slot : m_fileSlots) {
            // The first file slot that shows it counts, as the deck shows one.
            if (path.empty() || slot.deck < first || slot.deck >= last || slot.deck == matched)
                continue;
            if (const ShownFile* shown = shownFile(slot, retired); shown && shown->shows(path)) {
                matches.files |= std::uint64_t(1) << ((slot.deck - first) * 3 + slot.file);
                matched = slot.deck;
            }
        }
    }
    release(std::move(retired));
    return matches;
}

void LibrarianControllerTrackChangeObserver::updateDeck(const librarian::Track& track, unsigned deck, DeckSlot file)
{
    const QString title = text(track._title.getValue());
    const QString artist = text(track._artist.getValue());
    if (file == kTrackName) {
        const int rating = track._rating.isNull() ? 0 : int(track._rating.getValue());
        // Without the librarian's key display function the key shows no text.
        QString key;
        if (const std::function<int()> keyMode = m_librarian->getFunctionToGetKeyDisplayMode(); keyMode)
            key = Key::getTextualRepresentation(
                track._key.isNull() ? -1 : int(track._key.getValue()), Key::Format(keyMode()), Key::Alphabetical);
        checkDeck(title, deckProperty(kSongName, deck));
        checkDeck(artist, deckProperty(kArtistName, deck));
        checkDeck(text(track._genre.getValue()), deckProperty(kGenre, deck));
        checkDeck(rating, deckProperty(kRating, deck));
        checkDeck(key, deckProperty(kOriginalKey, deck));
    } else if (file == kZirFilename) {
        checkDeck(title, deckProperty(kZirSetName, deck));
        checkDeck(artist, deckProperty(kZirSetArtist, deck));
    } else {
        checkDeck(title, deckProperty(kSamplerSetName, deck));
        checkDeck(artist, deckProperty(kSamplerSetArtist, deck));
    }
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

void LibrarianControllerTrackChangeObserver::updateModifiedTracks(const librarian::Track& track, bool listed)
{
    const bool changed = track._hasMetaDataOfPackedTrackChanged.getValue() != 0
        || track._hasPerformanceDataOfPackedTrackChanged.getValue() != 0;
    // An unchanged track that no set lists stays out of every set.
    if (!changed && !listed)
        return;
    const std::shared_ptr<librarian::Database> database = track.getDatabase().lock();
    if (!database)
        return;
    const std::shared_ptr<librarian::Device> device = m_librarian->getDeviceOfDatabase(*database);
    if (!device)
        return;
    const long long universalId = track.getUniversalId();
    bool known = false;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        UniversalIds& ids = m_modifiedTracks[device];
        known = ids.count(universalId) != 0;
    }
    // A changed track the set lists stays in it, a copy or not: nothing to
    // look up then.
    if (changed && known)
        return;
    // Whether the track is a copy matters only when it would enter or leave
    // the set: an unchanged track that is not in it stays out either way.
    // The source is looked for outside the lock: it reads the libraries.
    bool copied = false;
    if (changed || known) {
        const std::shared_ptr<librarian::DatabaseConnectionInterface> connection
            = database->getDatabaseConnectionMetaData();
        copied = connection && librarian::getSourceTrackOfCopiedTrack(*m_librarian, *connection, track) != nullptr;
    }
    bool setChanged = false;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        UniversalIds& ids = m_modifiedTracks[device];
        if (copied)
            setChanged = changed ? ids.insert(universalId).second : ids.erase(universalId) != 0;
    }
    // The list shows the set as it is when the update runs: only a change
    // of the set asks for one.
    if (setChanged)
        requestDeviceModelUpdate(device);
}

void LibrarianControllerTrackChangeObserver::notifyTracksRemoved(const std::vector<long long>& universalIds)
{
    std::vector<LibrarianDevicePointer> updates;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& [device, ids] : m_modifiedTracks) {
            std::size_t erased = 0;
            for (const long long id : universalIds)
                erased += ids.erase(id);
            if (erased == 0)
                continue;
            if (LibrarianDevicePointer living = device.lock())
                updates.push_back(std::move(living));
        }
    }
    for (const LibrarianDevicePointer& device : updates)
        requestDeviceModelUpdate(device);
}

// No deck shows a file's availability and the modified-track sets do not
// follow it: nothing to read again (a reading on this thread could be older
// than an edit announced on another one meanwhile).
void LibrarianControllerTrackChangeObserver::notifyTracksAvailabilityChanged(
    const std::vector<long long>& universalIds, bool available)
{
    Q_UNUSED(universalIds)
    Q_UNUSED(available)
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

QJsonObject LibrarianControllerTrackChangeObserver::performanceDataBroadcast(const QString& uuid, long long trackId)
{
    if (!ulvoNfs::isCanonicalUuid(uuid))
        return {};
    return LibraryBroadcastEvents::trackBody(uuid, trackId);
}

void LibrarianControllerTrackChangeObserver::notifyPerformanceDataChanged(long long universalId, bool changedRemotely)
{
    if (!m_librarian || changedRemotely)
        return;
    const ulvo::refptr<LibrarianController> controller = m_controller.lock();
    ulvo::refptr<BroadcastController> channel = controller ? controller->broadcastController() : nullptr;
    if (!channel)
        return;
    const std::shared_ptr<librarian::Database> database = m_librarian->getDatabaseForTrackUniversalId(universalId);
    if (!database)
        return;
    const std::shared_ptr<librarian::DatabaseConnectionInterface> connection
        = database->getDatabaseConnectionPerformanceData();
    if (!connection)
        return;
    const QJsonObject body
        = performanceDataBroadcast(text(connection->getUuid()), database->convertUniversalIdToId(universalId));
    if (body.isEmpty())
        return;
    AsynchronousLibrarianRunner::getSavePool()->start([channel = std::move(channel), body] {
        channel->sendBroadcast(QLatin1String(LibraryBroadcastEvents::kPerformanceDataChanged), body);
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
    requestDeviceModelUpdate(device);
}

LibrarianControllerTrackChangeObserver::UniversalIds LibrarianControllerTrackChangeObserver::modifiedTracksForDevice(
    const LibrarianDevicePointer& device) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_modifiedTracks.find(device);
    return found == m_modifiedTracks.end() ? UniversalIds() : found->second;
}

bool LibrarianControllerTrackChangeObserver::hasModifiedTracks(const LibrarianDevicePointer& device) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_modifiedTracks.find(device);
    return found != m_modifiedTracks.end() && !found->second.empty();
}

bool LibrarianControllerTrackChangeObserver::hasModifiedTracks(const QString& devicePath) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& [device, ids] : m_modifiedTracks)
        if (!ids.empty())
            if (const LibrarianDevicePointer living = device.lock(); living && text(living->getPath()) == devicePath)
                return true;
    return false;
}

void LibrarianControllerTrackChangeObserver::requestDeviceModelUpdate(const LibrarianDevicePointer& device)
{
    // Runs at once on the observer's thread, queued to it from elsewhere.
    if (m_updateMethod.isValid())
        (void)m_updateMethod.invoke(this, Qt::AutoConnection, Q_ARG(LibrarianDevicePointer, device));
}

void LibrarianControllerTrackChangeObserver::updateDeviceModelHasModifiedTracks(LibrarianDevicePointer device)
{
    const ulvo::refptr<LibrarianController> controller = m_controller.lock();
    DevicesController* devices = controller ? controller->devicesControllerPtr() : nullptr;
    if (!devices || !device)
        return;
    // Read when the update runs: posts may arrive in any order.
    const bool value = hasModifiedTracks(device);
    const QModelIndex index = devices->getDeviceModelIndexByPath(text(device->getPath()));
    if (DeviceModel* model = devices->deviceModel(); model && index.isValid())
        model->setData(index, value, DeviceModel::HasModifiedTracksRole);
}
