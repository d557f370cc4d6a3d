#include "engine/vantorengine.h"

#include "engine/clientpaths.h"
#include "engine/deck/deckcontrol.h"
#include "engine/deck/deckservices.h"
#include "engine/deck/mastercontrol.h"
#include "engine/deck/padsetfiletypes.h"
#include "playback/deck/trackdeck.h"
#include "engine/deck/trackdeckcontrol.h"
#include "engine/mixer/mixerchannelcontrol.h"
#include "engine/preferences/gigtimercontrol.h"
#include "engine/sync/beatkeepercontrol.h"
#include "engine/sync/silencecontrol.h"
#include "engine/sync/speedslidercontrol.h"
#include "engine/sync/synccontrol.h"
#include "playback/dsp/denormalguard.h"

#include "engine/mixer/cuechannelcontrol.h"
#include "engine/mixer/deckaudibletimecalculator.h"
#include "engine/mixer/mainchannelcontrol.h"
#include "engine/mixer/mixer.h"
#include "engine/mixer/mixerchannels.h"
#include "engine/vantoraudioinfo.h"
#include "engine/mixer/mixercontrol.h"
#include "engine/network/beatinfosender.h"
#include "engine/network/beatinfosendercontrol.h"
#include "engine/network/networksynccontrol.h"
#include "engine/network/networktimecontroller.h"
#include "engine/preferences/locationcontrol.h"
#include "engine/racks/rackcontrol.h"
#include "engine/sync/globalsynccontrol.h"
#include "engine/sync/syncupdater.h"
#include "engine/timer/vantortimer.h"
#include "engine/zqvantorpathhandler.h"

#include "devices/ulvodevicemanager.h"

#include "soundengine/framework/soundenginelogging.h"

#include "ulvo/asymmetricfence.h"

#include "state/files/configuration.h"
#include "state/files/statedeserializer.h"
#include "state/files/stateserializer.h"
#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/integertranslator.h"
#include "state/translators/pingtranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonValue>
#include <QMutexLocker>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{

// The text of the location `name`; empty when it is not set.
QString locationText(StateMap* map, const char* name)
{
    const ulvo::refptr<Property> property
        = map ? map->findProperty(std::string(EngineClientPaths::kLocations) + name) : ulvo::refptr<Property>();
    const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
    auto* text = qobject_cast<StringTranslator*>(translator.get());
    return text ? text->string() : QString();
}

State offYesOnNo()
{
    return TwoStateTranslator::createInitialState(false, false, "Yes", "No", false);
}

} // namespace

VantorEngine::VantorEngine(StateMap* map, VantorTimer* timer, ulvoDeviceManager* deviceManager,
    LocationControl* locations, StateTextFileReader readTextFile, TrackDeckSettings trackDecks,
    const EnginePreferences* preferences)
    : QObject(nullptr)
    , RefcountedStateNode(nullptr, std::string(), nullptr, false)
    , m_map(map)
    , m_preferences(preferences ? *preferences : EnginePreferences(map))
    , m_numberOfDecks(map ? Configuration::numberOfDecks(map) : 0)
    , m_readTextFile(std::move(readTextFile))
    , m_deviceManager(deviceManager)
    , m_timer(timer)
    , m_locations(locations)
    , m_trackDeckSettings(trackDecks)
    , m_syncUpdater(new ulvo::SyncUpdater)
{
    // The block's claim of the mixer fences lightly from its first block on.
    (void)ulvo::heavyFenceIsProcessWide();
    // Sound-engine content made from now on resolves the user's folders.
    ZqPathHandler::setZqPathHandler(&ZqVantorPathHandler::newZqPathHandler);
    connect(&m_idleTimer, &QTimer::timeout, this, &VantorEngine::idle);
    setId("Engine");
    if (!m_map)
        return;
    setStateMap(m_map.get());
    m_stateFileAttached = attachSavedState();
    if (!m_stateFileAttached)
        m_map->setStateDeSerializer(nullptr);

    // Listed so that it is saved with the engine state, forced so that the
    // stored name is never restored over the current one.
    m_configuration = registerProperty("Configuration",
        StringTranslator::createInitialState(Configuration::getName(m_map.get()).toUtf8().constData(), false),
        Listed | Force);
    checkStoredConfiguration();
    m_vantorInitialized = registerProperty("VantorInitialized", offYesOnNo(), Observe | Listed);
    m_midiPanic = registerProperty("MidiPanic", offYesOnNo(), 0);
    m_blockEffectUpdates = registerProperty("BlockEffectUpdates", offYesOnNo(), 0);
    m_quit = m_map->getProperty(EngineClientPaths::kQuit);
    m_quit->addObserver(this);

    if (m_timer)
        m_timer->setEngine(this);
    loadConstants();
    if (m_timer) {
        m_timer->registerReceiver(this);
        m_receiverRegistered = true;
    }
    if (deviceManager)
        deviceManager->addObserver(this);
}

