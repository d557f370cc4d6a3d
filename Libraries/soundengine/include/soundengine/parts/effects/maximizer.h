#pragma once
// The stereo look-ahead peak limiter part: the input raised by the threshold
// gain (its sides optionally made mono below LF Mono) goes into two delay
// lines and is read back a look-ahead later, with a gain that holds the
// output at the ceiling. Latency 0 takes the minimal-latency path (8 samples,
// a backward envelope over the block); otherwise the gain ramps in over 8
// steps of an S-shaped window and releases at zero crossings. A new
// look-ahead crossfades in over 1000 samples. 'metr' reads the input peak,
// 'met2' the lowest gain on a 40 dB scale.
//
// Threads. prepare sizes the lines and the envelope scratch on the control
// side; setParameter writes atomics; render renders a block larger than its
// lines allow in pieces and allocates, locks and logs nothing.

#include "soundengine/dsp/floatbuffer.h"
#include "soundengine/framework/zqeffect.h"

#include <atomic>
#include <cstdint>

class Maximizer : public ZqEffect
{
public:
    enum Parameter : int {
        kThreshold = 0,
        kCeiling,
        kLookAhead,
        kRelease,
        kKnee,
        kLowMono,
        kParameters, // 6
    };
    static constexpr long kMeterId = 0x6D657472; // 'metr'
    static constexpr long kGainMeterId = 0x6D657432; // 'met2'
    static constexpr int kFadeSamples = 1000;
    static constexpr int kSteps = 8;
    // The most frames one piece of a block renders (lines and scratch are sized for it).
    static constexpr int kMaxPiece = 4096;

    Maximizer(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~Maximizer() override;

    void prepare(float sampleRate) override;
    void setParameter(long index, float value) override;
    const char* getData(long id, long& size) override;
    void reset(qkStreamInfo* info) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;

    // The look-ahead in samples and whether the minimal-latency path runs.
    int lookAheadSamples() const noexcept { return kSteps * stepLength(); }
    bool minimalLatency() const noexcept { return m_minimal.load(std::memory_order_relaxed); }
    float inputGain() const noexcept { return m_inputGain.load(std::memory_order_relaxed); }
    float ceiling() const noexcept { return m_ceiling.load(std::memory_order_relaxed); }
    // Rendering side, between blocks: the line length and the frames one piece may have.
    int lineLength() const noexcept { return m_length; }
    int pieceFrames() const noexcept { return m_piece; }

private:
    int stepLength() const noexcept { return m_stepLength.load(std::memory_order_relaxed); }
    void derive(long index) noexcept;
    void renderPiece(const float* const* in, float* const* out, int frames) noexcept;
    // The line position `back` samples before `position` in time.
    int later(int position, int back) const noexcept;

    std::atomic<float> m_inputGain { 1.0f };
    std::atomic<float> m_ceiling { 1.0f };
    std::atomic<bool> m_minimal { true };
    std::atomic<int> m_stepLength { 1 };
    std::atomic<float> m_release { 0.0f };
    std::atomic<float> m_soft { 0.0f };
    std::atomic<float> m_monoCoeff { 0.0f };
    std::atomic<float> m_inputPeak { 0.0f };
    std::atomic<float> m_gainMinimum { 1.0f };
    float m_meterValue = 0.0f;
    float m_gainMeterValue = 1.0f;

    // Rendering thread only (sized by prepare).
    FloatBuffer m_lines[2];
    FloatBuffer m_envelope;
    int m_length = 0;
    int m_piece = 0;
    int m_write = 0;
    int m_oldTap = 0;
    int m_newTap = 0;
    int m_fade = 0;
    float m_gainSmoothed = 1.0f;
    float m_ceilingSmoothed = 1.0f;
    float m_releaseNow = 0.0f;
    float m_s1 = 0.0f, m_s2 = 0.0f;
    int m_stepCounter = 0;
    float m_stepPeak = 0.0f;
    float m_previousSum = 0.0f;
    float m_slots[kSteps] {};
    float m_ramp = 1.0f;
    float m_rampStep = 0.0f;
    float m_gain = 1.0f;
    float m_peakDecay = 0.0f;
};
