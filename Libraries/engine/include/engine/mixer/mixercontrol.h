#pragma once
// The mixer, the node "Mixer" under "/Engine": one channel per configured deck
// (at most 4), the crossfader, cue, zone and main channels and, with
// "/Configuration/FxBanks" on, the effect banks under "/Engine/Mixer/Fx" with
// each channel's send to each bank; and the mixer-wide settings: filter
// slope, channel limiters, automatic PFL, effect routing, internal or
// external mixing and exclusive cue (which follows the preference CueSolo).
// The channels follow the preferences the mixer is made with.

#include "engine/mixer/channellayout.h"
#include "engine/mixer/mixer.h"
#include "engine/preferences/enginepreferences.h"

#include "state/statenode.h"
#include "state/translators/exclusivegroup.h"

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
    static constexpr int kChannels = 4; // the most the mixer holds
    static constexpr int kFxBanks = 2;

    // The node "Mixer" under `parent`; the caller adds it to its children.
    MixerControl(ulvo::INode* parent, StateMap* map, const EnginePreferences& preferences, LocationControl* locations);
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
    // The channels the configuration asked for ("/Configuration/NumberOfDecks").
    int channelCount() const { return static_cast<int>(m_channels.size()); }
    // Null for an index outside the channels.
    MixerChannelControl* channel(int index) const;
    MixerChannelControl* mixerChannelControl(unsigned int index) const { return channel(static_cast<int>(index)); }

    void stateChanged(Property* property) override;
    FxBankControl* fxBank(int index) const;
    // The node "Fx", with "/Configuration/FxBanks" only.
    FxControl* fxControl() const { return m_fx.get(); }

private:
    void registerSettings(StateMap* map);
    void setupExclusiveCue(StateMap* map);
    void propagateLimiter();
    bool twoState(const ulvo::refptr<Property>& property) const;
    // Puts the bank's block for the channel into the channel's effect chain
    // at the bank's index, bypassed (every send is off at a start); the
    // channel's switcher for the bank takes it over from there.
    void placeFxBank(int channelIndex, FxBankControl* bank);

    const EnginePreferences m_preferences;
    LocationControl* const m_locations;
    ulvo::refptr<Mixer> m_mixer;
    ulvo::refptr<CrossfaderControl> m_crossfader;
    ChannelRouting m_routing;
    ulvo::refptr<FxControl> m_fx;
    std::vector<ulvo::refptr<FxBankControl>> m_banks;
    std::vector<ulvo::refptr<MixerChannelControl>> m_channels;
    ulvo::refptr<CueChannelControl> m_cue;
    ulvo::refptr<ZoneChannelControl> m_zone;
    ulvo::refptr<ZonePlayerController> m_zonePlayerController;
    ulvo::refptr<MainChannelControl> m_main;
    ulvo::refptr<Property> m_dualFilterPoles;
    ulvo::refptr<Property> m_channelLimiterEnabled;
    ulvo::refptr<Property> m_autoPflDeckIndex;
    ulvo::refptr<Property> m_fxRouting;
    ulvo::refptr<Property> m_internalMixerMode;
    ulvo::refptr<Property> m_cueExclusive;
    ulvo::refptr<Property> m_cueSolo; // observed only when it had a translator at setup
    ulvo::refptr<TSUtils::ExclusiveGroup> m_exclusiveCue;
};