VantorEngine::~VantorEngine()
{
    // The decks hold one another (doubling, the other decks' listeners) until
    // their exit is prepared: released without prepareExit, they and their
    // load threads would run on into the program's exit. Their timers stop
    // only on their own thread, so another thread's last release leaves them.
    if (!isExitPrepared() && thread() == QThread::currentThread()) {
        for (const ulvo::refptr<DeckControl>& deck : m_decks)
            deck->prepareExit();
    }
    placeTrackDecksInMixer(false);
    // Auto play's node is under the engine without being one of its
    // children; the decks may hold it longer than the engine lives.
    if (m_autoPlay)
        m_autoPlay->setParentNode(nullptr);
    {
        const QMutexLocker lock(&m_mutex);
        // The last release may come on the deletion thread: a timer stops
        // only on its own thread (prepareExit stopped it there).
        if (m_idleTimer.thread() == QThread::currentThread())
            m_idleTimer.stop();
        m_idleTimer.disconnect(this);
    }
    if (const ulvo::refptr<ulvoDeviceManager> manager = m_deviceManager.lock())
        manager->removeObserver(this);
    leaveTimer();
}

void VantorEngine::leaveTimer()
{
    if (m_timer && m_receiverRegistered)
        m_timer->unregisterReceiver(this);
    m_receiverRegistered = false;
}

QDir VantorEngine::stateLocation() const
{
    return locationDirectory(m_map.get(), QLatin1String(LocationControl::kStatePath));
}

bool VantorEngine::attachSavedState()
{
    const QDir folder = locationDirectory(m_map.get(), QLatin1String(LocationControl::kStatePath));
    if (folder.path().isEmpty() || folder.path() == QLatin1String("."))
        return false;
    const QString file = folder.filePath(QLatin1String(kStateFileName));
    if (!QFile::exists(file))
        return false;
    ulvo::refptr<StateDeSerializer> deserializer(
        new StateDeSerializer(m_map.get(), QCoreApplication::applicationVersion(), false, nullptr));
    const QJsonObject root = deserializer->rootFromFile(file);
    if (root.isEmpty() || !deserializer->setupForReading(root)) {
        qCWarning(log_vantor_engine) << "The engine state could not be read; starting from the initial values:" << file;
        return false;
    }
    m_map->setStateDeSerializer(deserializer.get());
    m_stateFile = deserializer;
    m_storedRoot = root;
    return true;
}

void VantorEngine::checkStoredConfiguration()
{
    if (!m_stateFileAttached)
        return;
    const QJsonObject stored = m_stateFile->nodeFromPath(
        m_storedRoot.value(QStringLiteral("data")).toObject(), QStringLiteral("Engine/Configuration"));
    m_storedRoot = QJsonObject();
    const QJsonValue name = stored.value(QStringLiteral("string"));
    // A file without a stored name is restored.
    if (!name.isString() || name.toString() == Configuration::getName(m_map.get()))
        return;
    qCInfo(log_vantor_engine).noquote() << QStringLiteral(
        "The engine state was saved for the configuration \"%1\"; it is not restored")
                                               .arg(name.toString());
    m_stateFile->reset();
    m_map->setStateDeSerializer(m_stateFile.get());
    m_stateFileDropped = true;
}

void VantorEngine::loadConstants()
{
    const QString path = locationText(m_map.get(), LocationControl::kConstantsPath);
    if (m_readTextFile && !path.isEmpty() && m_readTextFile(path, m_map.get())) {
        qCInfo(log_vantor_engine).noquote() << "Constants file loaded from" << path;
        return;
    }
    if (m_readTextFile && QFile::exists(QLatin1String(kConstantsResource))
        && m_readTextFile(QLatin1String(kConstantsResource), m_map.get())) {
        qCInfo(log_vantor_engine) << "Constants loaded from qrc";
        return;
    }
    qCInfo(log_vantor_engine).noquote() << QStringLiteral("No constants file was loaded from ") + path;
}

