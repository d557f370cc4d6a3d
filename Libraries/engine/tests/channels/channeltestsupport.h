#pragma once
// Stereo buffers and stream descriptions for the channel block tests.

#include "playback/dsp/dsp.h"

#include "soundengine/framework/qkstreaminfo.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace channeltest
{

struct Stereo {
    explicit Stereo(std::size_t frames, float value = 0.0f)
        : left(frames, value)
        , right(frames, value)
    {
    }
    float** data() noexcept
    {
        ptrs[0] = left.data();
        ptrs[1] = right.data();
        return ptrs;
    }
    std::vector<float> left;
    std::vector<float> right;
    float* ptrs[2] = { nullptr, nullptr };
};

inline qkStreamInfo streamAt(float rate, int maxFrames = 1024)
{
    qkStreamInfo info;
    info.setSampleRate(rate);
    info.setMaxFrames(maxFrames);
    return info;
}

// One block of `dsp` from `in` into `out` (in place when they are the same).
inline long run(ulvo::Dsp& dsp, Stereo& in, Stereo& out, unsigned int frames, long status = 0, long offset = 0)
{
    dsp.audio(2, in.data(), 2, out.data(), frames, status, offset);
    return status;
}

inline std::vector<float> sine(double hz, float amplitude, std::size_t frames, double rate, std::size_t from = 0)
{
    std::vector<float> s(frames);
    for (std::size_t i = 0; i < frames; ++i)
        s[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * static_cast<double>(from + i) / rate));
    return s;
}

} // namespace channeltest
