#pragma once
// One channel of the mixer, the node "Channel<n>" under "/Engine/Mixer", with
// its send to each effect bank ("FxSend<b>", off or on, kept with the engine
// state). The sends carry no audio yet: the mixer's DSP comes later.

#include "state/statenode.h"

#include <atomic>
#include <vector>

class FxBankControl;

class MixerChannelControl : public RefcountedStateNode
{
public:
    // The deck types a channel can play, the entries of its "DSPType" list.
    enum DspType : int {
        Track = 0,
        DivirOdodaz = 1,
        ZIR = 2,
    };

    // The node "Channel<index + 1>" under `parent`; the caller adds it to its children.
    MixerChannelControl(ulvo::INode* parent, StateMap* map, int index);
    ~MixerChannelControl() override;

    int index() const { return m_index; }
    // Registers the send "FxSend<b + 1>" for the bank of index b.
    void setupFxBank(FxBankControl* bank);
    ulvo::refptr<Property> fxSend(int bankIndex) const;
    // The loudest RMS of the loaded track (the track deck sets it at each load).
    void setMaxRms(float rms) noexcept { m_maxRms.store(rms, std::memory_order_relaxed); }
    float maxRms() const noexcept { return m_maxRms.load(std::memory_order_relaxed); }

private:
    const int m_index;
    std::vector<ulvo::refptr<Property>> m_sends; // by bank index
    std::atomic<float> m_maxRms { 0.0f };
};