void VantorEngine::notifyObserver(ulvoDeviceListObserverEventType event, ulvoDeviceListObservable*)
{
    if (event != kMidiDeviceListChanged)
        return;
    {
        const QMutexLocker lock(&m_mutex);
        m_pendingControllerRefresh = 1;
    }
    // The task keeps the engine alive until it has run.
    const ulvo::refptr<VantorEngine> self(this);
    QThreadPool::globalInstance()->start([self] { self->refreshControllerDeviceHandler(); });
}

void VantorEngine::refreshControllerDeviceHandler()
{
    const QMutexLocker lock(&m_mutex);
    if (m_pendingControllerRefresh > 0)
        m_pendingControllerRefresh = 0;
    ++m_controllerRefreshes;
}

int VantorEngine::pendingControllerRefresh() const
{
    const QMutexLocker lock(&m_mutex);
    return m_pendingControllerRefresh;
}

int VantorEngine::controllerRefreshes() const
{
    const QMutexLocker lock(&m_mutex);
    return m_controllerRefreshes;
}

void VantorEngine::stateChanged(Property* property)
{
    if (property == m_quit.get()) {
        onQuit();
    } else if (property && property == m_saveState.get()) {
        const ulvo::refptr<Translator> translator = property->translator();
        const auto* trigger = qobject_cast<TwoStateTranslator*>(translator.get());
        if (trigger && trigger->state())
            saveState();
    }
}

void VantorEngine::saveState()
{
    const QDir folder = stateLocation();
    if (folder.path().isEmpty() || folder.path() == QLatin1String(".")) {
        qCWarning(log_vantor_engine) << "The engine state was not saved: there is no state folder";
        return;
    }
    if (!QDir().mkpath(folder.path()))
        qCWarning(log_vantor_engine) << "The state folder could not be made:" << folder.path();
    ulvo::refptr<StateSerializer> serializer(new StateSerializer(m_map.get()));
    const QString file = folder.filePath(QLatin1String(kStateFileName));
    if (serializer->saveToFile(file, { QString::fromStdString(path() + '/') }, QCoreApplication::applicationVersion()))
        ++m_stateSaves;
    else
        qCWarning(log_vantor_engine) << "The engine state could not be saved:" << file;
}

void VantorEngine::onQuit()
{
    const ulvo::refptr<Translator> translator = m_quit->translator();
    const auto* quit = qobject_cast<TwoStateTranslator*>(translator.get());
    if (!quit || !quit->state())
        return;
    for (const ulvo::refptr<DeckControl>& deck : m_decks)
        deck->prepareExit();
    if (m_sync)
        m_sync->onQuit();
}

double VantorEngine::smoothedTimerStep(double smoothed, double elapsed) noexcept
{
    return 0.4 * elapsed + 0.6 * smoothed;
}

// Main thread: a timer step that stays long on average (the program hung)
// raises "MidiPanic"; it falls once the average has decayed again.
void VantorEngine::timeUpdate(double, double delta, ulvo::TimeService*)
{
    if (!std::isfinite(delta))
        return;
    m_smoothedTimerStep = smoothedTimerStep(m_smoothedTimerStep, delta);
    const bool panic = m_smoothedTimerStep >= kPanicStep;
    const ulvo::refptr<Translator> translator = m_midiPanic->translator();
    auto* state = qobject_cast<TwoStateTranslator*>(translator.get());
    if (state && state->state() != panic)
        state->toggle(panic);
}

ulvo::refptr<DeckControl> VantorEngine::deckControl(int index) const
{
    if (index < 0 || index >= kReachableDecks || index >= static_cast<int>(m_decks.size()))
        return {};
    return m_decks[static_cast<size_t>(index)];
}

ulvo::refptr<AutoPlayControl> VantorEngine::autoPlayControl() const
{
    return m_autoPlay;
}

void VantorEngine::compileDependentIdle()
{
    idle();
    QCoreApplication::processEvents();
}

double VantorEngine::currentSampleRate() const noexcept
{
    const VantorAudioInfo* info = audioInfo();
    return info && info->sampleRate() > 0 ? static_cast<double>(info->sampleRate())
                                          : static_cast<double>(VantorAudioInfo::kDefaultSampleRate);
}

