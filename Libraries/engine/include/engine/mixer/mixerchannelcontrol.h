#pragma once
// One channel of the mixer, the node "Channel<n>" under "/Engine/Mixer": which
// of the deck's sound sources feeds it ("DSPType"), its line input, its cue
// send ("PFL", also switched by the mixer's automatic PFL and the crossfader's
// PFL mode), where its effect chain sits ("/Engine/Mixer/FxRouting"), its send
// to each effect bank ("FxSend<b>", off at every start) and the controls of
// the blocks in its chain: trim, equaliser, dual filter, meter, fader, DJ
// effect and its side of the crossfader. The setups take over the blocks the
// mixer's layout put into the channel's chain, or put them there.

#include "engine/mixer/mixerchannels.h"
#include "playback/dsp/dsp.h"

#include "state/statenode.h"

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

class CrossfadeSenderControl;
class Crossfader;
class DJFxControl;
class DualFilterControl;
class EnginePreferences;
class EqualizerControl;
class FxBankControl;
class FxBankSwitcher;
class MeterControl;
class TrimControl;
class VolumeControl;

class MixerChannelControl : public RefcountedStateNode
{
public:
    // The deck types a channel can play, the entries of its "DSPType" list.
    enum DspType : int {
        Track = 0,
        DivirOdodaz = 1,
        ZIR = 2,
    };

    // Told on the main thread whenever the channel's sound source changed.
    class Observer
    {
    public:
        virtual ~Observer() = default;
        virtual void notifyDspTypeChange(DspType type) = 0;
    };

    static constexpr float kDefaultFaderLevel = 0.8f;

    // The node "Channel<index + 1>" under `parent` over `channel` (may be null:
    // the node without audio); the caller adds it to its children. The mixer's
    // "AutoPFLDeckIndex" and "FxRouting" and the crossfader's "PFL" are looked
    // up and observed here, so they are registered first. The trim, filter
    // and equaliser follow `preferences`.
    MixerChannelControl(
        ulvo::INode* parent, StateMap* map, const EnginePreferences& preferences, MixerChannel* channel, int index);
    ~MixerChannelControl() override;

    int index() const { return m_index; }
    MixerChannel* mixerChannel() const { return m_channel.get(); }

    // Main thread: the mixer's cue channel (null: none). The cue send, when
    // the channel has one, and a sampler playing here send to the block in
    // the cue channel's slot 0; with none, they are disconnected.
    void setCueChannel(CueChannel* cue);
    CueChannel* cueChannel() const { return m_cueChannel.get(); }

    // The equaliser block in slot 2 and its control "Equalizer".
    void setupEqualizer(const EnginePreferences& preferences);
    // The crossfader send in slot 11 feeding `crossfader`, and its control "Crossfader".
    void setupMainCrossfader(Crossfader* crossfader);
    void setupCueCrossfader(Crossfader* crossfader);
    // Registers the send "FxSend<b + 1>" for the bank of index b and its
    // switcher over the bank's block in slot b of the channel's effect chain
    // (when the channel has one).
    void setupFxBank(FxBankControl* bank);
    ulvo::refptr<Property> fxSend(int bankIndex) const;
    // Throws std::runtime_error for a bank past the list.
    ulvo::refptr<FxBankSwitcher> fxBankSwitcher(unsigned bank) const;
    EqualizerControl* equalizerControl() const { return m_equalizer.get(); }
    // Null without a crossfader.
    CrossfadeSenderControl* crossfadeSenderControl() const { return m_crossfadeSender.get(); }

    // The sound source of a type; the first registration for a type wins.
    // Registering does not switch the channel.
    void registerDsp(DspType type, ulvo::Dsp* dsp);
    // Main thread: switches the sound source in slot 0. A type without a
    // registered source puts "DSPType" back to "Track". With a cue channel,
    // the sampler's instance gets the channel's effect-bypass receiver and
    // sends its cue to the cue channel's slot 0.
    void setDspType(DspType type);
    DspType dspType() const noexcept { return static_cast<DspType>(m_dspType.load(std::memory_order_acquire)); }

