#pragma once
// The stereo echo part: ping-pong or cross-coupled stereo, free or
// tempo-synchronised time, feedback through a high and a low cut, dry/wet
// mix. A change of any setting crossfades the taps and gains, so time
// changes do not click.
//
// Threads. setParameter comes from the control side: it writes atomic
// targets and counts the change (release); render sees the count at the
// start of a block (acquire) and crossfades. The buffer (2·⌊8R⌋ floats) is
// sized by prepare or by reset with a stream, on the owner's thread before
// the part is placed, and only grows; until it exists render passes its
// input through. midi and render allocate, lock and log nothing.

#include "soundengine/dsp/floatbuffer.h"
#include "soundengine/framework/zqeffect.h"

#include <atomic>
#include <cstdint>

class VacuumDelay : public ZqEffect
{
public:
    enum Parameter : int {
        kMode = 0,
        kSync,
        kTime,
        kFeedback,
        kLowCut,
        kHighCut,
        kMix,
        kParameters, // 7
    };
    static constexpr float kMaxDelaySeconds = 8.0f;
    static constexpr int kSyncChoices = 20;
    // Loop lengths in beats of the synchronised choices.
    static float syncBeats(int choice) noexcept;

    VacuumDelay(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~VacuumDelay() override;

    void setParameter(long index, float value) override;
    // Time is shown and read as a note value while Sync is on, else as the
    // milliseconds between echoes (this part's own descriptor).
    const qkParameterInfo* getParameterInfo(long index) override;
    using qkDSP::midi;
    // Controller 120 (all sound off) on channel 1 clears the filter states
    // and the silence counter; the echoes in the buffer stay. Answers true
    // for every message.
    long midi(const unsigned char* message) override;
    // Rendering thread: empties the buffer as well (the riser's stop).
    void clearLines() noexcept;

    void prepare(float sampleRate) override;
    void reset(qkStreamInfo* info) noexcept override;
    void resync(long flags, double tempo) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;

    // Targets as setParameter derived them, in buffer positions and gains.
    int delay1Target() const noexcept { return m_d1Target.load(std::memory_order_relaxed); }
    int delay2Target() const noexcept { return m_d2Target.load(std::memory_order_relaxed); }
    float feedbackTarget() const noexcept { return m_target[kFeedbackGain].load(std::memory_order_relaxed); }
    float wetTarget() const noexcept { return m_target[kWet].load(std::memory_order_relaxed); }
    float dryTarget() const noexcept { return m_target[kDry].load(std::memory_order_relaxed); }
    float highCutCoefficient() const noexcept { return m_highCut.load(std::memory_order_relaxed); }
    int bufferLength() const noexcept { return m_length; }

private:
    enum Gain : int { kWet = 0, kDry, kFeedbackGain, kCrossfeed, kGains };
    struct Taps {
        float a = 0.0f, b = 0.0f;
    };

    void derive(long index) noexcept;
    void requestChange() noexcept { m_changes.fetch_add(1, std::memory_order_release); }
    int usableLength(float rate) const noexcept;
    Taps read(int d1, int d2, bool pingPong) const noexcept;
    void settle() noexcept;

    qkParameterInfo m_freeTimeInfo;
    qkParameterInfo m_syncedTimeInfo;
    FloatBuffer m_buffer;
    int m_length = 2;
    int m_write = 0;

    std::atomic<int> m_d1Target { 2 };
    std::atomic<int> m_d2Target { 1 };
    std::atomic<float> m_target[kGains] {};
    std::atomic<float> m_highCut { 1.0f };
    std::atomic<float> m_lowCut { 0.0f };
    std::atomic<bool> m_pingPong { true };
    std::atomic<bool> m_sync { true };
    std::atomic<std::int32_t> m_changes { 0 };

    // Rendering thread only.
    std::int32_t m_applied = 0;
    int m_d1 = 2, m_d2 = 1, m_nextD1 = 2, m_nextD2 = 1;
    bool m_pingPongNow = true, m_nextPingPong = true;
    float m_current[kGains] {};
    float m_p = 0.0f;
    float m_step = 32.0f / 44100.0f;
    float m_writeGain = 0.0f;
    float m_highA = 0.0f, m_lowA = 0.0f, m_highB = 0.0f, m_lowB = 0.0f;
};