ulvo::refptr<ITrackDataFactory> VantorEngine::trackDataFactory() const
{
    return m_trackDataFactory;
}

void VantorEngine::addPadSetFileTypes()
{
    if (!Configuration::isULVODJ(m_map.get()))
        return;
    const ulvo::refptr<Property> types = m_map->findProperty(EngineClientPaths::kSupportedFileTypes);
    const ulvo::refptr<Translator> translator = types ? types->translator() : ulvo::refptr<Translator>();
    auto* list = qobject_cast<StringListTranslator*>(translator.get());
    if (!list)
        return;
    list->setQStringList(
        PadSetFileTypes::appendedOnce(list->getQStringList(), PadSetFileTypes::clientListExtensions()));
}

void VantorEngine::placeTrackDecksInMixer(bool place)
{
    // Each deck's track deck renders as the source of its mixer channel (a
    // source a tool put there first stays). Its idle side runs from its
    // control's idle work; the mixer's idle pass reaching it again only
    // finds its queues drained.
    Mixer* const mixer = m_mixer ? m_mixer->mixer() : nullptr;
    if (!mixer)
        return;
    for (const ulvo::refptr<DeckControl>& deck : m_decks) {
        const ulvo::refptr<TrackDeckControl> control = deck ? deck->trackDeckControl() : nullptr;
        MixerChannel* const channel = mixer->mixerChannel(deck ? deck->index() : 0);
        if (!control || !channel)
            continue;
        TrackDeck* const trackDeck = control->trackDeck().get();
        if (MixerChannelControl* channelControl = place ? m_mixer->channel(static_cast<int>(deck->index())) : nullptr)
            channelControl->registerDsp(MixerChannelControl::Track, trackDeck);
        if (place && !channel->dspInSlot(MixerChannel::kSourceSlot))
            channel->setDspToSlot(trackDeck, MixerChannel::kSourceSlot);
        else if (!place && channel->dspInSlot(MixerChannel::kSourceSlot) == trackDeck)
            channel->setDspToSlot(nullptr, MixerChannel::kSourceSlot);
    }
}

void VantorEngine::buildDecks(LibrarianController* librarianController, ulvoNetworkExchange::AbstractNetwork* network)
{
    m_autoPlay
        = ulvo::refptr<AutoPlayControl>(new AutoPlayControl(this, m_map.get(), m_preferences, librarianController));
    for (unsigned d = 0; d < m_numberOfDecks; ++d) {
        compileDependentIdle();
        m_decks.emplace_back(new DeckControl(this, m_map.get(), m_preferences, d, network));
        addChildNode(m_decks.back().get());
    }
    const ulvo::refptr<ulvoDeviceManager> devices = m_deviceManager.lock();
    for (const ulvo::refptr<DeckControl>& deck : m_decks) {
        const ulvo::refptr<MixerChannelControl> channel
            = m_mixer ? ulvo::refptr<MixerChannelControl>(m_mixer->channel(static_cast<int>(deck->index()))) : nullptr;
        deck->setupTrackDeck(
            m_trackDataFactory, m_timer, nullptr, channel, m_autoPlay, devices.get(), m_locations, m_trackDeckSettings);
        if (const ulvo::refptr<TrackDeckControl> control = deck->trackDeckControl())
            m_trackDecks.push_back(TrackDeckInChannel { control->trackDeck().get(), deck->index() });
    }
    DeckControl::connectTrackDecks(m_decks);
    placeTrackDecksInMixer(true);
    const float rate = static_cast<float>(currentSampleRate());
    for (const ulvo::refptr<DeckControl>& deck : m_decks)
        deck->setSamplerate(rate);
    compileDependentIdle();
    for (const ulvo::refptr<DeckControl>& deck : m_decks) {
        m_calculators.emplace_back(new DeckAudibleTimeCalculator(deck->index(), m_mixer, deck));
        m_calculators.back()->setSampleRate(rate);
    }
    m_calculatorsReady.store(true, std::memory_order_release);
}

