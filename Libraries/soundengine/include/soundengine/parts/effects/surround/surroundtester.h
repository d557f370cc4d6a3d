#pragma once
// The surround tester: adds a test tone to one channel at a time for checking
// speaker wiring. Each second the tone moves to the next of the eight channel
// buffers, channel k at (k + 1) x 250 Hz, then one second of nothing, and the
// cycle of nine seconds repeats. The tone is a smooth wave peaking near
// -18 dBFS added to what the buffer already carries; channels change at block
// boundaries. The flags always name eight channels.
//
// Threads. No parameters; render and reset allocate, lock and log nothing.

#include "soundengine/framework/zqeffect.h"

class SurroundTester : public ZqEffect
{
public:
    // Channel buffers the tone visits (the patch's channel contract).
    static constexpr int kToneChannels = 8;
    // Steps of one cycle: one per channel and one of silence.
    static constexpr int kSteps = kToneChannels + 1;
    // The wave (phase - phase^3) x kToneScale peaks at about 0.1255.
    static constexpr float kToneScale = 0.326f;

    SurroundTester(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~SurroundTester() override;

    void reset(qkStreamInfo* info) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;

    // Rendering side (and tests): the step of the last block (0..8) and the
    // frames counted into the current second.
    int step() const noexcept { return m_step; }
    int counter() const noexcept { return m_counter; }

private:
    int m_counter = 0;
    int m_period = 44100;
    int m_step = 0;
    float m_phase = 0.0f;
    float m_increment = 0.0f;
};
