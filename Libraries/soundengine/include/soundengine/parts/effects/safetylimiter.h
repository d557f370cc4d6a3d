#pragma once
// The safety limiter part: keeps a stereo signal within ±1. A backward pass
// over each block builds a peak envelope that rises ahead of every peak
// (attack, decaying by a per frame backwards); a forward pass lets the
// running envelope fall slowly towards 0.99 (release) and divides both
// channels by it whenever it exceeds 1. The left magnitude counts 0.001 more,
// so the left channel limits at 0.999. The release never takes the envelope
// below the current frame's peak, so no output sample exceeds 1.
//
// Blocks longer than the stream's maximum are processed in chunks of that
// maximum: the envelope buffer never grows on the audio thread.
//
// Threads. setParameter writes the coefficients as single atomic values;
// render allocates, locks and logs nothing; idle reports the largest
// envelope render saw (a single atomic value each way).

#include "soundengine/framework/zqeffect.h"

#include <atomic>
#include <vector>

class SafetyLimiter : public ZqEffect
{
public:
    enum Parameter : int {
        kAttack = 0,
        kRelease,
        kParameters, // 2
    };
    // The longest block the envelope buffer is made for; longer stream maxima
    // are processed in chunks of this length.
    static constexpr long kPreparedFrames = 8192;

    SafetyLimiter(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~SafetyLimiter() override;

    void reset(qkStreamInfo* info) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;
    void idle() override;
    void setParameter(long index, float value) override;

    // Tests: the coefficients, the running envelope, the chunk length and the
    // largest envelope seen since the last idle.
    float attackCoefficient() const noexcept { return m_attack.load(std::memory_order_relaxed); }
    float releaseCoefficient() const noexcept { return m_release.load(std::memory_order_relaxed); }
    float runningEnvelope() const noexcept { return m_running; }
    long chunkFrames() const noexcept { return m_chunk; }
    float largestEnvelope() const noexcept { return m_largest.load(std::memory_order_relaxed); }

private:
    void renderChunk(float** in, float** out, long frames, long offset) noexcept;

    std::vector<float> m_envelope;
    long m_chunk = 1;
    float m_running = 0.0f;
    std::atomic<float> m_attack { 0.0f };
    std::atomic<float> m_release { 0.0f };
    std::atomic<float> m_largest { 1.0f };
    std::atomic<bool> m_tracking { false };
};
