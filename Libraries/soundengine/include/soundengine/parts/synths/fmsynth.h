#pragma once
// A small frequency-modulation synth: every note is one voice of a carrier
// and two modulators that both bend the carrier's phase. A modulator's
// ratio is its coarse step (0..32) plus its fine value squared, its depth
// the level squared, scaled at note-on by velocity (the sensitivity blends
// between half the depth at every velocity and full depth at 127, none at
// 1) and by key (twice the depth an octave up). Modulator 2's depth decays
// quickly after the attack (0.999 a sample); the amplitude is velocity
// squared and falls by 0.99 a sample after the note-off (about 1375 samples
// from full velocity to silence). No filter, envelopes or pan: the voice
// goes equally to both channels.
//
// Messages on channel 1 only: 0x10, 0x60 or 0x90 with a velocity start a
// voice (two note-ons of a key give two voices); 0x80, or one of those with
// velocity 0, releases every voice of that note.
//
// Threads. render and midi run on the audio thread and allocate, lock and
// log nothing. setParameter (any thread) stores the derived ratios and
// depths as atomics and then bumps a change counter; each voice takes the
// new values at its next block.

#include "soundengine/framework/zqvoice.h"
#include "soundengine/framework/qkdsp.h"

#include <atomic>
#include <memory>

class FMSynth : public qkDSP, public ZqVoiceUser
{
public:
    enum PI : long { M1Ratio = 0, M1Fine, M1Depth, M1VelSens, M2Ratio, M2Fine, M2Depth, M2VelSens, kParameters };
    static constexpr float kRelease = 0.99f;
    static constexpr float kDecay = 0.999f;
    static constexpr float kSilent = 1e-6f;

    // A voice's record after its block's header. Phases run from -1 to +1.
    struct Voice {
        float carrierPhase = 0.0f;
        float carrierStep = 0.0f; // twice the note frequency per sample
        float phase1 = 0.0f, step1 = 0.0f, depth1 = 0.0f;
        float phase2 = 0.0f, step2 = 0.0f, depth2 = 0.0f;
        int seenChanges = 0;
        float scale1 = 0.0f, scale2 = 0.0f; // velocity and key
        float decayLevel = 0.0f, decayFactor = kDecay;
        float amplitude = 0.0f, amplitudeFactor = 1.0f;
        int note = 0;
    };

    static const qkParameterInfo* parameterTable();
    static int voiceBytes() noexcept;
    static Voice* recordOf(ZqVoice* voice) noexcept;

    // Without a patch (tools, tests) the part plays from `manager`, or from a pool of its own.
    FMSynth(qkDSP_Parent* parent, qkStreamInfo* info, ZqVoiceManager* manager = nullptr);
    ~FMSynth() override;
    FMSynth(const FMSynth&) = delete;
    FMSynth& operator=(const FMSynth&) = delete;

    void reset(qkStreamInfo* info) override;
    void render(float** inputs, float** outputs, long frames, long& flags, long offset) override;
    using qkDSP::render;
    long midi(const unsigned char* message) override;
    using qkDSP::midi;
    // A plain MIDI message (the tools' path): a channel-1 note-on becomes the
    // engine's note record, as the patch makes it; the rest is read as a record.
    bool midi(const qkMidiMessage& message) override;
    void setParameter(long index, float value) override;

    float ratio1() const noexcept { return m_ratio1.load(std::memory_order_relaxed); }
    float ratio2() const noexcept { return m_ratio2.load(std::memory_order_relaxed); }
    float depth1() const noexcept { return m_depth1.load(std::memory_order_relaxed); }
    float depth2() const noexcept { return m_depth2.load(std::memory_order_relaxed); }

private:
    void startVoice(int note, int velocity) noexcept;
    void releaseNote(int note) noexcept;
    // Takes the part's values when they changed since the voice last looked.
    void refresh(Voice& voice) const noexcept;
    // One block into `left` and `right`; false once the voice is silent.
    static bool renderVoice(Voice& voice, float* left, float* right, long frames) noexcept;
    float ratioOf(long coarse, long fine) const noexcept;

    std::unique_ptr<ZqVoiceManager> m_ownVoices;
    bool m_recordFits = false;
    float m_sampleRate = 44100.0f;
    std::atomic<int> m_changes { 0 };
    std::atomic<float> m_ratio1 { 0.0f };
    std::atomic<float> m_depth1 { 0.0f };
    std::atomic<float> m_ratio2 { 0.0f };
    std::atomic<float> m_depth2 { 0.0f };
};
