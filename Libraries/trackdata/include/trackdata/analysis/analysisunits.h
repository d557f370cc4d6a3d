#pragma once
// Conversions between milliseconds, tempi and beat lengths shared by the
// beat analysis. Single precision, as the analysis works throughout.

#include <cstdint>

namespace analysis
{

// ms * 0.001 * rate + 0.5; callers truncate, which rounds half up.
inline float millisecondsToSamples(float ms, float sampleRate)
{
    return ms * 0.001f * sampleRate + 0.5f;
}

// (60 / bpm) * rate truncated toward zero. Callers keep the low 32 bits.
// A length that no 64-bit integer holds (a tempo of 0 or NaN) gives 0.
inline std::int64_t bpmToBeatLengthInSamples(float bpm, float sampleRate)
{
    const float length = (60.0f / bpm) * sampleRate;
    return length > -9.2e18f && length < 9.2e18f ? static_cast<std::int64_t>(length) : 0;
}

// The low 32 bits of the beat length, as every caller uses it.
inline std::uint32_t beatLength32(float bpm, float sampleRate)
{
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(bpmToBeatLengthInSamples(bpm, sampleRate)));
}

inline float beatLengthToBpm(float seconds)
{
    return 60.0f / seconds;
}

} // namespace analysis
