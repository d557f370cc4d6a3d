#pragma once
// The tuning reference part: adds a steady tone at a note of a reference
// pitch for A (400 to 480 Hz) to both outputs, fading in and out with the
// smoothing step. Its pitch follows the rate of the stream it was last reset
// to. 'Zqzz' turns the tone off.
//
// Threads. setParameter stores the increment and the amplitude target as
// relaxed atomics; render reads them. reset and render allocate, lock and log
// nothing.

#include "soundengine/framework/zqeffect.h"

#include <atomic>

class TuningReference : public ZqEffect
{
public:
    enum Parameter : int {
        kReference = 0,
        kNote,
        kLevel,
        kOn,
        kParameters, // 4
    };

    TuningReference(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~TuningReference() override;

    void setParameter(long index, float value) override;
    // 'Zqzz' turns the tone off (true); any other id is refused.
    bool setData(long id, const void* data, long size) override;
    void reset(qkStreamInfo* info) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;

    // Phase units per frame (two per cycle).
    float increment() const noexcept { return m_increment.load(std::memory_order_relaxed); }
    float amplitudeTarget() const noexcept { return m_target.load(std::memory_order_relaxed); }

private:
    void derive(long index) noexcept;

    std::atomic<float> m_increment { 0.0f };
    std::atomic<float> m_target { 0.0f };

    // Rendering thread only.
    float m_phase = 0.0f;
    float m_amplitude = 0.0f;
};
