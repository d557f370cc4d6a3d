#include "soundengine/dsp/blocksilence.h"

#include <cstring>

namespace ulvoSilence
{

float dezipStep(float rate, int maxFrames) noexcept
{
    const float step = 32.0f / rate;
    if (maxFrames > 0 && static_cast<float>(maxFrames) * step > 1.0f)
        return 1.0f / static_cast<float>(maxFrames);
    return step;
}

std::int64_t tailFrames(float rate) noexcept
{
    return static_cast<std::int64_t>(0.2 * static_cast<double>(rate));
}

namespace
{

// Whether any of N samples is louder than `limitBits` (the bits of a
// magnitude compare as integers in the order of the values; NaN lies above
// every finite value, so it is never silent).
template <long N> bool anyLoud(const float* samples, std::int32_t limitBits) noexcept
{
    std::uint32_t loud = 0;
    for (long i = 0; i < N; ++i) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, samples + i, sizeof bits);
        loud |= static_cast<std::uint32_t>(static_cast<std::int32_t>(bits & 0x7fffffffu) > limitBits);
    }
    return loud != 0;
}

} // namespace

bool outputIsSilent(const float* const* channels, long frames, long offset, int numChannels, float threshold) noexcept
{
    // Fixed-length chunks, whose branch-free loops vectorise; the test
    // between them stops early.
    constexpr long kChunk = 64;
    // A threshold below 0 (or NaN) lets nothing pass as silent; -0 is 0.
    std::int32_t limitBits = -1;
    if (threshold >= 0.0f) {
        const float limit = threshold == 0.0f ? 0.0f : threshold;
        std::memcpy(&limitBits, &limit, sizeof limitBits);
    }
    for (int c = 0; c < numChannels; ++c) {
        const float* samples = channels[c] + offset;
        long i = 0;
        for (; i + kChunk <= frames; i += kChunk) {
            if (anyLoud<kChunk>(samples + i, limitBits))
                return false;
        }
        for (; i < frames; ++i) {
            if (anyLoud<1>(samples + i, limitBits))
                return false;
        }
    }
    return true;
}

bool tailContinues(std::int64_t& counter, std::int64_t length, long flags, long frames) noexcept
{
    if ((flags & kInputSilent) == 0) {
        counter = length;
        return true;
    }
    if (counter >= 1) {
        counter -= frames;
        return true;
    }
    return false;
}

} // namespace ulvoSilence