    void addObserver(Observer* observer);
    void removeObserver(Observer* observer);
    void notifyDspTypeChange();

    void setLineIn(bool on);
    // The cue send; while the crossfader's PFL mode is on, a channel that the
    // crossfader carries reaches the cue through the cue crossfader instead.
    void setPfl(bool on);
    void setFxPostFader();
    void setFxPreFader();

    // The loudest RMS of the loaded track (the track deck sets it at each
    // load); with a trim control and auto gain on it sets the trim knob.
    void setMaxRms(float rms);
    float maxRms() const noexcept { return m_maxRms.load(std::memory_order_relaxed); }

    // The fader's last position; 1 without a channel fader.
    float volume() const;
    TrimControl* trimControl() const { return m_trim.get(); }
    DualFilterControl* dualFilterControl() const { return m_dualFilter.get(); }
    VolumeControl* volumeControl() const { return m_volume.get(); }
    MeterControl* meterControl() const { return m_meter.get(); }
    DJFxControl* djFxControl() const { return m_djFx.get(); }

    // Main thread, on the mixer's idle tick.
    void idle();

    void stateChanged(Property* property) override;

private:
    void setupAudio(const EnginePreferences& preferences);
    void setupTrim(const EnginePreferences& preferences);
    void setupDualFilter(const EnginePreferences& preferences);
    void setupDJFx();
    void setupMeter();
    void setupVolumeSlider();
    void setupFxBypassReceiver();
    void connectSampler(ulvo::Dsp* source) const;
    void leaveDspType(DspType type) const;
    void handleDspTypeChange();
    // The crossfader's PFL read and applied under the cue send's lock.
    void followCrossfaderPfl();
    // With the cue send's lock held.
    void applyCrossfaderPfl(bool on);
    void judgeCueSend();
    void updateCueSend();
    bool cueThroughCrossfader() const;
    bool twoState(const ulvo::refptr<Property>& property) const;

    const int m_index;
    const ulvo::refptr<MixerChannel> m_channel;
    ulvo::refptr<CueChannel> m_cueChannel;
    ulvo::refptr<Property> m_line;
    ulvo::refptr<Property> m_pfl;
    ulvo::refptr<Property> m_dspTypeProperty;
    // The type the last handled write of "DSPType" asked for, judged by its
    // change type on the writing thread, before the change waits for idle.
    class DspTypeRequests;
    ulvo::refptr<DspTypeRequests> m_dspTypeRequests;
    ulvo::refptr<Property> m_crossfaderPfl;
    ulvo::refptr<Property> m_sendLeft; // the crossfader side's "SendLeft"
    ulvo::refptr<Property> m_sendRight;
    ulvo::refptr<Property> m_autoPfl;
    ulvo::refptr<Property> m_fxRouting;
    ulvo::refptr<TrimControl> m_trim;
    ulvo::refptr<DualFilterControl> m_dualFilter;
    ulvo::refptr<MeterControl> m_meter;
    ulvo::refptr<VolumeControl> m_volume;
    ulvo::refptr<DJFxControl> m_djFx;
    std::vector<ulvo::refptr<Property>> m_sends; // by bank index
    std::vector<ulvo::refptr<FxBankSwitcher>> m_switchers; // in bank order
    ulvo::refptr<EqualizerControl> m_equalizer;
    ulvo::refptr<CrossfadeSenderControl> m_crossfadeSender;
    std::map<int, ulvo::refptr<ulvo::Dsp>> m_sources; // by DspType
    std::atomic<int> m_dspType { Track };
    std::atomic<bool> m_crossfaderPflOn { false };
    std::atomic<float> m_maxRms { 0.0f };
    // Observers may call back on the telling thread, so the lock re-enters.
    mutable std::recursive_mutex m_observerLock;
    std::vector<Observer*> m_observers;
    std::mutex m_slotLock; // slot 0 and the effect chain's slot
    // The cue send's judgement, from whichever thread wrote a value it reads.
    std::mutex m_cueSendLock;
};
