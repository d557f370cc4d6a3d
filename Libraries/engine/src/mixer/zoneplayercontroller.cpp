#include "engine/mixer/zoneplayercontroller.h"

#include "engine/clientpaths.h"
#include "engine/deck/trackdeckcontrolloadworker.h"
#include "playback/deck/source/directaccesssource.h"

#include "network/nfs/ulvonfs.h"

#include "trackdata/readers/fileformats.h"

#include "controltranslators.h"

#include "librarian/facade/device.h"
#include "librarian/facade/trackcollection.h"
#include "library/libraryaccess/operationtask.h"
#include "library/librarycontrol/librariancollectioncontroller.h"
#include "library/librarycontrol/librariancollectionmodel.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/timetranslator.h"
#include "state/translators/twostatetranslator.h"

#include <QDebug>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <exception>

ZonePlayerControllerLoadResult ZonePlayerController::loadTrackAsynchonously(const QString& path,
    const std::shared_ptr<ulvoFileFormats>& fileFormats, std::uint64_t generation,
    const NetworkFileSize& networkFileSize)
{
    ZonePlayerControllerLoadResult result;
    result.path = path;
    result.generation = generation;
    try {
        // The deck's rule for network files; a local file no reader opens
        // loads as an empty source.
        if (ulvoNfs::isNetworkPath(path)
            && TrackDeckControlLoadWorker::isLoadingPermitted(
                   path, networkFileSize ? networkFileSize : &TrackDeckControlLoadWorker::openedNetworkFileSize)
                != TrackDeckControlLoadWorker::PreparationError::SUCCESS)
            return result;
        std::shared_ptr<ulvoAudioFormatReader> reader
            = fileFormats ? std::shared_ptr<ulvoAudioFormatReader>(fileFormats->createAudioReaderFor(path)) : nullptr;
        result.source = std::make_shared<DirectAccessSource>(
            std::move(reader), false, fileFormats ? fileFormats->fileFactory() : nullptr);
        result.loaded = true;
    } catch (const std::exception&) {
        result.source.reset();
        result.loaded = false;
    } catch (...) {
        result.source.reset();
        result.loaded = false;
    }
    return result;
}

namespace
{

// Times are written as whole seconds (possibly above 59, or negative) and hundredths.
void writeTime(const ulvo::refptr<Property>& property, double seconds)
{
    ulvo::refptr<Translator> holder;
    if (auto* time = mixercontrols::translatorAs<TimeTranslator>(property.get(), holder)) {
        const double whole = std::floor(seconds);
        time->setTime(0, 0, static_cast<int>(whole), static_cast<int>((seconds - whole) * 100.0));
    }
}

bool readSwitch(const ulvo::refptr<Property>& property)
{
    ulvo::refptr<Translator> holder;
    const auto* two = mixercontrols::translatorAs<TwoStateTranslator>(property.get(), holder);
    return two && two->state();
}

void writeSwitch(const ulvo::refptr<Property>& property, bool on)
{
    ulvo::refptr<Translator> holder;
    if (auto* two = mixercontrols::translatorAs<TwoStateTranslator>(property.get(), holder))
        two->toggle(on);
}

void setEditable(const ulvo::refptr<Property>& property, bool editable)
{
    ulvo::refptr<Translator> holder;
    holder = property ? property->translator() : ulvo::refptr<Translator>();
    if (auto* controller = dynamic_cast<ExternalControllerTranslator*>(holder.get()))
        controller->setEditable(editable);
}

} // namespace

ZonePlayerController::ZonePlayerController(QObject* parent)
    : ZonePlayerController(StateNodeDefinition { nullptr, nullptr, "ZoneOut" }, {}, {}, parent)
{
}

ZonePlayerController::ZonePlayerController(const StateNodeDefinition& definition,
    std::shared_ptr<ulvoFileFormats> fileFormats, ZonePlayerCollectionServices services, QObject* parent)
    : ZonePlayerInterface(parent)
    , StateNode(definition)
    , m_collection(new LibrarianCollectionController(this, "Collection", stateMap().get(),
          EngineClientPaths::kZoneOutActive, services.timer, services.analysisController, std::move(services.librarian),
          services.librarianController, services.jobController))
    , m_fileFormats(std::move(fileFormats))
    , m_events(std::make_shared<EventManager>())
    , m_player(new ZonePlayer(m_events))
{
    registerProperties();
    updatedEditableStates(false);
    subscribeEvents();
}

