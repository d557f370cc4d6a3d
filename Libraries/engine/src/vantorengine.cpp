#include "engine/vantorengine.h"

#include "engine/mixer/mainchannelcontrol.h"
#include "engine/mixer/mixercontrol.h"
#include "engine/preferences/locationcontrol.h"
#include "engine/racks/rackcontrol.h"

#include "soundengine/soundenginelogging.h"

#include "state/files/configuration.h"
#include "state/files/statedeserializer.h"
#include "state/statemap.h"
#include "state/translators/integertranslator.h"

#include <QCoreApplication>
#include <QFile>

VantorEngine::VantorEngine(StateMap* map, VantorTimer*, ulvoDeviceManager*, LocationControl* locations)
    : m_map(map)
    , m_locations(locations)
{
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
        if (MainChannelControl* main = m_mixer->mainChannel())
            m_mainChain.store(&main->dspChain(), std::memory_order_release);
    }
    m_initialised.store(true, std::memory_order_release);
}

void VantorEngine::idle()
{
    if (m_mixer)
        m_mixer->idle();
    for (const ulvo::refptr<RackControl>& rack : m_racks) {
        if (rack)
            rack->idle();
    }
}

RackControl* VantorEngine::rack(int index) const
{
    if (index < 0 || index >= kRacks)
        return nullptr;
    return m_racks[static_cast<size_t>(index)].get();
}

void VantorEngine::audio(float** mainPair, float**, float**, float**, float**, float**, float**, int frames) noexcept
{
    if (!isInitialised() || isExitPrepared() || frames <= 0)
        return;
    if (ulvo::DspChain* chain = m_mainChain.load(std::memory_order_acquire); chain && mainPair)
        chain->audio(mainPair, 2, frames);
    m_renderedBlocks.fetch_add(1, std::memory_order_relaxed);
    m_renderedFrames.fetch_add(static_cast<std::uint64_t>(frames), std::memory_order_relaxed);
}

void VantorEngine::prepareExit()
{
    m_exitPrepared.store(true, std::memory_order_release);
}
