#pragma once
// What sync asks of a deck, the container of its deck types: whether it
// plays and which type is in force, its pitch fader, the active type's beat
// and tempo, and its track side. The deck implements it; the sync root, the
// decks' sync controls, effect sync and the beat keeper are handed it.

#include "engine/mixer/mixerchannelcontrol.h"
#include "engine/sync/beatinfointerface.h"

#include "ulvo/refcounted.h"

class DJSamplerControl;
class SpeedSliderControl;
class SyncTrackControl;
class ZIRControl;

class SyncDeck : public NetworkService::BeatInfoInterface
{
public:
    // Whether the deck plays, as sync counts it. Lock-free: the audio thread reads it.
    virtual bool isPlaying() const noexcept = 0;
    // The deck type in force (any thread).
    virtual MixerChannelControl::DspType activeDeckType() const noexcept = 0;
    // Whether a track (or another deck's content) is loaded.
    virtual bool somethingLoaded() const = 0;
    // The deck's pitch fader.
    virtual ulvo::refptr<SpeedSliderControl> speedSliderControl() const = 0;
    // The active deck type's beat information (audio thread); all 0 before there is one.
    DeckBeatInfo beatInfo() const noexcept override = 0;
    // The active deck type takes `bpm` as its tempo; nothing before there is one.
    virtual void setActiveDeckTempo(double bpm) = 0;
    // The deck's track side; null before the deck is set up as a track deck.
    virtual ulvo::refptr<SyncTrackControl> syncTrackControl() const = 0;
    // The deck's clip and drum decks; null outside the pad-deck configuration.
    virtual ulvo::refptr<DJSamplerControl> djSamplerControl() const = 0;
    virtual ulvo::refptr<ZIRControl> zirControl() const = 0;

protected:
    ~SyncDeck() override = default;
};