ZonePlayerController::~ZonePlayerController()
{
    using Side = EventManager::Side;
    m_events->unsubscribe(this, &ZonePlayerController::onDeactivateIdleCallback, Side::Idle);
    m_events->unsubscribe(this, &ZonePlayerController::onTrackEndedIdleCallback, Side::Idle);
    m_events->unsubscribe(this, &ZonePlayerController::onPlayPauseIdleCallback, Side::Idle);
    m_events->unsubscribe(this, &ZonePlayerController::onLoadIdleCallback, Side::Idle);
    m_events->unsubscribe(this, &ZonePlayerController::onPrepareLoadTrackIdleCallback, Side::Idle);
}

void ZonePlayerController::registerProperties()
{
    const auto two = [](const char* off, const char* on) {
        return TwoStateTranslator::createInitialState(false, false, off, on, false);
    };
    m_active = registerProperty("Active", two("Off", "On"), Observe);
    m_previousTrack = registerProperty("PreviousTrack", ActionTriggerTranslator::createInitialState(), Observe);
    m_nextTrack = registerProperty("NextTrack", ActionTriggerTranslator::createInitialState(), Observe);
    m_play = registerProperty("Play", ActionTriggerTranslator::createInitialState(), Observe);
    m_playState = registerProperty("PlayState", two("Paused", "Playing"), 0);
    m_timeViewMode = registerProperty("TimeViewMode", two("RemainingTime", "ElapsedTime"), Listed);
    m_currentTime = registerProperty("CurrentTime", TimeTranslator::createInitialState(true), Observe | Listed);
    m_remainingTime = registerProperty("RemainingTime", TimeTranslator::createInitialState(true), Observe | Listed);
    m_trackLength = registerProperty("ZoneTrackLength", TimeTranslator::createInitialState(true), Observe | Listed);
    writeTime(m_currentTime, 0.0);
    writeTime(m_remainingTime, 0.0);

    // The engine's side; each may be missing in a smaller layout (then left alone).
    if (const ulvo::refptr<StateMap> map = stateMap()) {
        m_mixerZoneActive = map->findProperty("/Engine/Mixer/Zone/Active");
        m_deck4PreviousTrack = map->findProperty("/Engine/Deck4/Track/PreviousTrack");
        m_deck4NextTrack = map->findProperty("/Engine/Deck4/Track/NextTrack");
        m_deck4Unload = map->findProperty("/Engine/Deck4/Unload");
    }
}

void ZonePlayerController::subscribeEvents()
{
    using Side = EventManager::Side;
    m_events->subscribe(this, &ZonePlayerController::onDeactivateIdleCallback, Side::Idle);
    m_events->subscribe(this, &ZonePlayerController::onTrackEndedIdleCallback, Side::Idle);
    m_events->subscribe(this, &ZonePlayerController::onPlayPauseIdleCallback, Side::Idle);
    m_events->subscribe(this, &ZonePlayerController::onLoadIdleCallback, Side::Idle);
    m_events->subscribe(this, &ZonePlayerController::onPrepareLoadTrackIdleCallback, Side::Idle);
}

void ZonePlayerController::stateChanged(Property* property)
{
    if (!property || mixercontrols::isIgnoredControllerChange(property))
        return;
    if (QThread::currentThread() != thread()) {
        // Handled on the controller's thread; the reference keeps the property alive until then.
        QMetaObject::invokeMethod(
            this, [this, held = ulvo::refptr<Property>(property)] { stateChanged(held.get()); }, Qt::QueuedConnection);
        return;
    }
    if (property == m_previousTrack.get())
        onTrackSkip(m_previousTrack, &ZonePlayerController::selectPrevious);
    else if (property == m_nextTrack.get())
        onTrackSkip(m_nextTrack, &ZonePlayerController::selectNext);
    else if (property == m_play.get())
        onPlay();
    else if (property == m_active.get())
        onActiveChanged();
}

bool ZonePlayerController::isActive() const
{
    return readSwitch(m_active);
}

void ZonePlayerController::setTrackCollection(const std::shared_ptr<librarian::TrackCollection>& collection)
{
    if (collection) {
        // A copy: the browser may go on changing the collection it showed.
        m_collection->setEmptyCollection(0);
        m_collection->setCollection(librarian::TrackCollection::clone(*collection));
        m_collection->setCurrentIndex(0);
        initializeHelpers();
        loadTrack();
    }
    updatedEditableStates(collection && collection->size() > 0);
}

