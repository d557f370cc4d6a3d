#pragma once
// The drop: the tail of a rise. It passes its stereo input through until a
// note-on triggers it, then records what comes in and plays it back slower,
// darker and quieter, like a tape being stopped, until the gain has decayed
// below 1e-6 (or the 20 s record is full); then it is silent until a
// note-off returns it to passing through. Data id 4 answers whether the
// tail has ended.
//
// Threads. midi and render run on the audio thread and allocate, lock and
// log nothing; the record is sized in reset. Parameters may be set from the
// control side: each is an atomic factor the next sample reads.

#include "soundengine/dsp/floatbuffer.h"
#include "soundengine/framework/zqeffect.h"

#include <atomic>

class Drop : public ZqEffect
{
public:
    enum Parameter : int { kVolumeDropSpeed = 0, kFilterDropSpeed, kPitchDropSpeed, kParameters };
    enum State : int { kThrough = 0, kPlaying = 1, kFinished = 2 };
    static constexpr long kDataFinished = 4;
    static constexpr float kRecordSeconds = 20.0f;

    Drop(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~Drop() override;

    const char* getData(long id, long& size) override;
    void reset(qkStreamInfo* info) noexcept override;
    using ZqEffect::render;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;
    using qkDSP::midi;
    long midi(const unsigned char* message) override;
    bool midi(const qkMidiMessage& message) override;
    void setParameter(long index, float value) override;

    // The per-sample factors at the current rate.
    static float volumeDecayFor(float value, float sampleRate) noexcept;
    static float filterDecayFor(float value, float sampleRate) noexcept;
    static float pitchDecayFor(float value, float sampleRate) noexcept;

    int state() const noexcept { return m_state.load(std::memory_order_relaxed); }
    float volumeDecay() const noexcept { return m_volumeDecay.load(std::memory_order_relaxed); }
    float gain() const noexcept { return m_gain; }
    float speed() const noexcept { return m_speed; }

private:
    void apply(long index) noexcept;

    float m_rate = 44100.0f;
    std::atomic<float> m_volumeDecay { 1.0f };
    std::atomic<float> m_filterDecay { 1.0f };
    std::atomic<float> m_pitchDecay { 1.0f };
    float m_gain = 1.0f;
    float m_speed = 1.0f;
    float m_filterCoefficient = 1.0f;
    FloatBuffer m_recordLeft;
    FloatBuffer m_recordRight;
    int m_recordLength = 0;
    int m_writeIndex = 0;
    double m_readPosition = 0.0;
    float m_smoothLeft = 0.0f;
    float m_smoothRight = 0.0f;
    char m_finished = 0;
    int m_lastState = kThrough;
    std::atomic<int> m_state { kThrough };
    float m_lastInLeft = 0.0f;
    float m_lastInRight = 0.0f;
};
