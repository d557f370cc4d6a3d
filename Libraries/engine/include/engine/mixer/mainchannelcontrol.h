#pragma once
// The main output channel, the node "Main" under "/Engine/Mixer", with its
// DSP chain, each block with its control as a child node where the
// configuration asks for it: slot 1 the main crossfader, 2 and 3 the two
// riser effects ("RiserFX1" and "RiserFX2", instances 4 and 5), 4 the master
// volume ("Volume", 1.0), 5 the limiter ("Limiter", only while the constant
// "LimiterActive" is true), 6 the recorder ("Recorder"), 7 the meter
// ("Meter"). A block the mixer's layout already placed is taken over, never
// doubled.

#include "engine/mixer/mixerchannels.h"

#include "state/statenode.h"

#include <array>

class Crossfader;
class LimiterControl;
class LocationControl;
class MeterControl;
class RecorderControl;
class RiserFXControl;
class RiserFXDSP;
class StateMap;
class VolumeControl;
class ZqVantorInstance;
namespace ulvo
{
class Syncable;
} // namespace ulvo

class MainChannelControl : public RefcountedStateNode
{
public:
    static constexpr int kRisers = 2;
    static constexpr int kFirstRiserInstance = 4;
    static constexpr int kFirstRiserSlot = 2;
    static constexpr float kMasterVolume = 1.0f;

    // The node "Main" under `parent` over the mixer's main channel; the
    // caller adds it to its children.
    MainChannelControl(ulvo::INode* parent, StateMap* map, LocationControl* locations, MainChannel* channel);
    ~MainChannelControl() override;

    // Whether the main and cue limiters exist: "/Configuration/Limiter" and
    // the constant "LimiterActive" under "/Constants/" (true when absent).
    static bool limiterWanted(StateMap* map);

    // The audio set-up, in this order: volume, limiter, recorder, risers,
    // meter, each when the configuration asks for it.
    void setupAudio();
    void setupVolumeSlider();
    void setupLimiter();
    void setupRecorder();
    void setupRiserFX();
    void setupMeter();
    // The main crossfader into slot 1.
    void setupCrossfader(Crossfader* main);

    // Idle thread: meter, limiter, recorder, then the risers.
    void idle();

    MainChannel& dspChain() { return *m_chain; }
    // Riser `index` (0 or 1), or null.
    RiserFXControl* riserControl(int index) const;
    RiserFXDSP* riserDsp(int index) const;
    // Riser A for 0, riser B for any other index; null without risers.
    ZqVantorInstance* riserZqInstance(int index) const;
    // The syncable side of riser A for 0, of riser B for any other index
    // (what the effect sync moves between groups); null without risers.
    ulvo::refptr<ulvo::Syncable> riserSyncable(int index) const;
    // The recorder node ("Recorder"), or null.
    RecorderControl* recorder() const { return m_recorder.get(); }
    VolumeControl* volumeControl() const { return m_volume.get(); }
    LimiterControl* limiterControl() const { return m_limiter.get(); }
    MeterControl* meterControl() const { return m_meter.get(); }

private:
    LocationControl* const m_locations;
    const ulvo::refptr<MainChannel> m_chain;
    ulvo::refptr<VolumeControl> m_volume;
    ulvo::refptr<LimiterControl> m_limiter;
    ulvo::refptr<RecorderControl> m_recorder;
    ulvo::refptr<MeterControl> m_meter;
    std::array<ulvo::refptr<RiserFXDSP>, kRisers> m_riserDsps;
    std::array<ulvo::refptr<RiserFXControl>, kRisers> m_risers;
};
