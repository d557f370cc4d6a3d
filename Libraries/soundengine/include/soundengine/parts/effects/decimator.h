#pragma once
// The decimator part: holds one input sample for a variable number of frames
// (sample-and-hold decimation), quantises the held values, and can add level
// noise, drive with clipping and rectification; a DC follower removes the
// offset that results. An LFO (free in hertz or locked to the beat) and an
// envelope follower sweep the hold length once per control tick (about
// 0.73 ms). The anti-aliasing mode filters the input, places each held step
// as a band-limited impulse at its sub-sample instant and filters the result.
//
// The deck decimator runs on this same core (VantorDecimatorAlgo): its
// SampleRate law runs the other way, its synced rates are seven multiples of
// the beat, its silent path zeroes the outputs, its DC followers start at
// what silence quantises to and follow after the frame's output. The Flavour
// and the two rate hooks are those points.
//
// Threads. setParameter stores single values as relaxed atomics and ramp
// targets; render takes them at the next block or control tick. The LFO's
// draws and the noise come from generators of this part's own. render,
// reset and resync allocate, lock and log nothing.

#include "soundengine/dsp/linbli.h"
#include "soundengine/dsp/zqrandom.h"
#include "soundengine/framework/zqeffect.h"

#include <array>
#include <atomic>
#include <vector>

class Decimator : public ZqEffect
{
public:
    enum Parameter : int {
        kBitDepth = 0,
        kClip,
        kRectify,
        kNoise,
        kSampleRate,
        kAntiAlias,
        kPreFilter,
        kPostFilter,
        kLfoSync,
        kLfoRate,
        kLfoWave,
        kLfoDepth,
        kEnvAttack,
        kEnvRelease,
        kEnvDepth,
        kMix,
        kDcBias,
        kParameters, // 17, the last one hidden
    };
    enum Shape : int { kSine = 0, kTri, kSaw, kSquare, kMorse, kSampleHold, kRandom };
    static constexpr int kNoteValues = 16;

    // Where a user of the core differs from the part.
    struct Flavour {
        // SampleRate 0 holds at 50 kHz and 1 at 500 Hz (else 1 is 50 kHz).
        bool sampleRateFalls = false;
        // The silent path zeroes the outputs (else it leaves them).
        bool zeroSilentOutputs = false;
        // The DC followers start at what silence quantises to (else at 0).
        bool dcStartsAtQuantisedSilence = false;
        // A frame's output is taken before the DC follower and the ramps
        // step (else after: the ramps step first, the follower before the output).
        bool outputBeforeFollowers = false;
        // Asleep, the LFO moves by the exact share of ticks (else by whole ticks).
        bool sleepFractionalTicks = false;
    };

    // The LFO, ticked once per control tick; its output is unipolar 0..1.
    struct Lfo {
        int shape = kSine;
        float rate = 0.0f; // phase increment per tick
        float phase = 0.0f;
        float random = 0.0f;
        float delta = 0.0f;
        ZqRandom generator;
        float tick() noexcept;
        void sleep(float ticks) noexcept;
        // Except for Random: to `target`, or one cycle on when it would step back by most of one.
        void jamSync(float target) noexcept;
    };

    // LFO cycles per beat of the synced note values.
    static float cyclesPerBeat(int choice) noexcept;

