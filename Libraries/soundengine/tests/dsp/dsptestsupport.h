#pragma once
// Helpers of the DSP library's tests: generated sines, levels and a run on a
// thread marked real-time.

#include "ulvo/realtimescope.h"

#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace dsptest
{

inline std::vector<float> sine(double hz, double rate, std::size_t frames, float amplitude = 0.5f)
{
    std::vector<float> x(frames);
    for (std::size_t i = 0; i < frames; ++i)
        x[i] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate));
    return x;
}

inline double rms(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

// The gain in dB of `filter` (in place over one array) for a sine of `hz`,
// measured over the second half of one second, once the filter has settled.
inline double measuredGainDb(const std::function<void(std::vector<float>&)>& filter, double hz, double rate)
{
    const auto frames = static_cast<std::size_t>(rate);
    const std::vector<float> in = sine(hz, rate, frames);
    std::vector<float> out = in;
    filter(out);
    return 20.0 * std::log10(rms(out, frames / 2, frames) / rms(in, frames / 2, frames));
}

// Runs `work` on a thread of its own under a real-time scope; its counts.
inline ulvo::RealtimeScope::Counts realtimeCounts(const std::function<void()>& work)
{
    ulvo::RealtimeScope::Counts counts;
    std::thread audio([&] {
        ulvo::RealtimeScope scope;
        work();
        counts = scope.counts();
    });
    audio.join();
    return counts;
}

// Rising zero crossings per second over [from, to).
inline double frequencyOf(const std::vector<float>& x, std::size_t from, std::size_t to, double rate)
{
    int crossings = 0;
    std::size_t first = 0, last = 0;
    for (std::size_t i = from + 1; i < to; ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            if (crossings == 0)
                first = i;
            last = i;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0.0;
    return static_cast<double>(crossings - 1) * rate / static_cast<double>(last - first);
}

} // namespace dsptest
