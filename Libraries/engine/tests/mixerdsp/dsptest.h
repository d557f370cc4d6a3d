#pragma once
// Signals and measurements for the mixer block tests: generated stereo
// signals, offline rendering in blocks of a chosen size, and the level of
// one frequency (Goertzel) of an output against its input.

#include <cmath>
#include <cstddef>
#include <functional>
#include <random>
#include <vector>

namespace dsptest
{

struct Stereo {
    std::vector<float> left;
    std::vector<float> right;

    explicit Stereo(std::size_t frames = 0)
        : left(frames, 0.0f)
        , right(frames, 0.0f)
    {
    }
    std::size_t frames() const { return left.size(); }
    bool operator==(const Stereo& other) const { return left == other.left && right == other.right; }
};

inline Stereo sine(double hz, double amplitude, std::size_t frames, double rate)
{
    Stereo s(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const auto v = static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate));
        s.left[i] = v;
        s.right[i] = v;
    }
    return s;
}

inline Stereo noise(std::size_t frames, unsigned seed, float amplitude = 0.5f)
{
    Stereo s(frames);
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> d(-amplitude, amplitude);
    for (std::size_t i = 0; i < frames; ++i) {
        s.left[i] = d(generator);
        s.right[i] = d(generator);
    }
    return s;
}

inline Stereo impulse(std::size_t frames, std::size_t at = 0, float amplitude = 1.0f)
{
    Stereo s(frames);
    s.left[at] = amplitude;
    s.right[at] = amplitude;
    return s;
}

// Renders `in` through process(in, out, n) in blocks of `block` frames.
using Process = std::function<void(float**, float**, std::size_t)>;
inline Stereo render(const Stereo& in, std::size_t block, const Process& process)
{
    Stereo out(in.frames());
    for (std::size_t at = 0; at < in.frames(); at += block) {
        const std::size_t n = std::min(block, in.frames() - at);
        float* i[2] = { const_cast<float*>(in.left.data() + at), const_cast<float*>(in.right.data() + at) };
        float* o[2] = { out.left.data() + at, out.right.data() + at };
        process(i, o, n);
    }
    return out;
}

// The amplitude of frequency hz in x[from, from + count).
inline double goertzel(const std::vector<float>& x, std::size_t from, std::size_t count, double hz, double rate)
{
    const double w = 2.0 * M_PI * hz / rate;
    const double coefficient = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (std::size_t i = from; i < from + count; ++i) {
        const double s = static_cast<double>(x[i]) + coefficient * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return 2.0 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(count);
}

// The gain in dB at hz of out against in over the last `count` frames.
inline double gainDb(const Stereo& in, const Stereo& out, double hz, double rate, std::size_t count)
{
    const std::size_t from = in.frames() - count;
    return 20.0 * std::log10(goertzel(out.left, from, count, hz, rate) / goertzel(in.left, from, count, hz, rate));
}

// A measurement window of whole periods of hz, about a quarter second.
inline std::size_t window(double hz, double rate)
{
    const double period = rate / hz;
    const double periods = std::ceil(0.25 * rate / period);
    return static_cast<std::size_t>(std::lround(periods * period));
}

inline bool allFinite(const Stereo& s)
{
    for (std::size_t i = 0; i < s.frames(); ++i)
        if (!std::isfinite(s.left[i]) || !std::isfinite(s.right[i]))
            return false;
    return true;
}

// The first frame whose left sample is not 0, or -1.
inline long firstNonZero(const Stereo& s)
{
    for (std::size_t i = 0; i < s.frames(); ++i)
        if (s.left[i] != 0.0f || s.right[i] != 0.0f)
            return static_cast<long>(i);
    return -1;
}

} // namespace dsptest
