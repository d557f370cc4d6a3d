#pragma once
// Base of the effect parts and of the deck-effect algorithms: a qkDSP that
// renders a stereo block from inputs to outputs under the silence flags, with
// the rate, dezip step and 0.2 s tail taken from the stream it was reset to.
//
// Threads. reset, resetState, resetDezip, resync and render run on the
// rendering thread (reset also on the control side before the block is
// placed); setParameter, setData and getData on the control side. The rate
// and the beat figures are read by both sides and kept atomic.

#include "soundengine/dsp/blocksilence.h"
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqsurround.h"
#include "soundengine/framework/qkdsp.h"

#include <atomic>
#include <cstdint>

class qkDSP_Parent;

// The ratio of two delay times, 50:100 through 100:100 to 100:50.
class qkParameterTypeDelayRatio : public qkParameterTypeFloat
{
public:
    qkParameterTypeDelayRatio();
    void value2string(char* buffer, float value) const override;
    // "x:y" (either side 100 when left out); text without a number keeps `current`.
    float string2value(const char* text, float current) const override;
};

class ZqEffect : public qkDSP, public ZqSurround
{
public:
    // Below this a smoothing step snaps and a sample counts as silent.
    static constexpr float SILENT = ulvoSilence::kSilent;
    // Added to recursive states against denormals.
    static constexpr float DENORM = 1e-8f;
    // ln 2 / 12: the natural logarithm of one semitone's ratio.
    static constexpr float LNSEMI = 0.057762265f;

    // Bits of the render flags word.
    static constexpr long kInputSilent = ulvoSilence::kInputSilent;
    static constexpr long kOutputSilent = ulvoSilence::kOutputSilent;

    // `info` may be null; without a parent (the deck effects) nothing is asked of one.
    ZqEffect(std::vector<qkParameterInfo> parameters, qkDSP_Parent* parent, qkStreamInfo* info);
    ~ZqEffect() override;

    // Control side, before a reset to a stream of `sampleRate`: sizes what
    // that rate needs (delay lines, rings), so that reset and render never
    // allocate. Never called on the rendering thread.
    virtual void prepare(float sampleRate) { (void)sampleRate; }

    using qkDSP::render;
    // Rendering thread: frames offset .. offset + frames - 1 of two channels
    // from `in` to `out`. Allocates, locks and logs nothing.
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override = 0;
    // Takes rate, dezip step and tail length from `info` (kept, not owned)
    // and clears the tail counter; a null info only clears the counter.
    void reset(qkStreamInfo* info) noexcept override;
    void resync(long flags, double tempo) noexcept override;
    void resetState() noexcept override { }
    void resetDezip() noexcept override { }

    // Rendering thread, on a tempo change: caches the stream's beat figures
    // for the control side (reset caches them too).
    void takeTempo() noexcept;
    // Either side: the beat figures of the stream as last reset or takeTempo()
    // saw them (0 before any stream).
    double streamBeatsPerFrame() const noexcept { return m_beatsPerFrame.load(std::memory_order_relaxed); }
    double streamFramesPerBeat() const noexcept { return m_framesPerBeat.load(std::memory_order_relaxed); }

    qkStreamInfo* streamInfo() const noexcept { return m_info; }
    qkDSP_Parent* parent() const noexcept { return m_parent; }
    float sampleRate() const noexcept { return m_sampleRate.load(std::memory_order_relaxed); }
    float samplePeriod() const noexcept { return m_samplePeriod.load(std::memory_order_relaxed); }
    float dezipStep() const noexcept { return m_dezip.load(std::memory_order_relaxed); }
    std::int64_t tailLength() const noexcept { return m_tailLength; }

    // One-pole coefficient of a frequency given as a fraction of the rate.
    static float onePoleCoeff(float f) noexcept;
    // Whether no sample of the channels exceeds `threshold` in magnitude
    // (NaN is never silent).
    static bool outputIsSilent(float** out, long frames, long offset, int channels, float threshold) noexcept;

    // The parameter types the effects share.
    static const qkParameterType& P_OffOn();
    static const qkParameterType& P_Percent();
    static const qkParameterType& P_Bipolar();
    // Decibels up to 0, "-Inf" below -100.
    static const qkParameterTypedB& P_dB_0();
    // 0.01 .. 10 Hz.
    static const qkParameterTypeLfoRate& P_LfoRate();
    // 20 .. 1000 Hz, exponential.
    static const qkParameterTypeExp& P_LowCut();
    // 1000 .. 20000 Hz, exponential.
    static const qkParameterTypeExp& P_HighCut();
    // -180 .. 180 degrees.
    static const qkParameterTypeFloat& P_Degrees();
    static const qkParameterTypeDelayRatio& P_DelayRatio();
    // "Out|In".
    static const qkParameterTypeString& P_OutIn();
    // 0 .. 200 %.
    static const qkParameterTypeFloat& P_Percent200();
    // Decibels up to 12, "-Inf" below -100.
    static const qkParameterTypedB& P_dB_12();
    // Cut/boost of ±20 dB.
    static const qkParameterTypeCutBoost& P_dB_Trim();
    // Balance of ±100, "LCR".
    static const qkParameterTypePan& P_Pan();

protected:
    // Tail bookkeeping of render: false when the silent path is to run
    // (input silent for longer than the tail).
    bool tailContinues(long flags, long frames) noexcept;
    // A tail hold of the part's own (after reset, which sets the base's 0.2 s).
    void setTailLength(std::int64_t frames) noexcept { m_tailLength = frames; }

    std::int64_t m_tailCounter = 0;

private:
    void takeStream(const qkStreamInfo& info) noexcept;

    qkDSP_Parent* const m_parent;
    qkStreamInfo* m_info = nullptr;
    std::atomic<float> m_sampleRate { 44100.0f };
    std::atomic<float> m_samplePeriod { 1.0f / 44100.0f };
    std::atomic<float> m_dezip { 32.0f / 44100.0f };
    std::int64_t m_tailLength = 8820;
    std::atomic<double> m_beatsPerFrame { 0.0 };
    std::atomic<double> m_framesPerBeat { 0.0 };
};
