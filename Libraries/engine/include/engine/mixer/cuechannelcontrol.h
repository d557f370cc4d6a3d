#pragma once
// The headphone channel, the node "Cue" under "/Engine/Mixer", over the
// mixer's cue channel: slot 0 the cue mix ("CueMix") and slot 2 a side-chain
// receiver always; slot 1 the cue crossfader (setupCrossfader), 3 the
// metronome ("Metronome"), 4 the volume ("Volume", 0.5), 5 the limiter
// ("Limiter") and 6 the meter ("Meter") by the configuration. Blocks the
// mixer's layout already placed are taken over, never doubled.

#include "engine/mixer/mixerchannels.h"
#include "engine/sync/syncupdater.h"

#include "state/statenode.h"

class CueMetronomeControl;
class CueMixControl;
class Crossfader;
class LimiterControl;
class MeterControl;
class VolumeControl;

class CueChannelControl : public RefcountedStateNode
{
public:
    static constexpr float kCueVolume = 0.5f;

    // The node "Cue" under `parent`, its slots filled; the caller adds it
    // to its children.
    CueChannelControl(RefcountedStateNode* parent, StateMap* map, CueChannel* channel);
    ~CueChannelControl() override;

    void setupAudio();
    // The cue crossfader into slot 1.
    void setupCrossfader(Crossfader* crossfader);
    // Main thread: hands the updater to the metronome, when there is one.
    void setupSync(const ulvo::refptr<ulvo::SyncUpdater>& updater);
    // Idle thread: the meter (the cue limiter's display is left at 0).
    void idle();

    CueMixControl* cueMixControl() const { return m_cueMix.get(); }
    CueMetronomeControl* metronomeControl() const { return m_metronome.get(); }
    VolumeControl* volumeControl() const { return m_volume.get(); }
    LimiterControl* limiterControl() const { return m_limiter.get(); }
    MeterControl* meterControl() const { return m_meter.get(); }

private:
    const ulvo::refptr<CueChannel> m_channel;
    ulvo::refptr<CueMixControl> m_cueMix;
    ulvo::refptr<CueMetronomeControl> m_metronome;
    ulvo::refptr<VolumeControl> m_volume;
    ulvo::refptr<LimiterControl> m_limiter;
    ulvo::refptr<MeterControl> m_meter;
};
