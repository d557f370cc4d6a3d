#pragma once
// The flanger's sound path, one stereo frame at a time: each channel's last
// emphasised tap fed back through a soft saturation (clipped at ±2 first), a
// one-pole low cut inside the loop, one interleaved line (left and right at
// even and odd floats, four guard floats repeating the first two frames),
// two linear reads half a sample apart per channel and a 1.32 treble
// emphasis. The Flanger part and the deck flanger both run on it; each keeps
// its own gains, LFO and parameters.
//
// Threads. allocate runs on the control side; clear and frame on the
// rendering thread, allocating nothing.

#include "soundengine/dsp/floatbuffer.h"

class FlangerLine
{
public:
    static constexpr int kGuard = 4;

    // The line's floats for `rate`: 40 ms a channel, two floats a frame.
    static int floatsFor(float rate) noexcept;
    // The sweep's shape at phase p (-1..1) for wave w (0..2): a triangle at
    // 0, the parabola p² at 1, the flat-ended 2p² - p⁴ at 2.
    static float shape(float p, float w) noexcept
    {
        const float a = p < 0.0f ? -p : p;
        const float p2 = p * p;
        return w < 1.0f ? a + w * (p2 - a) : p2 + (w - 1.0f) * (p2 - p2 * p2);
    }

    // Control side: room for `floats` (even) plus the guard floats.
    void allocate(int floats);
    int capacity() const noexcept;
    // Uses the first `floats` (even, at most the capacity) and clears them
    // with the guards, the write position and the channels' states.
    void clear(int floats) noexcept;
    int length() const noexcept { return m_length; }

    // One frame: `x` the inputs, `feedback` the loop's amount, `lowCut` the
    // one-pole coefficient of the loop's low cut, `delay` each channel's tap
    // delay in samples (bounded to the line here); `y` the emphasised taps.
    void frame(const float x[2], float feedback, float lowCut, const float delay[2], float y[2]) noexcept;
    // The channels' last emphasised taps.
    float last(int channel) const noexcept { return m_last[channel]; }

private:
    FloatBuffer m_buffer;
    int m_length = 0;
    int m_write = 2;
    float m_last[2] {};
    float m_lowPass[2] {};
};