void VantorEngine::triggerControllerAutoDetection()
{
    const ulvo::refptr<Property> autoSetup = m_preferences.find(EnginePreference::AutoSetupKnownDevices);
    const ulvo::refptr<Property> autoDetect = m_map->findProperty("/Engine/ControllerDevicesControl/AutoDetect");
    const ulvo::refptr<Translator> setup = autoSetup ? autoSetup->translator() : ulvo::refptr<Translator>();
    const ulvo::refptr<Translator> detect = autoDetect ? autoDetect->translator() : ulvo::refptr<Translator>();
    const auto* on = qobject_cast<TwoStateTranslator*>(setup.get());
    auto* trigger = qobject_cast<TwoStateTranslator*>(detect.get());
    if (on && on->state() && trigger)
        trigger->toggle(true);
}

void VantorEngine::detachStateFile()
{
    m_map->setStateDeSerializer(nullptr);
    m_stateFileAttached = false;
    m_stateFile = {};
}

void VantorEngine::buildSyncAndBeatKeeping()
{
    // Sync and the beat keeper see each deck as sync asks of it.
    const std::vector<ulvo::refptr<SyncDeck>> syncDecks(m_decks.begin(), m_decks.end());
    m_sync = ulvo::refptr<SyncControl>(new SyncControl(this, m_map.get(), m_preferences, syncDecks, m_calculators));
    m_sync->initialize(m_syncUpdater, m_timer, m_mixer);
    for (const ulvo::refptr<DeckControl>& deck : m_decks)
        deck->setupDeckSyncControls(m_sync);
    // The headphone metronome clicks with sync group 0.
    if (CueChannelControl* cue = m_mixer ? m_mixer->cueChannelControl() : nullptr)
        cue->setupSync(m_syncUpdater);
    m_deckDouble
        = ulvo::refptr<DeckDoubleControl>(new DeckDoubleControl(this, m_map.get(), m_preferences, m_sync, m_decks));
    if (Mixer* mixer = m_mixer ? m_mixer->mixer() : nullptr)
        mixer->updateStreamInfo(static_cast<float>(currentSampleRate()), static_cast<int>(largestBlock()));
    m_beatKeeper = ulvo::refptr<BeatKeeperControl>(new BeatKeeperControl(this, m_map.get(), syncDecks, m_sync));
}

void VantorEngine::setUpNetworkFeatures(ulvoNetworkExchange::AbstractNetwork* network)
{
    // Without a network there are no beat services; sync and the decks get
    // null network objects (sync its stand-in).
    if (network) {
        const ulvo::refptr<ulvoNetworkExchange::AbstractNetwork> exchange(network);
        m_networkTime
            = ulvo::refptr<NetworkService::NetworkTimeController>(new NetworkService::NetworkTimeController(exchange));
        m_beatInfoSender = ulvo::refptr<NetworkService::BeatInfoSender>(new NetworkService::BeatInfoSender(exchange));
        std::vector<ulvo::refptr<NetworkService::BeatInfoInterface>> sources;
        sources.reserve(m_decks.size());
        for (const ulvo::refptr<DeckControl>& deck : m_decks)
            sources.emplace_back(deck.get());
        m_beatInfoSender->registerBeatInfoSenders(sources);
        m_beatInfoSenderControl
            = ulvo::refptr<BeatInfoSenderControl>(new BeatInfoSenderControl(this, m_map.get(), m_beatInfoSender));
        addChildNode(m_beatInfoSenderControl.get());
        m_beatInfoSender->init();
        if (GlobalSyncControl* global = m_sync->globalSyncControl()) {
            m_networkSync = ulvo::refptr<NetworkSyncControl>(new NetworkSyncControl(exchange, global, m_map.get(),
                m_preferences, m_networkTime, std::make_shared<SyncRootNetworkDecks>(m_sync.get())));
            m_networkSync->setTempoInBpm(global->masterTempo());
            global->setNetworkSyncControl(m_networkSync);
            global->addChildNode(m_networkSync.get());
        }
    }
    m_sync->setupNetworkSyncControl(network, m_networkTime.get());
    InstantDoubleControl::Services doubling;
    doubling.network = ulvo::refptr<ulvoNetworkExchange::AbstractNetwork>(network);
    doubling.devices = m_deviceManager.lock().get();
    doubling.beatInfo = m_beatInfoSenderControl;
    doubling.time = m_networkTime;
    // One list of registered hosts for every deck's control.
    doubling.registered = std::make_shared<InstantDoubleControl::RegisteredHosts>();
    std::vector<ulvo::refptr<NetworkService::BeatInfoInterface>> sources(m_decks.begin(), m_decks.end());
    for (const ulvo::refptr<DeckControl>& deck : m_decks) {
        deck->setupInstantDoubleControl(doubling);
        if (const ulvo::refptr<InstantDoubleControl> control = deck->instantDoubleControl())
            control->registerBeatInfoSenders(sources);
    }
}

