#pragma once
// Which block sits in which slot of each mixer channel, by the configuration.
// The channel controls apply it from the configuration switches; tools and
// tests apply it to a mixer of their own.

#include "engine/mixer/channelblocks.h"
#include "engine/mixer/mixerchannels.h"

class Mixer;

struct ChannelConfiguration {
    bool trim = true;
    bool equalizer = true;
    bool dualFilter = true;
    bool fxBanks = false;
    bool fxPreFader = false;
    bool cueChannel = true;
    bool meter = true;
    bool channelVolume = true;
    bool djFx = true;
    bool crossFader = true;
    bool limiter = true;
    bool recorder = true;
    bool metronome = true;
    bool zoneOut = true;
};

// The shared routing blocks of a layout.
struct ChannelRouting {
    ulvo::refptr<CueMix> cueMix;
    ulvo::refptr<Crossfader> mainCrossfader;
    ulvo::refptr<Crossfader> cueCrossfader;
};

// Slots 1 to 11 of a mixer channel (slot 0, the source, is the deck's).
void setupMixerChannel(MixerChannel& channel, const ChannelConfiguration& config, const ChannelRouting& routing);
// Slots 1 and 4 to 7 (the risers of slots 2 and 3 are the main channel control's).
void setupMainChannel(MainChannel& channel, const ChannelConfiguration& config, const ChannelRouting& routing);
void setupCueChannel(CueChannel& channel, const ChannelConfiguration& config, const ChannelRouting& routing);
void setupZoneChannel(ZoneChannel& channel, const ChannelConfiguration& config);
// The blocks of every channel of the mixer, the cue sends left unconnected
// (a mixer control's channels connect their own); returns the routing blocks
// it used: those of `given` (the crossfader control's crossfaders), the rest
// made here.
ChannelRouting placeMixerBlocks(Mixer& mixer, const ChannelConfiguration& config, ChannelRouting given = {});
// placeMixerBlocks, then every channel's cue send connected to the mixer's
// cue channel: the whole layout, for tools and tests without controls.
ChannelRouting setupMixerLayout(Mixer& mixer, const ChannelConfiguration& config, ChannelRouting given = {});

// Points the channel's cue send, when it has one, at the block in slot 0 of
// `cue`, the cue mix; null disconnects it.
void connectCueSend(MixerChannel& channel, CueChannel* cue);

// Moves the channel's effect chain before the fader (slot 4) or after it
// (slot 9), emptying the other slot.
void setFxPreFader(MixerChannel& channel, bool preFader);

// The cue (PFL) send of a mixer channel: on, a copy of the channel glides
// into the cue mix; off, the send stops and is skipped. The channel's own
// signal never changes.
void setPfl(MixerChannel& channel, bool on);