int ZonePlayerController::currentRow() const
{
    return m_collection->getCurrentIndex();
}

int ZonePlayerController::rowCount() const
{
    const std::shared_ptr<LibrarianCollectionModel>& model = m_collection->collectionModel();
    return model ? model->rowCount() : 0;
}

void ZonePlayerController::selectRow(int row)
{
    // The selection's current row follows "CurrentIndex", so the row's path is read from it.
    m_collection->setCurrentIndex(row);
}

void ZonePlayerController::updatedEditableStates(bool editable)
{
    setEditable(m_previousTrack, editable);
    setEditable(m_nextTrack, editable);
    setEditable(m_play, editable);
}

void ZonePlayerController::initializeHelpers()
{
    m_skipCount = 0;
    m_loading = false;
    // A result still on its way belongs to the list before.
    ++m_generation;
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_currentTrackPath.clear();
}

void ZonePlayerController::onActiveChanged()
{
    const bool active = isActive();
    setEditable(m_deck4NextTrack, !active);
    setEditable(m_deck4PreviousTrack, !active);
    if (active) {
        writeSwitch(m_deck4Unload, true);
        loadTrack();
        writeSwitch(m_mixerZoneActive, true);
        return;
    }
    schedule(std::make_unique<ZonePlayerEvents::Deactivate>());
    m_collection->setEmptyCollection(0);
    initializeHelpers();
    unloadTrack();
}

void ZonePlayerController::onTrackSkip(const ulvo::refptr<Property>& trigger, void (ZonePlayerController::*select)())
{
    if (!readSwitch(trigger))
        return;
    (this->*select)();
    loadTrack();
    writeSwitch(trigger, false);
}

void ZonePlayerController::selectNext()
{
    const int rows = rowCount();
    if (m_loading || rows == 0)
        return;
    selectRow((std::max(currentRow(), 0) + 1) % rows);
}

void ZonePlayerController::selectPrevious()
{
    const int rows = rowCount();
    if (m_loading || rows == 0)
        return;
    selectRow((std::max(currentRow(), 0) + rows - 1) % rows);
}

void ZonePlayerController::onPlay()
{
    if (!readSwitch(m_play))
        return;
    schedule(std::make_unique<ZonePlayerEvents::PlayPause>());
    writeSwitch(m_play, false);
}

void ZonePlayerController::loadTrack()
{
    if (m_loading)
        return;
    const QString path = m_collection->getCurrentItemPath();
    if (path.isEmpty())
        return;
    m_loading = true;
    setCurrentTrackPathLocked(path);
    prepareLoadTrackAsynchronously(path);
}

void ZonePlayerController::prepareLoadTrackAsynchronously(const QString& path)
{
    ulvoLibraryAccess::startOperation<ZonePlayerControllerLoadResult>(QThreadPool::globalInstance(),
        ulvoLibraryAccess::OperationKind::Write,
        [path, formats = m_fileFormats, generation = m_generation, size = m_networkFileSize] {
            return loadTrackAsynchonously(path, formats, generation, size);
        },
        ZonePlayerControllerLoadResult { false, path, {}, m_generation },
        { this, &ZonePlayerController::onLoadTrackFinished });
}

void ZonePlayerController::onLoadTrackFinished(ZonePlayerControllerLoadResult result)
{
    if (result.generation != m_generation) {
        // Of a list that went: its source must not play, and is let go of here, on the idle side.
        return;
    }
    // A file no reader opens gives a source without frames, whose end the
    // player never reports: it would hold the list, so it counts as broken.
    if (!result.loaded || !result.source || result.source->lengthInSamples() <= 0.0) {
        m_loading = false;
        takeCareOfBrokenTrack(result.path);
        return;
    }
    if (readSwitch(m_playState)) {
        auto fadeOut = std::make_unique<ZonePlayerEvents::PlayPause>();
        fadeOut->keepPlayState = true;
        fadeOut->target = ZonePlayerEvents::PlayPause::Target::Pause;
        schedule(std::move(fadeOut));
        schedule(std::make_unique<ZonePlayerEvents::PrepareLoad>(std::move(result.source)));
    } else {
        schedule(std::make_unique<ZonePlayerEvents::Load>(std::move(result.source)));
    }
}

