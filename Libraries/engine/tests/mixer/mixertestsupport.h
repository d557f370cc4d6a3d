#pragma once
// Blocks and signals the mixer tests render with.

#include "playback/dsp/dsp.h"

#include "soundengine/framework/qkstreaminfo.h"

#include <atomic>
#include <cmath>
#include <vector>

namespace mixertest
{

// A stereo test signal of one frame count.
struct Stereo {
    std::vector<float> left;
    std::vector<float> right;
    explicit Stereo(size_t frames = 0, float value = 0.0f)
        : left(frames, value)
        , right(frames, value)
    {
    }
    float* ptrs[2] = { nullptr, nullptr };
    float** data()
    {
        ptrs[0] = left.data();
        ptrs[1] = right.data();
        return ptrs;
    }
};

inline std::vector<float> sine(double hz, float amplitude, size_t frames, double rate, size_t start = 0)
{
    std::vector<float> out(frames);
    for (size_t i = 0; i < frames; ++i)
        out[i] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(start + i) / rate));
    return out;
}

// Counts its calls and resets, remembers its last input, and writes a fixed value (or adds one).
class ProbeDsp : public ulvo::Dsp
{
public:
    explicit ProbeDsp(float value = 1.0f, bool add = false)
        : m_value(value)
        , m_add(add)
    {
    }
    void audio(
        unsigned int, float** in, unsigned int numOut, float** out, unsigned int frames, long&, long) noexcept override
    {
        calls.fetch_add(1);
        lastIn0 = in ? in[0] : nullptr;
        lastIn1 = in ? in[1] : nullptr;
        lastOut = out;
        if (!out || numOut < 2)
            return;
        for (int c = 0; c < 2; ++c)
            for (unsigned int i = 0; i < frames; ++i)
                out[c][i] = m_add ? in[c][i] + m_value : m_value;
    }
    void idle() override { idles.fetch_add(1); }
    void resync(long, double) override { resyncs.fetch_add(1); }
    bool reset(qkStreamInfo* info) override
    {
        resets.fetch_add(1);
        return ulvo::Dsp::reset(info);
    }

    std::atomic<int> calls { 0 };
    std::atomic<int> resets { 0 };
    std::atomic<int> idles { 0 };
    std::atomic<int> resyncs { 0 };
    float* lastIn0 = nullptr;
    float* lastIn1 = nullptr;
    float** lastOut = nullptr;

private:
    const float m_value;
    const bool m_add;
};

inline qkStreamInfo streamAt(float rate, int maxFrames = 1024)
{
    qkStreamInfo info;
    info.setSampleRate(rate);
    info.setMaxFrames(maxFrames);
    return info;
}

} // namespace mixertest
