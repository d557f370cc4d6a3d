#include "engine/vantorengine.h"

#include "engine/deck/deckcontrol.h"

#include "engine/mixer/deckaudibletimecalculator.h"
#include "engine/mixer/mainchannelcontrol.h"
#include "engine/mixer/mixer.h"
#include "engine/vantoraudioinfo.h"
#include "engine/mixer/mixercontrol.h"
#include "engine/preferences/locationcontrol.h"
#include "engine/racks/rackcontrol.h"
#include "engine/sync/syncupdater.h"
#include "engine/timer/vantortimer.h"
#include "engine/zqvantorpathhandler.h"

#include "devices/ulvodevicemanager.h"

#include "soundengine/soundenginelogging.h"

#include "state/files/configuration.h"
#include "state/files/statedeserializer.h"
#include "state/files/stateserializer.h"
#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/integertranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonValue>
#include <QMutexLocker>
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
        = map ? map->findProperty(std::string("/Client/Locations/") + name) : ulvo::refptr<Property>();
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
    LocationControl* locations, StateTextFileReader readTextFile)
    : QObject(nullptr)
    , RefcountedStateNode(nullptr, std::string(), nullptr, false)
    , m_map(map)
    , m_numberOfDecks(map ? Configuration::numberOfDecks(map) : 0)
    , m_readTextFile(std::move(readTextFile))
    , m_deviceManager(deviceManager)
    , m_timer(timer)
    , m_locations(locations)
    , m_syncUpdater(new ulvo::SyncUpdater)
{
    // Sound-engine content made from now on resolves the user's folders.
    ZqPathHandler::setZqPathHandler(&ZqVantorPathHandler::newZqPathHandler);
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
    m_quit = m_map->getProperty("/Client/Quit");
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

void VantorEngine::initEngine(
    IProgressInterface*, ITrackDataFactory*, LibrarianController*, ulvoNetworkExchange::AbstractNetwork*)
{
    if (m_map && !m_mixer) {
        registerProperty("NumQuickCues", IntegerTranslator::createInitialState(8, 0, 8), Force);
        for (unsigned d = 0; d < m_numberOfDecks; ++d) {
            m_decks.emplace_back(new DeckControl(this, m_map.get(), d));
            addChildNode(m_decks.back().get());
        }
        {
            const VantorAudioInfo* info = audioInfo();
            const double rate = info && info->sampleRate() > 0 ? info->sampleRate() : 44100.0;
            for (const ulvo::refptr<DeckControl>& deck : m_decks) {
                m_calculators.emplace_back(new DeckAudibleTimeCalculator(deck->index(), deck));
                m_calculators.back()->setSampleRate(rate);
            }
        }
        m_mixer = ulvo::refptr<MixerControl>(new MixerControl(this, m_map.get(), m_locations));
        addChildNode(m_mixer.get());
        m_mixer->setup();
        if (Configuration::hasFxBanks(m_map.get())) {
            for (int r = 0; r < kRacks; ++r)
                m_racks[static_cast<size_t>(r)] = ulvo::refptr<RackControl>(new RackControl(this, m_map.get(), r));
            for (const ulvo::refptr<RackControl>& rack : m_racks)
                addChildNode(rack.get());
        }
        // Registered while the state file is attached, so "MixerMode" comes back.
        m_mixerMode = registerProperty(
            "MixerMode", TwoStateTranslator::createInitialState(true, true, "External", "Internal", false), Listed);
        m_saveState = registerProperty("SaveState", ActionTriggerTranslator::createInitialState(), Observe | Force);
        m_map->setStateDeSerializer(nullptr);
        m_stateFileAttached = false;
        m_stateFile = {};
        m_map->updateObservers();
        // The number of decks shown, at least 1.
        const int maxDecks = std::max(1, static_cast<int>(Configuration::numberOfDecks(m_map.get())));
        registerProperty("DeckCount",
            IntegerTranslator::createInitialState(
                std::clamp(static_cast<int>(m_decks.size()), 1, maxDecks), 1, maxDecks),
            Listed);
        if (Mixer* mixer = m_mixer->mixer()) {
            const VantorAudioInfo* info = audioInfo();
            const std::uint32_t rate = info ? info->sampleRate() : 44100;
            mixer->updateStreamInfo(static_cast<float>(rate), 1024);
            m_mixerRate.store(rate, std::memory_order_release);
            m_audioMixer.store(mixer, std::memory_order_release);
        }
    }
    m_initialised.store(true, std::memory_order_release);
    if (m_timer)
        m_timer->setAudioThreadReady();
}

void VantorEngine::updateStreamInfo()
{
    const VantorAudioInfo* info = audioInfo();
    Mixer* mixer = m_mixer ? m_mixer->mixer() : nullptr;
    if (!info || !mixer || info->sampleRate() == 0)
        return;
    const std::uint32_t rate = info->sampleRate();
    if (rate == m_mixerRate.load(std::memory_order_acquire))
        return;
    m_mixerHeld.store(true, std::memory_order_seq_cst);
    while (m_mixerRendering.load(std::memory_order_seq_cst))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    mixer->updateStreamInfo(static_cast<float>(rate), 1024);
    for (const ulvo::refptr<DeckAudibleTimeCalculator>& calculator : m_calculators)
        calculator->setSampleRate(rate);
    m_mixerRate.store(rate, std::memory_order_release);
    m_mixerHeld.store(false, std::memory_order_seq_cst);
}

void VantorEngine::idle()
{
    if (m_timer)
        m_timer->idle();
    updateStreamInfo();
    for (const ulvo::refptr<DeckControl>& deck : m_decks)
        deck->eventManager().idle();
    if (m_mixer)
        m_mixer->idle();
    for (const ulvo::refptr<RackControl>& rack : m_racks) {
        if (rack)
            rack->idle();
    }
    m_syncUpdater->reportProblems();
    if (m_timer)
        m_timer->process();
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

void VantorEngine::audio(float** mainPair, float** channelOutputs, float** cuePair, float** zonePair, float** fifthPair,
    float** furtherChannels1, float**, int frames) noexcept
{
    if (!isInitialised() || isExitPrepared() || frames <= 0)
        return;
    if (m_timer)
        m_timer->processScheduledRealTimeCalls();
    // Every command queued for a deck takes effect before the block's audio.
    for (const ulvo::refptr<DeckControl>& deck : m_decks)
        deck->eventManager().processAudioEvents();
    const VantorAudioInfo* blockInfo = audioInfo();
    const std::uint32_t blockRate = blockInfo && blockInfo->sampleRate() > 0 ? blockInfo->sampleRate() : 44100;
    m_syncUpdater->updateSync(frames, static_cast<float>(blockRate));
    for (const ulvo::refptr<DeckAudibleTimeCalculator>& calculator : m_calculators)
        calculator->audio(static_cast<unsigned>(frames));
    if (Mixer* mixer = m_audioMixer.load(std::memory_order_acquire)) {
        m_mixerRendering.store(true, std::memory_order_seq_cst);
        // Until the main thread has reset the chains for a new rate, the block stays silent.
        const VantorAudioInfo* info = audioInfo();
        const bool rateReady = !info || info->sampleRate() == m_mixerRate.load(std::memory_order_acquire);
        if (rateReady && !m_mixerHeld.load(std::memory_order_seq_cst))
            mixer->audio(mainPair, channelOutputs, cuePair, zonePair, fifthPair, furtherChannels1, nullptr,
                static_cast<unsigned int>(frames));
        m_mixerRendering.store(false, std::memory_order_seq_cst);
    }
    m_syncUpdater->postAudioSync(frames);
    m_renderedBlocks.fetch_add(1, std::memory_order_relaxed);
    m_renderedFrames.fetch_add(static_cast<std::uint64_t>(frames), std::memory_order_relaxed);
    if (m_timer)
        m_timer->updateTime(static_cast<double>(frames) / static_cast<double>(blockRate));
}

void VantorEngine::prepareExit()
{
    if (m_exitPrepared.exchange(true, std::memory_order_acq_rel))
        return;
    // On and at once off: the state file is written once.
    const ulvo::refptr<Translator> translator = m_saveState ? m_saveState->translator() : ulvo::refptr<Translator>();
    if (auto* trigger = qobject_cast<TwoStateTranslator*>(translator.get())) {
        trigger->toggle(true);
        trigger->toggle(false);
    }
    leaveTimer();
}
