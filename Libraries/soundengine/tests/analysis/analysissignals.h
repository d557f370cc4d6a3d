#pragma once
// Generated material of the sample analyses' tests: click tracks, sines and chords.

#include <cmath>
#include <cstdint>
#include <vector>

namespace analysistest
{

// Clicks (a 5 ms decaying 2 kHz burst with a low thump) on every beat;
// every fourth beat louder. Each click's first frame in `onsets`.
inline std::vector<float> clickTrack(double bpm, double rate, double seconds, std::vector<int>* onsets = nullptr)
{
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<float> x(frames, 0.0f);
    const double beat = 60.0 / bpm * rate;
    for (int n = 0;; ++n) {
        const auto at = static_cast<std::size_t>(std::llround(n * beat));
        if (at >= frames)
            break;
        if (onsets)
            onsets->push_back(static_cast<int>(at));
        const float level = n % 4 == 0 ? 0.9f : 0.6f;
        const auto length = static_cast<std::size_t>(0.03 * rate);
        for (std::size_t i = 0; i < length && at + i < frames; ++i) {
            const double t = static_cast<double>(i) / rate;
            const double decay = std::exp(-t / 0.005);
            x[at + i] = level
                * static_cast<float>(
                    decay * (0.6 * std::sin(2.0 * M_PI * 2000.0 * t) + 0.4 * std::sin(2.0 * M_PI * 90.0 * t)));
        }
    }
    return x;
}

inline std::vector<float> sine(double hz, double rate, double seconds, float amplitude = 0.5f)
{
    std::vector<float> x(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate));
    return x;
}

// Equal-tempered notes (MIDI numbers) summed.
inline std::vector<float> chord(const std::vector<int>& notes, double rate, std::size_t frames)
{
    std::vector<float> x(frames, 0.0f);
    for (const int note : notes) {
        const double hz = 440.0 * std::pow(2.0, (note - 69) / 12.0);
        for (std::size_t i = 0; i < frames; ++i)
            x[i] += 0.2f * static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate));
    }
    return x;
}

} // namespace analysistest
