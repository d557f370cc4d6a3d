#pragma once
// The mixer, the node "Mixer" under "/Engine": its channels 1 to 4, the main
// channel and, with "/Configuration/FxBanks" on, the effect banks under
// "/Engine/Mixer/Fx" with each channel's send to each bank.

#include "engine/mixer/channellayout.h"
#include "engine/mixer/mixer.h"

#include "state/statenode.h"

#include <array>
#include <vector>

class ChannelFxBank;
class CrossfaderControl;
class CueChannelControl;
class FxBankControl;
class FxControl;
class LocationControl;
class MainChannelControl;
class MixerChannelControl;
class ZoneChannelControl;
class ZonePlayer;
class ZonePlayerController;

class MixerControl : public RefcountedStateNode
{
public:
    static constexpr int kChannels = 4;
    static constexpr int kFxBanks = 2;

    // The node "Mixer" under `parent`; the caller adds it to its children.
    MixerControl(ulvo::INode* parent, StateMap* map, LocationControl* locations);
    ~MixerControl() override;

    // Builds the mixer with its channel layouts by the configuration, the
    // channels, the banks and the main channel with its audio set-up.
    void setup();
    // Null before setup().
    Mixer* mixer() const { return m_mixer.get(); }
    // Idle thread.
    void idle();

    MainChannelControl* mainChannel() const { return m_main.get(); }
    // The node "Crossfader", made in every configuration; null before setup().
    CrossfaderControl* crossfaderControl() const { return m_crossfader.get(); }
    // The node "Cue", with "/Configuration/CueChannel" only.
    CueChannelControl* cueChannelControl() const { return m_cue.get(); }
    // The node "Zone", with "/Configuration/ZoneOut" only.
    ZoneChannelControl* zoneChannelControl() const { return m_zone.get(); }
    // Hands a zone player to the zone channel; nothing without one.
    void setZonePlayer(const ulvo::refptr<ZonePlayer>& player);
    // The zone player's controller: its player goes to the zone channel and
    // its times follow on every idle tick.
    void setZonePlayerController(const ulvo::refptr<ZonePlayerController>& controller);
    MixerChannelControl* channel(int index) const;
    FxBankControl* fxBank(int index) const;
    // The node "Fx", with "/Configuration/FxBanks" only.
    FxControl* fxControl() const { return m_fx.get(); }

private:
    // Puts the bank's block for the channel into the channel's effect chain
    // at the bank's index, bypassed (every send is off at a start); the
    // channel's switcher for the bank takes it over from there.
    void placeFxBank(int channelIndex, FxBankControl* bank);

    LocationControl* const m_locations;
    ulvo::refptr<Mixer> m_mixer;
    ulvo::refptr<CrossfaderControl> m_crossfader;
    ChannelRouting m_routing;
    ulvo::refptr<FxControl> m_fx;
    std::vector<ulvo::refptr<FxBankControl>> m_banks;
    std::array<ulvo::refptr<MixerChannelControl>, kChannels> m_channels;
    ulvo::refptr<CueChannelControl> m_cue;
    ulvo::refptr<ZoneChannelControl> m_zone;
    ulvo::refptr<ZonePlayerController> m_zonePlayerController;
    ulvo::refptr<MainChannelControl> m_main;
};
