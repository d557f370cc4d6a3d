#pragma once
// The main output channel, the node "Main" under "/Engine/Mixer", with its
// DSP chain; with "/Configuration/Riser" on, its two riser effects
// ("RiserFX1" and "RiserFX2", instances 4 and 5) in chain slots 2 and 3.

#include "engine/mixer/mixerchannels.h"

#include "state/statenode.h"

#include <array>

class LocationControl;
class RecorderControl;
class RiserFXControl;
class RiserFXDSP;

class MainChannelControl : public RefcountedStateNode
{
public:
    static constexpr int kRisers = 2;
    static constexpr int kFirstRiserInstance = 4;
    static constexpr int kFirstRiserSlot = 2;

    // The node "Main" under `parent` over the mixer's main channel; the
    // caller adds it to its children.
    MainChannelControl(ulvo::INode* parent, StateMap* map, LocationControl* locations, MainChannel* channel);
    ~MainChannelControl() override;

    // The audio set-up: the risers and the recorder node when the
    // configuration asks for them.
    void setupAudio();
    void setupRiserFX();

    // Idle thread: the risers' idle steps (the mixer idles the chain).
    void idle();

    MainChannel& dspChain() { return *m_chain; }
    // Riser `index` (0 or 1), or null.
    RiserFXControl* riserControl(int index) const;
    RiserFXDSP* riserDsp(int index) const;
    // The recorder node ("Recorder"), or null.
    RecorderControl* recorder() const { return m_recorder.get(); }

private:
    LocationControl* const m_locations;
    const ulvo::refptr<MainChannel> m_chain;
    std::array<ulvo::refptr<RiserFXDSP>, kRisers> m_riserDsps;
    std::array<ulvo::refptr<RiserFXControl>, kRisers> m_risers;
    ulvo::refptr<RecorderControl> m_recorder;
};