void VantorEngine::initEngine(IProgressInterface*, ITrackDataFactory* trackDataFactory,
    LibrarianController* librarianController, ulvoNetworkExchange::AbstractNetwork* network)
{
    if (isInitialised())
        return;
    if (!m_map) {
        m_initialised.store(true, std::memory_order_release);
        if (m_timer)
            m_timer->setAudioThreadReady();
        return;
    }
    compileDependentIdle();
    addPadSetFileTypes();
    compileDependentIdle();
    m_controlStates
        = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(this, "ControlStates", m_map.get(), false));
    m_faderControlStates = ulvo::refptr<RefcountedStateNode>(
        new RefcountedStateNode(this, "ControlStatesForFaders", m_map.get(), false));
    compileDependentIdle();
    m_decks.reserve(m_numberOfDecks);
    registerProperty("NumQuickCues", IntegerTranslator::createInitialState(8, 0, 8), Force);
    m_trackDataFactory = trackDataFactory;

    m_mixer = ulvo::refptr<MixerControl>(new MixerControl(this, m_map.get(), m_preferences, m_locations));
    m_mixer->setup();
    if (Mixer* mixer = m_mixer->mixer()) {
        const double rate = currentSampleRate();
        mixer->updateStreamInfo(static_cast<float>(rate), static_cast<int>(largestBlock()));
        m_mixerRate.store(static_cast<std::uint32_t>(rate), std::memory_order_release);
        m_audioMixer.store(mixer, std::memory_order_release);
    }
    if (Configuration::hasFxBanks(m_map.get())) {
        for (int r = 0; r < kRacks; ++r)
            m_racks[static_cast<size_t>(r)] = ulvo::refptr<RackControl>(new RackControl(this, m_map.get(), r));
        for (const ulvo::refptr<RackControl>& rack : m_racks)
            addChildNode(rack.get());
    }
    buildDecks(librarianController, network);
    addChildNode(m_mixer.get());
    m_master = ulvo::refptr<MasterControl>(new MasterControl(this, m_map.get(), m_timer, m_decks));
    const double restoredMasterTempo = m_master->masterTempo();
    addChildNode(m_master.get());
    m_gigTimer = ulvo::refptr<GigTimerControl>(new GigTimerControl(this, m_map.get()));
    addChildNode(m_gigTimer.get());

    compileDependentIdle();
    // Registered while the state file is attached, so "MixerMode" comes back.
    m_mixerMode = registerProperty(
        "MixerMode", TwoStateTranslator::createInitialState(true, true, "External", "Internal", false), Listed);
    m_saveState = registerProperty("SaveState", ActionTriggerTranslator::createInitialState(), Observe | Force);
    compileDependentIdle();
    m_map->getProperty("/Ping")->replace(PingTranslator::createInitialState(), true);
    compileDependentIdle();
    triggerControllerAutoDetection();
    compileDependentIdle();
    // From here on the controls start from their initial states.
    detachStateFile();

    buildSyncAndBeatKeeping();
    m_map->updateObservers(m_preferences.freeStanding());
    for (const ulvo::refptr<DeckControl>& deck : m_decks)
        deck->setPropertyFilterState(true);
    // The number of decks shown, at least 1.
    const int maxDecks = std::max(1, static_cast<int>(Configuration::numberOfDecks(m_map.get())));
    registerProperty("DeckCount",
        IntegerTranslator::createInitialState(std::clamp(static_cast<int>(m_decks.size()), 1, maxDecks), 1, maxDecks),
        Listed);
    setUpNetworkFeatures(network);

    // Without an application there is no event loop to run the timer (benchmarks).
    if (QCoreApplication::instance())
        m_idleTimer.start(kIdleIntervalMs);
    // Made before the audio thread may run the block, which reads them.
    m_silence = ulvo::refptr<SilenceControl>(new SilenceControl(m_map.get()));
    m_legacy = ulvo::refptr<LegacyControl>(new LegacyControl(this, m_map.get()));
    m_initialised.store(true, std::memory_order_release);
    if (m_timer)
        m_timer->setAudioThreadReady();
    // A tempo restored at the master's construction is applied again now that sync exists.
    m_master->setMasterTempo(restoredMasterTempo);
}

