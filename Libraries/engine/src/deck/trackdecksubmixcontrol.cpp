#include "engine/deck/trackdecksubmixcontrol.h"

#include "playback/mixer/blocks/channelmeter.h"
#include "playback/mixer/blocks/channelvolume.h"

#include "state/statemap.h"

#include <string>

TrackDeckSubMixChannelControl::TrackDeckSubMixChannelControl(
    RefcountedStateNode* parent, StateMap* stateMap, unsigned int index, ulvo::DspChain* chain)
    : RefcountedStateNode(parent, "Channel" + std::to_string(index + 1), stateMap, false)
{
    const ulvo::refptr<ChannelMeter> meter(new ChannelMeter);
    m_meterControl = ulvo::refptr<MeterControl>(new MeterControl(this, stateMap, meter.get()));
    addChildNode(m_meterControl.get());
    const ulvo::refptr<ChannelVolume> volume(new ChannelVolume);
    m_volumeControl = ulvo::refptr<VolumeControl>(new VolumeControl(this, stateMap, volume.get(), 1.0f));
    addChildNode(m_volumeControl.get());
    if (chain) {
        chain->setDspToSlot(meter.get(), kMeterSlot);
        chain->setDspToSlot(volume.get(), kVolumeSlot);
    }
}

TrackDeckSubMixChannelControl::~TrackDeckSubMixChannelControl() = default;

void TrackDeckSubMixChannelControl::idle()
{
    if (m_meterControl)
        m_meterControl->idle();
}

TrackDeckSubMixControl::TrackDeckSubMixControl(
    RefcountedStateNode* parent, StateMap* stateMap, ulvo::refptr<TrackDeck> deck)
    : RefcountedStateNode(parent, "SubMix", stateMap, false)
{
    m_channels.reserve(TrackDeck::kStems);
    for (unsigned int i = 0; i < TrackDeck::kStems; ++i) {
        ulvo::refptr<TrackDeckSubMixChannelControl> channel(
            new TrackDeckSubMixChannelControl(this, stateMap, i, deck ? deck->stemMixerChannel(i) : nullptr));
        addChildNode(channel.get());
        m_channels.push_back(std::move(channel));
    }
}

TrackDeckSubMixControl::~TrackDeckSubMixControl() = default;

void TrackDeckSubMixControl::idle()
{
    for (const auto& channel : m_channels)
        channel->idle();
}
