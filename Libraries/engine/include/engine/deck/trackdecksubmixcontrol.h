#pragma once
// The stem sub-mix of a track deck, the node "SubMix" with "Channel1" to
// "Channel4": each channel puts a meter into slot 1 and a volume into slot 2
// of its stem chain and publishes them as "Meter" and "Volume". The meter
// therefore shows the stem before its fader. The chains only run while an
// eight-channel file plays; otherwise each meter keeps its last level.

#include "playback/deck/trackdeck.h"
#include "engine/mixer/metercontrol.h"
#include "engine/mixer/volumecontrol.h"

#include "state/statenode.h"

#include <vector>

class TrackDeckSubMixChannelControl : public RefcountedStateNode
{
public:
    static constexpr unsigned int kMeterSlot = 1;
    static constexpr unsigned int kVolumeSlot = 2;

    // The node "Channel<index + 1>" over `chain`; the caller adds it to its children.
    TrackDeckSubMixChannelControl(
        RefcountedStateNode* parent, StateMap* stateMap, unsigned int index, ulvo::DspChain* chain);
    ~TrackDeckSubMixChannelControl() override;

    // Idle thread: the meter's properties from its block.
    void idle();
    void stateChanged(Property*) override { }

    MeterControl* meterControl() const noexcept { return m_meterControl.get(); }
    VolumeControl* volumeControl() const noexcept { return m_volumeControl.get(); }

private:
    ulvo::refptr<VolumeControl> m_volumeControl;
    ulvo::refptr<MeterControl> m_meterControl;
};

class TrackDeckSubMixControl : public RefcountedStateNode
{
public:
    // The node "SubMix" under `parent`, over the deck's four stem chains
    // (the deck is not kept); the caller adds it to its children.
    TrackDeckSubMixControl(RefcountedStateNode* parent, StateMap* stateMap, ulvo::refptr<TrackDeck> deck);
    ~TrackDeckSubMixControl() override;

    // Idle thread: the four channels, the first first.
    void idle();
    void stateChanged(Property*) override { }

    TrackDeckSubMixChannelControl* channel(unsigned int i) const noexcept
    {
        return i < m_channels.size() ? m_channels[i].get() : nullptr;
    }

private:
    std::vector<ulvo::refptr<TrackDeckSubMixChannelControl>> m_channels;
};