void VantorEngine::stopIdleTimer()
{
    m_idleTimer.stop();
}

void VantorEngine::updateStreamInfo()
{
    const VantorAudioInfo* info = audioInfo();
    Mixer* mixer = m_mixer ? m_mixer->mixer() : nullptr;
    if (!info || !mixer || info->sampleRate() == 0)
        return;
    const std::uint32_t blockSize = std::min<std::uint32_t>(info->bufferSize(), 1024);
    if (blockSize > m_largestBlock.load(std::memory_order_relaxed))
        m_largestBlock.store(blockSize, std::memory_order_relaxed);
    const std::uint32_t rate = info->sampleRate();
    if (rate == m_mixerRate.load(std::memory_order_acquire))
        return;
    m_mixerHeld.store(true, std::memory_order_seq_cst);
    // Either the block's claim is seen below, or the block sees the hold.
    ulvo::heavyFence();
    while (m_mixerRendering.load(std::memory_order_acquire))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    mixer->updateStreamInfo(static_cast<float>(rate), static_cast<int>(largestBlock()));
    for (const ulvo::refptr<DeckAudibleTimeCalculator>& calculator : m_calculators)
        calculator->setSampleRate(rate);
    for (const ulvo::refptr<DeckControl>& deck : m_decks)
        deck->setSamplerate(static_cast<float>(rate));
    m_mixerRate.store(rate, std::memory_order_release);
    m_mixerHeld.store(false, std::memory_order_seq_cst);
}

void VantorEngine::idle()
{
    if (m_timer)
        m_timer->idle();
    if (!isInitialised())
        return;
    updateStreamInfo();
    if (m_mixer)
        m_mixer->idle();
    for (const ulvo::refptr<DeckControl>& deck : m_decks)
        deck->idle();
    m_map->captureIdleThreadId();
    m_map->sendQueuedStateChanges();
    if (m_master)
        m_master->idle();
    for (const ulvo::refptr<RackControl>& rack : m_racks) {
        if (rack)
            rack->idle();
    }
    if (m_timer)
        m_timer->process();
    if (m_sync)
        m_sync->idle();
    if (m_beatKeeper)
        m_beatKeeper->idle();
    if (m_silence)
        m_silence->idle();
    m_syncUpdater->reportProblems();
    if (m_beatInfoSender)
        m_beatInfoSender->idle();
}

DeckAudibleTimeCalculator* VantorEngine::audibleTimeCalculator(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_calculators.size()))
        return nullptr;
    return m_calculators[static_cast<size_t>(index)].get();
}

RackControl* VantorEngine::rack(int index) const
{
    if (index < 0 || index >= kRacks)
        return nullptr;
    return m_racks[static_cast<size_t>(index)].get();
}

