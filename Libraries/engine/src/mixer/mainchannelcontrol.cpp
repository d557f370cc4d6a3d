#include "engine/mixer/mainchannelcontrol.h"

#include "engine/mixer/riserfxdsp.h"
#include "engine/racks/riserfxcontrol.h"

#include "library/librarytrack/recordercontrol.h"

#include "state/files/configuration.h"
#include "state/statemap.h"

MainChannelControl::MainChannelControl(
    ulvo::INode* parent, StateMap* map, LocationControl* locations, MainChannel* channel)
    : RefcountedStateNode(parent, "Main", map, false)
    , m_locations(locations)
    , m_chain(channel)
{
}

MainChannelControl::~MainChannelControl() = default;

void MainChannelControl::setupAudio()
{
    const ulvo::refptr<StateMap> map = stateMap();
    if (map && Configuration::hasRiser(map.get()))
        setupRiserFX();
    if (map && Configuration::hasRecorder(map.get()) && !m_recorder) {
        m_recorder = ulvo::refptr<RecorderControl>(new RecorderControl(this, map.get()));
        addChildNode(m_recorder.get());
    }
}

void MainChannelControl::setupRiserFX()
{
    const ulvo::refptr<StateMap> map = stateMap();
    ZqStreamInfo streamInfo;
    streamInfo.inputChannels = 2;
    streamInfo.outputChannels = 2;
    for (int r = 0; r < kRisers; ++r) {
        m_riserDsps[static_cast<size_t>(r)]
            = ulvo::refptr<RiserFXDSP>(new RiserFXDSP(streamInfo, kFirstRiserInstance + r, m_locations, map.get()));
    }
    for (int r = 0; r < kRisers; ++r) {
        m_risers[static_cast<size_t>(r)] = ulvo::refptr<RiserFXControl>(
            new RiserFXControl(r, this, map.get(), m_riserDsps[static_cast<size_t>(r)].get()));
    }
    for (const ulvo::refptr<RiserFXControl>& riser : m_risers)
        addChildNode(riser.get());
    for (int r = 0; r < kRisers; ++r)
        m_chain->setDspToSlot(
            m_riserDsps[static_cast<size_t>(r)].get(), static_cast<unsigned int>(kFirstRiserSlot + r));
}

void MainChannelControl::idle()
{
    for (const ulvo::refptr<RiserFXControl>& riser : m_risers) {
        if (riser)
            riser->idle();
    }
}

RiserFXControl* MainChannelControl::riserControl(int index) const
{
    if (index < 0 || index >= kRisers)
        return nullptr;
    return m_risers[static_cast<size_t>(index)].get();
}

RiserFXDSP* MainChannelControl::riserDsp(int index) const
{
    if (index < 0 || index >= kRisers)
        return nullptr;
    return m_riserDsps[static_cast<size_t>(index)].get();
}
