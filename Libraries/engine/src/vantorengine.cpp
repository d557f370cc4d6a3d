#include "engine/vantorengine.h"

#include "engine/mixer/mainchannelcontrol.h"
#include "engine/mixer/mixer.h"
#include "engine/vantoraudioinfo.h"
#include "engine/mixer/mixercontrol.h"
#include "engine/preferences/locationcontrol.h"
#include "engine/racks/rackcontrol.h"
#include "engine/sync/syncupdater.h"
#include "engine/timer/vantortimer.h"
#include "engine/zqvantorpathhandler.h"

#include "soundengine/soundenginelogging.h"

#include "state/files/configuration.h"
#include "state/files/statedeserializer.h"
#include "state/statemap.h"
#include "state/translators/integertranslator.h"

#include <QCoreApplication>
#include <QFile>

#include <chrono>
#include <thread>

VantorEngine::VantorEngine(StateMap* map, VantorTimer* timer, ulvoDeviceManager*, LocationControl* locations)
    : m_map(map)
    , m_timer(timer)
    , m_locations(locations)
    , m_syncUpdater(new ulvo::SyncUpdater)
{
    // Sound-engine content made from now on resolves the user's folders.
    ZqPathHandler::setZqPathHandler(&ZqVantorPathHandler::newZqPathHandler);
}

VantorEngine::~VantorEngine() = default;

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
    return true;
}

void VantorEngine::initEngine(
    IProgressInterface*, ITrackDataFactory*, LibrarianController*, ulvoNetworkExchange::AbstractNetwork*)
{
    if (m_map && !m_engineNode) {
        if (!attachSavedState())
            m_map->setStateDeSerializer(nullptr);
        m_engineNode
            = ulvo::refptr<RefcountedStateNode>(new RefcountedStateNode(nullptr, "Engine", m_map.get(), false));
        // The number of decks shown; the deck layout of the embedded configurations keeps it.
        m_engineNode->registerProperty("DeckCount",
            IntegerTranslator::createInitialState(static_cast<int>(Configuration::numberOfDecks(m_map.get())), 0, 64),
            0);
        m_mixer = ulvo::refptr<MixerControl>(new MixerControl(m_engineNode.get(), m_map.get(), m_locations));
        m_engineNode->addChildNode(m_mixer.get());
        m_mixer->setup();
        if (Configuration::hasFxBanks(m_map.get())) {
            for (int r = 0; r < kRacks; ++r)
                m_racks[static_cast<size_t>(r)]
                    = ulvo::refptr<RackControl>(new RackControl(m_engineNode.get(), m_map.get(), r));
            for (const ulvo::refptr<RackControl>& rack : m_racks)
                m_engineNode->addChildNode(rack.get());
        }
        m_map->setStateDeSerializer(nullptr);
        m_map->updateObservers();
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
    m_mixerRate.store(rate, std::memory_order_release);
    m_mixerHeld.store(false, std::memory_order_seq_cst);
}

void VantorEngine::idle()
{
    updateStreamInfo();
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
    const VantorAudioInfo* blockInfo = audioInfo();
    const std::uint32_t blockRate = blockInfo && blockInfo->sampleRate() > 0 ? blockInfo->sampleRate() : 44100;
    m_syncUpdater->updateSync(frames, static_cast<float>(blockRate));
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
    m_exitPrepared.store(true, std::memory_order_release);
}
