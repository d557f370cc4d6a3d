#pragma once
// The eight-tap filtered delay. A mono main line holds the filtered sum of
// the input and the feedback; eight taps read it at shares of a master delay
// (beats with Sync on, else seconds), each through its own state-variable
// filter (off, lowpass, bandpass, highpass) with level, polarity and pan.
// The feedback is read at its own delay (linked to the master delay or not)
// and passes a delay-modulation stage (five LFO shapes or a pitch sweep) on a
// one-second loop line and the high and low cut. A second LFO sweeps every
// tap's cutoff once per block.
//
// Threads. setParameter, setData and resync come from the control side and
// write atomics; a tap's filter design (coefficient and damping) is published
// as one word. prepare sizes both lines off the rendering thread for the rate
// and up to 4096-frame blocks; a larger block renders in pieces. The S&H
// source is the part's own generator.

#include "soundengine/dsp/floatbuffer.h"
#include "soundengine/dsp/zqrandom.h"
#include "soundengine/framework/zqeffect.h"

#include <atomic>
#include <cstdint>

// The feedback delay's free time: seconds like qkParameterTypeExp, "Linked"
// with no unit above 0.99.
class qkParameterTypeFbkDel : public qkParameterTypeExp
{
public:
    qkParameterTypeFbkDel(float minimum, float maximum, std::string format, std::string units);
    void value2string(char* buffer, float value) const override;
    void units2string(char* buffer, float value) const override;
};

class FilterTapDelay : public ZqEffect
{
public:
    enum Parameter : int {
        kSync = 0,
        kMasterDelay,
        kFeedback,
        kFeedbackDelay,
        kLowCut,
        kHighCut,
        kModMode,
        kModRate,
        kModDepth,
        kMasterCutoff,
        kCutoffRate,
        kCutoffDepth,
        kMasterReso,
        kMix,
        kTap1, // then Tap1Delay, Tap1Level, Tap1Phase, Tap1Pan, Tap1Filter, Tap1Cutoff, Tap1Reso, Tap2, ...
        kParameters = kTap1 + 64, // 78
    };
    enum TapEntry : int { kOn = 0, kDelay, kLevel, kPhase, kPan, kFilter, kCutoff, kReso };
    enum Filter : int { kOff = 0, kLowpass, kBandpass, kHighpass };
    enum ModMode : int { kModOff = 0, kModSine, kModSquare, kModSampleHold, kModSaw, kModPitch };
    static constexpr int kTaps = 8;
    static constexpr long kShortenTailId = 0x5A717A7A; // 'Zqzz'
    static constexpr long tapIndex(int tap, TapEntry entry) noexcept { return kTap1 + 8 * tap + entry; }

    FilterTapDelay(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~FilterTapDelay() override;

    bool setData(long id, const void* data, long size) override;
    void prepare(float sampleRate) override;
    void reset(qkStreamInfo* info) noexcept override;
    void resync(long flags, double tempo) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;
    void setParameter(long index, float value) override;
    const qkParameterInfo* getParameterInfo(long index) override;

    // Derived values (control side, for checks).
    float masterDelay() const noexcept { return m_master.load(std::memory_order_relaxed); }
    long feedbackDelayTarget() const noexcept { return m_feedbackDelayTarget.load(std::memory_order_relaxed); }
    float feedbackTarget() const noexcept { return m_feedbackTarget.load(std::memory_order_relaxed); }
    float modDepthTarget() const noexcept { return m_depthTarget.load(std::memory_order_relaxed); }
    int tapDelayTarget(int tap) const noexcept { return m_bandTarget[tap].delay.load(std::memory_order_relaxed); }
    float tapAmplitudeTarget(int tap) const noexcept
    {
        return m_bandTarget[tap].amplitude.load(std::memory_order_relaxed);
    }
    int tapFilterTarget(int tap) const noexcept { return m_bandTarget[tap].type.load(std::memory_order_relaxed); }
    // The tap's cutoff in Hz as derived (before the cutoff LFO).
    float tapCutoffHz(int tap) const noexcept { return m_cutoffHz[tap]; }
    // The amplitude a tap renders with now (rendering side).
    float tapAmplitude(int tap) const noexcept { return m_bands[tap].amplitude; }
    int tapFilter(int tap) const noexcept { return m_bands[tap].type; }

private:
    struct BandTarget {
        std::atomic<int> type { kBandpass };
        std::atomic<int> delay { 0 };
        std::atomic<std::uint64_t> design { 0 }; // frequency coefficient and damping, published whole
        std::atomic<float> amplitude { 0.0f };
        std::atomic<float> pan { 0.5f };
    };
    // One tap on the rendering side.
    struct Band {
        int type = kBandpass;
        int delay = 0, oldDelay = 0;
        float lp = 0.0f, bp = 0.0f, previous = 0.0f;
        float amplitude = 0.0f, pan = 0.5f, crossfade = 1.0f;
        bool silent = false;
        void reset(const BandTarget& target) noexcept;
        void render(const float* line, long t, long length, float* outL, float* outR, long frames,
            const BandTarget& target, float cutoffMultiplier, float s) noexcept;
    };

    void derive(long index) noexcept;
    void deriveTap(int tap, int entry) noexcept;
    void updateBands(int first) noexcept;
    float noteFrames(int choice) const noexcept;
    void renderPiece(const float* inL, const float* inR, float* outL, float* outR, long n) noexcept;

    FloatBuffer m_loop, m_main;
    // Control side, published to render.
    std::atomic<bool> m_sync { true };
    std::atomic<float> m_master { 0.0f };
    std::atomic<long> m_feedbackDelayTarget { 1 };
    std::atomic<float> m_feedbackTarget { 0.5f }, m_dryTarget { 1.0f };
    std::atomic<float> m_kH { 1.0f }, m_kL { 0.0f };
    std::atomic<int> m_mode { kModOff };
    std::atomic<float> m_modIncrement { 0.0f }, m_depthTarget { 0.0f };
    std::atomic<std::uint64_t> m_pitch { 0 }; // k1 and k2, published whole
    std::atomic<float> m_cutoffIncrement { 0.0f }, m_cutoffDepth { 0.0f };
    BandTarget m_bandTarget[kTaps];
    // Control side only.
    float m_cutoffOffset = 0.0f, m_masterReso = 1.0f, m_wetScale = 0.0f;
    float m_damping[kTaps] {};
    float m_cutoffHz[kTaps] {};
    qkParameterInfo m_masterNotes, m_masterTime, m_feedbackNotes, m_feedbackTime, m_depthPitch;

    // Rendering thread only.
    long m_loopLength = 0, m_mainLength = 0;
    long m_j = 0, m_t = 0;
    long m_feedbackDelay = 1, m_oldFeedbackDelay = 1;
    float m_u = 1.0f, m_feedback = 0.0f, m_dry = 1.0f, m_fade = 0.0f;
    float m_h = 0.0f, m_l = 0.0f;
    float m_phase = 0.0f, m_previousRandom = 0.0f, m_nextRandom = 0.0f, m_depth = 0.0f;
    double m_x = 0.0;
    long m_halfWindow = 1;
    float m_cutoffPhase = 0.0f;
    std::int64_t m_hold = 0;
    Band m_bands[kTaps];
    ZqRandom m_random;
};
