#include "engine/mixer/cuechannelcontrol.h"

#include "engine/mixer/cuemetronomecontrol.h"
#include "engine/mixer/cuemixcontrol.h"
#include "engine/mixer/limitercontrol.h"
#include "engine/mixer/mainchannelcontrol.h"
#include "engine/mixer/metercontrol.h"
#include "engine/mixer/volumecontrol.h"
#include "playback/mixer/blocks/channellimiter.h"
#include "playback/mixer/blocks/channelmeter.h"
#include "playback/mixer/blocks/channelmetronome.h"
#include "playback/mixer/blocks/channelvolume.h"
#include "playback/mixer/blocks/cuemix.h"
#include "playback/mixer/crossfader.h"

#include "chainslots.h"

#include "state/files/configuration.h"
#include "state/statemap.h"

using mixercontrols::blockInSlot;

CueChannelControl::CueChannelControl(RefcountedStateNode* parent, StateMap* map, CueChannel* channel)
    : RefcountedStateNode(parent, "Cue", map, false)
    , m_channel(channel)
{
    setupAudio();
}

CueChannelControl::~CueChannelControl() = default;

void CueChannelControl::setupAudio()
{
    const ulvo::refptr<StateMap> map = stateMap();
    if (!map || !m_channel || m_cueMix)
        return;
    (void)blockInSlot<ulvo::SideChainDsp>(*m_channel, CueChannel::kSideChainSlot,
        []() { return ulvo::refptr<ulvo::SideChainDsp>(new ulvo::SideChainDsp(1)); });

    const ulvo::refptr<CueMix> mix = blockInSlot<CueMix>(*m_channel, CueChannel::kCueMixSlot);
    m_cueMix = ulvo::refptr<CueMixControl>(new CueMixControl(this, map.get(), mix.get()));
    addChildNode(m_cueMix.get());

    if (Configuration::hasMetronome(map.get())) {
        const ulvo::refptr<ChannelMetronome> metronome
            = blockInSlot<ChannelMetronome>(*m_channel, CueChannel::kMetronomeSlot, []() {
                  // Silent until "On" switches it on.
                  ulvo::refptr<ChannelMetronome> made(new ChannelMetronome);
                  made->setEnabled(false);
                  return made;
              });
        m_metronome = ulvo::refptr<CueMetronomeControl>(new CueMetronomeControl(this, map.get(), metronome.get()));
        addChildNode(m_metronome.get());
    }
    if (Configuration::hasChannelVolumeControl(map.get())) {
        const ulvo::refptr<ChannelVolume> volume = blockInSlot<ChannelVolume>(*m_channel, CueChannel::kVolumeSlot);
        m_volume = ulvo::refptr<VolumeControl>(new VolumeControl(this, map.get(), volume.get(), kCueVolume));
        addChildNode(m_volume.get());
    }
    if (MainChannelControl::limiterWanted(map.get())) {
        const ulvo::refptr<ChannelLimiter> limiter = blockInSlot<ChannelLimiter>(*m_channel, CueChannel::kLimiterSlot);
        m_limiter = ulvo::refptr<LimiterControl>(new LimiterControl(this, map.get(), limiter.get()));
        addChildNode(m_limiter.get());
    } else {
        m_channel->setDspToSlot(nullptr, CueChannel::kLimiterSlot);
    }
    if (Configuration::hasMeter(map.get())) {
        const ulvo::refptr<ChannelMeter> meter = blockInSlot<ChannelMeter>(*m_channel, CueChannel::kMeterSlot);
        m_meter = ulvo::refptr<MeterControl>(new MeterControl(this, map.get(), meter.get()));
        addChildNode(m_meter.get());
    }
}

void CueChannelControl::setupCrossfader(Crossfader* crossfader)
{
    if (m_channel)
        m_channel->setDspToSlot(crossfader, CueChannel::kCrossfaderSlot);
}

void CueChannelControl::setupSync(const ulvo::refptr<ulvo::SyncUpdater>& updater)
{
    if (m_metronome)
        (void)m_metronome->setupSync(updater);
}

void CueChannelControl::idle()
{
    if (m_meter)
        m_meter->idle();
}
