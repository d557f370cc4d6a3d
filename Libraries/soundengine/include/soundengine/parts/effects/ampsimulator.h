#pragma once
// The amplifier simulator part: a guitar amplifier and speaker cabinet. A
// feedback path tuned to 220 Hz, three soft-clipping gain stages with
// drive-dependent low-passes and a presence boost, a bass/mid/treble tone
// stack, and a cabinet voicing (a resonant mid filter, a two-tap comb, a
// high cut and a resonant low cut) that one of eleven cabinet models writes
// into the twelve hidden voicing records. Mono sums both inputs into one
// chain and writes it to both outputs; stereo runs a chain per channel.
//
// Threads. setParameter and setData store single values as relaxed atomics
// and raise the changed flag; render takes them at block start, glides the
// drive group and the output gain block by block, and allocates, locks and
// logs nothing. prepare (or reset, on the owner's thread) sizes the lines.

#include "soundengine/dsp/floatbuffer.h"
#include "soundengine/framework/zqeffect.h"

#include <atomic>

class AmpSimulator : public ZqEffect
{
public:
    enum Parameter : int {
        kDrive = 0,
        kSoftClip,
        kTopBoost,
        kBias,
        kFeedback,
        kBass,
        kMid,
        kMidFreq,
        kTreble,
        kOutput,
        kCabModel,
        kStereo,
        kPublicParameters, // 12
        // The cabinet voicing, written by CabModel.
        kLowF = kPublicParameters,
        kLowQ,
        kMidF,
        kMidQ,
        kMidG,
        kMidShelf,
        kComb1,
        kComb2,
        kCombMix,
        kHighF,
        kHighQ,
        kTrim,
        kParameters, // 24
    };
    static constexpr int kVoicings = kParameters - kPublicParameters;
    static constexpr int kModels = 11;
    // The voicing row of each cabinet model, in record order from LowF.
    static const float kModelRows[kModels][kVoicings];

    // The state-variable filter's frequency coefficient for a normalised
    // frequency f and damping q.
    static float svfFreq(float f, float q) noexcept;

    AmpSimulator(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~AmpSimulator() override;

    void prepare(float sampleRate) override;
    // 'Zqzz' removes the feedback path until Feedback is set again; other ids are refused.
    bool setData(long id, const void* data, long size) override;
    void reset(qkStreamInfo* info) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;
    using qkDSP::midi;
    long midi(const unsigned char* message) override;
    void setParameter(long index, float value) override;

    // Derived values (tests).
    bool clipMask() const noexcept { return m_clipMask.load(std::memory_order_relaxed); }
    float compensation() const noexcept { return m_compensation; }
    float feedbackGain() const noexcept { return m_feedbackGain.load(std::memory_order_relaxed); }
    float lowCutCoefficient() const noexcept { return m_fLow.load(std::memory_order_relaxed); }
    int combDelay1() const noexcept { return m_delay1.load(std::memory_order_relaxed); }
    int combDelay2() const noexcept { return m_delay2.load(std::memory_order_relaxed); }
    int combLength() const noexcept { return m_combLength; }
    float outputGain() const noexcept { return m_outGain; }
    float outputGainTarget() const noexcept { return m_outGainT.load(std::memory_order_relaxed); }

private:
    struct Svf {
        float band = 0.0f, low = 0.0f;
        // One step on input i: the high output.
        float step(float i, float f, float q) noexcept
        {
            const float high = i - q * band - low;
            band += f * high;
            low += f * band;
            return high;
        }
    };
    struct Chain {
        float s1 = 0.0f, s2 = 0.0f, lp1 = 0.0f, lp2 = 0.0f, dc = 0.0f, bassLow = 0.0f, previousX = 0.0f;
        Svf presence, toneMid, treble, cabMid, highCut, lowCut;
    };
    struct Block; // the values one block renders with

    void derive(long index) noexcept;
    void deriveDrive() noexcept;
    void deriveCombs() noexcept;
    void deriveHighCut() noexcept;
    void deriveOutput() noexcept;
    float runChain(Chain& c, float u, const Block& b, float* comb, int read1, int read2, int write) noexcept;
    int lineFloatsFor(float rate) const noexcept;
    int combFloatsFor(float rate) const noexcept;

    // Targets and coefficients (control side writes, rendering side reads).
    std::atomic<float> m_driveT { 0.25f }, m_gain3T { 0.5f }, m_curve3T { 0.0f }, m_kD { 0.0f };
    std::atomic<bool> m_clipMask { false };
    std::atomic<float> m_topBoostT { 0.0f }, m_biasT { 0.1f }, m_feedbackGain { 0.0f };
    std::atomic<float> m_bassGain { -1.0f }, m_kB { 0.0f }, m_midGain { 0.0f }, m_fM { 0.0f }, m_fT { 0.0f };
    std::atomic<float> m_outGainT { 0.0f };
    std::atomic<float> m_fLow { 0.0f }, m_qLow { 1.1f }, m_fMid { 0.0f }, m_qMid { 1.1f };
    std::atomic<float> m_gMid { 0.0f }, m_gShelf { 0.0f }, m_combMix { 0.0f }, m_fHigh { 0.0f }, m_qHigh { 0.6f };
    std::atomic<int> m_delay1 { 1 }, m_delay2 { 1 };
    std::atomic<bool> m_stereo { false };
    std::atomic<bool> m_changed { true };
    std::atomic<bool> m_jumpOutput { false };

    // Rendering thread.
    float m_drive = 0.25f, m_gain3 = 0.5f, m_curve3 = 0.0f, m_topBoost = 0.0f, m_bias = 0.1f, m_outGain = 0.0f;
    float m_compensation = 256.0f;
    float m_k60 = 0.0f, m_k5500 = 0.0f;
    int m_lineLength = 1, m_combLength = 1;
    int m_delayWhole = 1;
    float m_delayFraction = 0.0f;
    int m_lineWrite = 0, m_combWrite = 0;
    FloatBuffer m_line;
    FloatBuffer m_comb[2];
    Chain m_chains[2];
};