    Decimator(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~Decimator() override;

    void setParameter(long index, float value) override;
    // LfoRate (9) carries the note values while this part is synced, else hertz.
    const qkParameterInfo* getParameterInfo(long index) override;

    void reset(qkStreamInfo* info) noexcept override;
    void resetState() noexcept override;
    void resetDezip() noexcept override;
    void resync(long flags, double tempo) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;
    void resetAntiAliasingState() noexcept;
    void resetDcFilterState() noexcept;

    // Seeds the LFO's and the noise's generators (repeatable renders).
    void setRandomSeed(std::uint32_t seed) noexcept;

    int tickInterval() const noexcept { return m_tickInterval.load(std::memory_order_relaxed); }
    float holdFactor() const noexcept { return m_holdFactor; }
    float levelCount() const noexcept { return m_levels.load(std::memory_order_relaxed); }
    float quantizerStep() const noexcept { return m_step.load(std::memory_order_relaxed); }
    float lfoRate() const noexcept { return m_lfoRate.load(std::memory_order_relaxed); }
    bool lfoSynced() const noexcept { return m_synced.load(std::memory_order_relaxed); }
    float rectifyTarget() const noexcept { return m_rectify.target.load(std::memory_order_relaxed); }
    float quantizerBias() const noexcept { return m_bias.load(std::memory_order_relaxed); }
    const Lfo& lfo() const noexcept { return m_lfo; }

protected:
    // The table with the SampleRate default of a flavour (the values' types are shared).
    static std::vector<qkParameterInfo> parameterTable(float sampleRateDefault);
    Decimator(std::vector<qkParameterInfo> table, const Flavour& flavour, qkDSP_Parent* parent, qkStreamInfo* info);
    // Synced: LFO cycles per beat of an LfoRate value.
    virtual float syncedCyclesPerBeat(float rateValue) const noexcept;
    // The LfoRate record's type while synced or free.
    virtual const qkParameterType* rateType(bool synced) const noexcept;

private:
    struct Smoothed {
        std::atomic<float> target { 0.0f };
        float current = 0.0f;
        float step = 0.0f;
        void begin(float dezip) noexcept;
        void advance() noexcept { current += step; }
        void jump() noexcept
        {
            current = target.load(std::memory_order_relaxed);
            step = 0.0f;
        }
    };
    struct AntiAlias {
        float s1 = 0.0f, y1 = 0.0f, s2 = 0.0f, y2 = 0.0f, previousY1 = 0.0f;
        float s3 = 0.0f, y3 = 0.0f, s4 = 0.0f, y4 = 0.0f, previousY3 = 0.0f;
    };

    void apply(long index, float value) noexcept;
    void applyRate() noexcept;
    float dcOfZero() const noexcept;
    float quantize(float x, float levels, float bias, float step) const noexcept;
    // OutputFirst: the flavour's order of a frame's output and its followers.
    template <bool OutputFirst>
    void renderPlain(const float* const* in, float* const* out, long frames, bool drive) noexcept;
    template <bool OutputFirst>
    void renderAntiAliased(const float* const* in, float* const* out, long frames, bool drive) noexcept;
    void advanceRamps() noexcept;
    void tickEnvelope() noexcept;
    void takeSample(float& left, float& right, bool drive) noexcept;

    const Flavour m_flavour;
    qkParameterInfo m_rateInfo;

    // Derived on the control side.
    std::atomic<float> m_attackK { 0.0f };
    std::atomic<float> m_releaseK { 0.0f };
    std::atomic<float> m_envDepth { 0.0f };
    std::atomic<float> m_lfoDepth { 0.0f };
    std::atomic<float> m_cyclesPerBeat { 1.0f };
    std::atomic<bool> m_synced { false };
    std::atomic<int> m_shape { kSine };
    std::atomic<float> m_lfoRate { 0.0f };
    std::atomic<float> m_bias { 100.0f };
    std::atomic<float> m_levels { 1.0f };
    std::atomic<float> m_step { 0.25f };
    std::atomic<float> m_noise { 0.0f };
    std::atomic<float> m_logBase { 0.0f };
    std::atomic<bool> m_antiAlias { false };
    std::atomic<float> m_preFactor { 3.2f };
    std::atomic<float> m_postFactor { 3.2f };
    Smoothed m_mix;
    Smoothed m_drive;
    Smoothed m_clipScale;
    Smoothed m_rectify;

    // Set by reset, read by both sides.
    std::atomic<int> m_tickInterval { 32 };
    // Rendering thread only.
    int m_tickCountdown = 1;
    float m_peak = 0.0f;
    float m_envelope = 0.0f;
    Lfo m_lfo;
    float m_holdCountdown = 0.5f;
    float m_holdFactor = 1.0f;
    float m_maxHoldFactor = 100.0f;
    float m_a = 1.0f;
    float m_b = 1.0f;
    float m_dcK = 0.0f;
    std::array<float, 2> m_held {};
    std::array<float, 2> m_previousY {};
    std::array<float, 2> m_lastQuantized {};
    std::array<float, 2> m_dc {};
    std::array<AntiAlias, 2> m_filters {};
    std::array<LinBli, 2> m_rings {};
    ZqRandom m_noiseRandom;
};
