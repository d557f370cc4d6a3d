#include "engine/mixer/mainchannelcontrol.h"

#include "engine/mixer/limitercontrol.h"
#include "engine/mixer/metercontrol.h"
#include "engine/mixer/riserfxdsp.h"
#include "engine/mixer/volumecontrol.h"
#include "engine/racks/riserfxcontrol.h"
#include "playback/mixer/blocks/channellimiter.h"
#include "playback/mixer/blocks/channelmeter.h"
#include "playback/mixer/blocks/channelrecorder.h"
#include "playback/mixer/blocks/channelvolume.h"
#include "playback/mixer/crossfader.h"

#include "engine/mixer/recordercontrol.h"

#include "chainslots.h"

#include "state/files/configuration.h"
#include "state/files/statepreferences.h"
#include "state/statemap.h"

using mixercontrols::blockInSlot;

MainChannelControl::MainChannelControl(
    ulvo::INode* parent, StateMap* map, LocationControl* locations, MainChannel* channel)
    : RefcountedStateNode(parent, "Main", map, false)
    , m_locations(locations)
    , m_chain(channel)
{
}

MainChannelControl::~MainChannelControl() = default;

bool MainChannelControl::limiterWanted(StateMap* map)
{
    return map && Configuration::hasLimiter(map)
        && StatePreferences(map, "/Constants/").boolValue("LimiterActive", true);
}

void MainChannelControl::setupAudio()
{
    const ulvo::refptr<StateMap> map = stateMap();
    if (!map)
        return;
    if (Configuration::hasChannelVolumeControl(map.get()))
        setupVolumeSlider();
    if (limiterWanted(map.get()))
        setupLimiter();
    else
        m_chain->setDspToSlot(nullptr, MainChannel::kLimiterSlot);
    if (Configuration::hasRecorder(map.get()))
        setupRecorder();
    if (Configuration::hasRiser(map.get()))
        setupRiserFX();
    if (Configuration::hasMeter(map.get()))
        setupMeter();
}

void MainChannelControl::setupVolumeSlider()
{
    if (m_volume)
        return;
    const ulvo::refptr<ChannelVolume> volume = blockInSlot<ChannelVolume>(*m_chain, MainChannel::kVolumeSlot);
    volume->setTargetVolume(kMasterVolume);
    m_volume = ulvo::refptr<VolumeControl>(new VolumeControl(this, stateMap().get(), volume.get(), kMasterVolume));
    addChildNode(m_volume.get());
}

void MainChannelControl::setupLimiter()
{
    if (m_limiter)
        return;
    const ulvo::refptr<ChannelLimiter> limiter = blockInSlot<ChannelLimiter>(*m_chain, MainChannel::kLimiterSlot);
    m_limiter = ulvo::refptr<LimiterControl>(new LimiterControl(this, stateMap().get(), limiter.get()));
    addChildNode(m_limiter.get());
}

void MainChannelControl::setupRecorder()
{
    if (m_recorder)
        return;
    const ulvo::refptr<ChannelRecorder> recorder = blockInSlot<ChannelRecorder>(*m_chain, MainChannel::kRecorderSlot);
    m_recorder = ulvo::refptr<RecorderControl>(new RecorderControl(this, stateMap().get(), recorder.get()));
    addChildNode(m_recorder.get());
}

void MainChannelControl::setupMeter()
{
    if (m_meter)
        return;
    const ulvo::refptr<ChannelMeter> meter = blockInSlot<ChannelMeter>(*m_chain, MainChannel::kMeterSlot);
    m_meter = ulvo::refptr<MeterControl>(new MeterControl(this, stateMap().get(), meter.get()));
    addChildNode(m_meter.get());
}

void MainChannelControl::setupCrossfader(Crossfader* main)
{
    m_chain->setDspToSlot(main, MainChannel::kCrossfaderSlot);
}

void MainChannelControl::setupRiserFX()
{
    if (m_risers[0])
        return;
    const ulvo::refptr<StateMap> map = stateMap();
    // Each riser keeps its own copy of the stream description.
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
    if (m_meter)
        m_meter->idle();
    if (m_limiter)
        m_limiter->idle();
    if (m_recorder)
        m_recorder->idle();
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

ZqVantorInstance* MainChannelControl::riserZqInstance(int index) const
{
    return m_riserDsps[index == 0 ? 0 : 1].get();
}

ulvo::refptr<ulvo::Syncable> MainChannelControl::riserSyncable(int index) const
{
    return ulvo::refptr<ulvo::Syncable>(m_riserDsps[index == 0 ? 0 : 1].get());
}