void ZonePlayerController::takeCareOfBrokenTrack(const QString& path)
{
    qWarning() << "ZonePlayer: Not able to load the file:" << path;
    if (m_skipCount < rowCount() - 1) {
        selectNext();
        ++m_skipCount;
        loadTrack();
    }
}

void ZonePlayerController::unloadTrack()
{
    schedule(std::make_unique<ZonePlayerEvents::Load>(std::make_shared<DirectAccessSource>(nullptr, false)));
}

void ZonePlayerController::schedule(std::unique_ptr<Event> event)
{
    if (!m_events->scheduleEventForAudio(std::move(event)))
        qWarning() << "ZonePlayer: the player's event queue refused an event";
}

void ZonePlayerController::onDeactivateIdleCallback(ZonePlayerEvents::Deactivate* e)
{
    if (isActive())
        return;
    writeSwitch(m_playState, e->playState);
    writeSwitch(m_mixerZoneActive, e->playState);
}

void ZonePlayerController::onTrackEndedIdleCallback(ZonePlayerEvents::TrackEnded*)
{
    selectNext();
    loadTrack();
}

void ZonePlayerController::onPlayPauseIdleCallback(ZonePlayerEvents::PlayPause* e)
{
    if (!e->keepPlayState)
        writeSwitch(m_playState, e->playState);
}

void ZonePlayerController::onLoadIdleCallback(ZonePlayerEvents::Load*)
{
    m_skipCount = 0;
    m_loading = false;
    updateLoadedTrackLength();
}

void ZonePlayerController::onPrepareLoadTrackIdleCallback(ZonePlayerEvents::PrepareLoad* e)
{
    schedule(std::make_unique<ZonePlayerEvents::Load>(std::move(e->source)));
    auto fadeIn = std::make_unique<ZonePlayerEvents::PlayPause>();
    fadeIn->target = ZonePlayerEvents::PlayPause::Target::Play;
    schedule(std::move(fadeIn));
}

void ZonePlayerController::updateLoadedTrackLength()
{
    const ZonePlayerTrackSlot& slot = m_player->getTrackSlot();
    if (slot.sampleRate() > 0.0)
        writeTime(m_trackLength, static_cast<double>(slot.trackLength()) / slot.sampleRate());
}

void ZonePlayerController::idle()
{
    m_player->idle();
    updatePlayingTime();
}

void ZonePlayerController::updatePlayingTime()
{
    ulvo::refptr<Translator> holder;
    auto* length = mixercontrols::translatorAs<TimeTranslator>(m_trackLength.get(), holder);
    if (!length)
        return;
    const double stored = length->hundredth();
    const ZonePlayerTrackSlot& slot = m_player->getTrackSlot();
    const double position = slot.sampleRate() > 0.0 ? slot.currentTrackPosition() / slot.sampleRate() : 0.0;
    writeTime(m_currentTime, position);
    writeTime(m_remainingTime, stored / 100.0 - position);
}

QString ZonePlayerController::currentTrackPath() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_currentTrackPath;
}

void ZonePlayerController::setCurrentTrackPathLocked(const QString& path)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_currentTrackPath = path;
}

void ZonePlayerController::deviceRemoved(const QString& path)
{
    // Only the drive the shown list belongs to, matched exactly (letter case too).
    const std::shared_ptr<librarian::TrackCollection> shown = m_collection->getDisplayedCollection();
    const std::shared_ptr<librarian::Device> device = shown ? shown->getDevice() : nullptr;
    if (device && QString::fromStdString(device->getPath()) == path)
        setEmptyCollection();
}

void ZonePlayerController::setEmptyCollection()
{
    if (QThread::currentThread() == thread()) {
        emptyHere();
        return;
    }
    // The list, the counters and the generation belong to the controller's
    // thread; the caller (a job) waits a bounded time for it.
    auto done = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(
        this,
        [this, done] {
            emptyHere();
            done->release();
        },
        Qt::QueuedConnection);
    if (!done->tryAcquire(1, kEmptyCollectionWaitMs))
        qWarning() << "ZonePlayer: the player's thread did not empty the list in time";
}

void ZonePlayerController::emptyHere()
{
    m_collection->setEmptyCollection(0);
    initializeHelpers();
    unloadTrack();
    emit collectionEmptied();
}
