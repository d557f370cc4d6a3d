#pragma once
// One channel of the mixer, the node "Channel<n>" under "/Engine/Mixer", with
// its send to each effect bank ("FxSend<b>", off at every start), its
// equaliser ("Equalizer") and its side of the crossfader ("Crossfader"). The
// setups take over the blocks the mixer's layout put into the channel's
// chain, or put them there.

#include "state/statenode.h"

#include <atomic>
#include <vector>

class CrossfadeSenderControl;
class Crossfader;
class EqualizerControl;
class FxBankControl;
class FxBankSwitcher;
class MixerChannel;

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
    // The chain the setups below work on; before them.
    void setMixerChannel(MixerChannel* channel);
    MixerChannel* mixerChannel() const { return m_channel.get(); }
    // The equaliser block in slot 2 and its control "Equalizer".
    void setupEqualizer();
    // The crossfader send in slot 11 feeding `crossfader`, and its control "Crossfader".
    void setupMainCrossfader(Crossfader* crossfader);
    void setupCueCrossfader(Crossfader* crossfader);
    void setCrossfaderPfl(bool on);
    // Registers the send "FxSend<b + 1>" for the bank of index b and its
    // switcher over the bank's block in slot b of the channel's effect chain
    // (when the channel has one).
    void setupFxBank(FxBankControl* bank);
    ulvo::refptr<Property> fxSend(int bankIndex) const;
    // Throws std::runtime_error for a bank past the list.
    ulvo::refptr<FxBankSwitcher> fxBankSwitcher(unsigned bank) const;
    EqualizerControl* equalizerControl() const { return m_equalizer.get(); }
    CrossfadeSenderControl* crossfadeSenderControl() const { return m_crossfadeSender.get(); }
    // The loudest RMS of the loaded track (the track deck sets it at each load).
    void setMaxRms(float rms) noexcept { m_maxRms.store(rms, std::memory_order_relaxed); }
    float maxRms() const noexcept { return m_maxRms.load(std::memory_order_relaxed); }

private:
    const int m_index;
    std::vector<ulvo::refptr<Property>> m_sends; // by bank index
    std::vector<ulvo::refptr<FxBankSwitcher>> m_switchers; // in bank order
    ulvo::refptr<MixerChannel> m_channel;
    ulvo::refptr<EqualizerControl> m_equalizer;
    ulvo::refptr<CrossfadeSenderControl> m_crossfadeSender;
    std::atomic<float> m_maxRms { 0.0f };
};
