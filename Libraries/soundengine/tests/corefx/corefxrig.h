#pragma once
// A stereo effect part reset to a stream of one rate, rendered in blocks,
// and the small measurements the effect tests share.

#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqeffect.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace corefx
{

constexpr long kBlock = 512;
constexpr double kPi = 3.14159265358979323846;

template <typename Part> struct Rig {
    explicit Rig(float rate = 44100.0f, double bpm = 120.0)
    {
        stream.setSampleRate(rate);
        stream.setMaxFrames(kBlock);
        (void)stream.setTempo(bpm);
        part.prepare(rate);
        part.reset(&stream);
    }
    void set(long index, float value) { part.setParameter(index, value); }
    // Renders the channels in place in blocks of kBlock; returns the flags of the last block.
    long render(std::vector<float>& left, std::vector<float>& right, long inFlags = 0)
    {
        long flags = 0;
        for (std::size_t at = 0; at < left.size(); at += kBlock) {
            const long n = static_cast<long>(std::min<std::size_t>(kBlock, left.size() - at));
            float* io[2] = { left.data() + at, right.data() + at };
            flags = inFlags;
            part.render(io, io, n, flags, 0);
        }
        return flags;
    }
    // Renders `left` and `right` in place, flagged silent input, until the part
    // reports silent output (1000 blocks at most); how many blocks that took.
    long blocksUntilOutputSilent(std::vector<float>& left, std::vector<float>& right)
    {
        long blocks = 0;
        long flags = 0;
        do {
            flags = render(left, right, ZqEffect::kInputSilent);
            ++blocks;
        } while (!(flags & ZqEffect::kOutputSilent) && blocks < 1000);
        return blocks;
    }
    std::string text(long index)
    {
        char buffer[kParameterTextSize] = {};
        part.getParameterInfo(index)->type->value2string(buffer, part.getParameter(index));
        return buffer;
    }
    std::vector<float> data(long id)
    {
        long size = 0;
        const char* bytes = part.getData(id, size);
        std::vector<float> values(static_cast<std::size_t>(std::max(0L, size)) / sizeof(float));
        if (bytes && !values.empty())
            std::copy_n(reinterpret_cast<const float*>(bytes), values.size(), values.data());
        return values;
    }

    qkStreamInfo stream;
    Part part;
};

// The largest difference of either channel from `x`, from sample `from` on.
inline double largestDifference(
    const std::vector<float>& left, const std::vector<float>& right, const std::vector<float>& x, std::size_t from)
{
    double error = 0.0;
    for (std::size_t i = from; i < left.size(); ++i)
        error = std::max(
            { error, static_cast<double>(std::fabs(left[i] - x[i])), static_cast<double>(std::fabs(right[i] - x[i])) });
    return error;
}

inline std::vector<float> sine(std::size_t frames, double hz, double amplitude, double rate)
{
    std::vector<float> s(frames);
    for (std::size_t i = 0; i < frames; ++i)
        s[i] = static_cast<float>(amplitude * std::sin(2.0 * kPi * hz * static_cast<double>(i) / rate));
    return s;
}

// The amplitude of the `hz` component of samples [from, to) (Goertzel).
inline double goertzel(const std::vector<float>& x, std::size_t from, std::size_t to, double hz, double rate)
{
    const double w = 2.0 * kPi * hz / rate;
    const double c = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (std::size_t i = from; i < to; ++i) {
        const double s0 = x[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double re = s1 - s2 * std::cos(w);
    const double im = s2 * std::sin(w);
    return 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(to - from);
}

inline double peak(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double p = 0.0;
    for (std::size_t i = from; i < to; ++i)
        p = std::max(p, static_cast<double>(std::fabs(x[i])));
    return p;
}

inline double dB(double x)
{
    return 20.0 * std::log10(std::max(x, 1e-30));
}

} // namespace corefx