void VantorEngine::audio(float** mainOut, float** channelOuts, float** cueOut, float** zoneOut, float** mainIn,
    float** cueIn, float** spare, int frames) noexcept
{
    if (!isInitialised() || isExitPrepared() || frames <= 0)
        return;
    const ulvo::DenormalGuard denormals;
    const bool inputOnly = channelOuts == nullptr && mainIn != nullptr;
    const double rate = currentSampleRate();
    Mixer* const mixer = m_audioMixer.load(std::memory_order_acquire);
    // Until the main thread has reset the chains for a new rate, the mixer stays silent.
    m_mixerRendering.store(true, std::memory_order_relaxed);
    ulvo::lightFence();
    const bool mixerReady = mixer && !m_mixerHeld.load(std::memory_order_acquire)
        && static_cast<std::uint32_t>(rate) == m_mixerRate.load(std::memory_order_acquire);
    if (!inputOnly) {
        std::int64_t renderStart = m_timer ? m_timer->absoluteTimeAtRenderStartInNanoSeconds() : 0;
        if (NetworkService::NetworkTimeController* const time = m_networkTime.get()) {
            // A host that stamps no render start (offline renders) gets the clock now.
            if (renderStart == 0)
                renderStart = time->localTimeStamp();
            time->setAbsoluteTimeAtRenderStartInNanoSeconds(renderStart);
            m_beatInfoSender->audio(renderStart);
        }
        if (m_timer) {
            m_timer->processScheduledRealTimeCalls();
            // Before any deck reads: the decks' stretch steps are spread from here.
            m_timer->beginStretchBlock(frames);
        }
        // Only recorded here: the chains hold 1024 frames from their reset
        // at this rate, and the next reset (on the main thread) takes it.
        if (static_cast<std::uint32_t>(frames) > m_largestBlock.load(std::memory_order_relaxed))
            m_largestBlock.store(static_cast<std::uint32_t>(frames), std::memory_order_relaxed);
        // Every command queued for a deck takes effect before the block's
        // sync step and audio: a new tempo leads the group in this block.
        for (const ulvo::refptr<DeckControl>& deck : m_decks) {
            // Its jump reaches the track deck at once: only while the mixer may render it.
            if (InstantDoubleControl* const doubling = mixerReady ? deck->instantDouble() : nullptr)
                doubling->audio(renderStart);
            deck->eventManager().processAudioEvents();
        }
        // Only while the mixer may render, and only for a deck it renders
        // this block: during a hold the main thread resets the decks, and a
        // deck out of its channel's source slot takes its commands up when
        // it renders again.
        if (mixerReady) {
            // A deck with nothing queued (most blocks) needs no channel look-up.
            for (const TrackDeckInChannel& entry : m_trackDecks) {
                if (!entry.deck->hasQueuedCommands())
                    continue;
                MixerChannel* const channel = mixer->mixerChannel(entry.channel);
                if (channel && channel->rendersInSlot(entry.deck, MixerChannel::kSourceSlot))
                    entry.deck->applyQueuedEvents();
            }
        }
        m_syncUpdater->updateSync(frames, static_cast<float>(rate));
        if (m_beatKeeper)
            m_beatKeeper->audio();
        updateDeckAudibleTimeCalculators(frames);
    }
    if (mixerReady)
        mixer->audio(mainOut, channelOuts, cueOut, zoneOut, mainIn, cueIn, spare, static_cast<unsigned int>(frames));
    // Release is enough here: a holder that sees the mixer let go also sees
    // every write of this block's render. Only the claim above takes part in
    // the store-then-load hand-shake with the holder (its light fence).
    m_mixerRendering.store(false, std::memory_order_release);
    if (inputOnly)
        return;
    // The host zeroed the outputs: a main output the mixer added nothing to is silent.
    if (m_silence && mixerReady && mixer->wroteMainOutput())
        m_silence->audio(mainOut, frames);
    else if (m_silence)
        m_silence->silentBlock(frames);
    m_syncUpdater->postAudioSync(frames);
    if (m_sync)
        m_sync->globalSyncControl()->globalSyncable()->audio(rate, static_cast<unsigned>(frames));
    // Only the rendering thread writes the counts: plain adds, no locked instructions.
    m_renderedBlocks.store(m_renderedBlocks.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    m_renderedFrames.store(m_renderedFrames.load(std::memory_order_relaxed) + static_cast<std::uint64_t>(frames),
        std::memory_order_relaxed);
    if (m_timer)
        m_timer->updateTime(static_cast<double>(frames) / rate);
}

void VantorEngine::updateDeckAudibleTimeCalculators(int frames) noexcept
{
    if (frames <= 0 || !m_calculatorsReady.load(std::memory_order_acquire))
        return;
    for (const ulvo::refptr<DeckAudibleTimeCalculator>& calculator : m_calculators)
        calculator->audio(static_cast<unsigned>(frames));
}

void VantorEngine::prepareExit()
{
    if (m_exitPrepared.exchange(true, std::memory_order_acq_rel))
        return;
    m_idleTimer.stop();
    if (m_networkSync)
        m_networkSync->shutdown();
    // The decks' timers and blinks stop while the event loop may still run.
    for (const ulvo::refptr<DeckControl>& deck : m_decks)
        deck->prepareExit();
    // On and at once off: the state file is written once.
    const ulvo::refptr<Translator> translator = m_saveState ? m_saveState->translator() : ulvo::refptr<Translator>();
    if (auto* trigger = qobject_cast<TwoStateTranslator*>(translator.get())) {
        trigger->toggle(true);
        trigger->toggle(false);
    }
    leaveTimer();
}
