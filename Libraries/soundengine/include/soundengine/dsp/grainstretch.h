#pragma once
// Time-stretching and transposing a sample with the sample stretcher in grain
// mode: windows of a fixed length laid one half window apart in output time,
// each starting near where the stretched time has reached in the source, at
// the offset whose waveform best continues the outgoing window (so the
// cross-fades do not shift the pitch), and read at the transposition's speed.
// Near the end the windows stay inside the data until the stretched time has
// passed it. The offline tools' and the benchmarks' owner of the stretcher;
// render allocates nothing.

#include "soundengine/dsp/samplestretcher.h"

#include <cstdint>

class GrainStretch
{
public:
    struct Settings {
        // Source frames per output frame of the stretched time, 1/8 to 8: 0.5
        // doubles the length.
        float rate = 1.0f;
        // Semitones.
        float transpose = 0.0f;
        // 1: a plain resampler at rate × transposition (no windows); 2: one
        // head per window; 4: two heads per window half a grain apart.
        int heads = 2;
        float grainSeconds = 0.04f;
    };

    // Interleaved float data (not owned; kept alive while rendering).
    void bind(const float* data, int channels, int frames, float sampleRate) noexcept;
    // False for settings it cannot play (rate or transposition out of range).
    [[nodiscard]] bool start(const Settings& settings) noexcept;
    // Up to `count` frames; fewer only at the end of the data.
    int render(float* left, float* right, int count) noexcept;

    bool finished() const noexcept { return m_stretcher.finished; }
    const SampleStretcher& stretcher() const noexcept { return m_stretcher; }

    // Frames of waveform compared, and how far from the target a window may move.
    static constexpr int kMatchFrames = 192;
    static constexpr int kSearchFrames = 320;

private:
    void placeIncoming() noexcept;
    // The frame within ±kSearchFrames of `target` whose following frames best
    // match those from `reference` (both read at `reference`'s whole frame).
    double bestMatch(double reference, double target) const noexcept;
    double lastStart() const noexcept;

    SampleStretcher m_stretcher;
    Settings m_settings;
    float m_sampleRate = 44100.0f;
    float m_pitch = 1.0f;
    float m_halfWindowFrames = 1.0f;
    std::int64_t m_written = 0;
    std::int64_t m_totalFrames = 0;
    const float* m_data = nullptr;
};
