#include "engine/dsp/dsp.h"

#include "soundengine/framework/qkstreaminfo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace ulvo
{

Dsp::~Dsp() = default;

bool Dsp::reset(qkStreamInfo* info)
{
    if (info) {
        m_sampleRate = info->getSampleRate();
        m_inverseSampleRate = 1.0f / m_sampleRate;
        m_dezipStep = dezipStepFor(*info);
        m_fadeLength = static_cast<int>(0.2 * static_cast<double>(m_sampleRate));
        m_streamInfo = info;
    }
    m_tailCounter = 0;
    return true;
}

float Dsp::dezipStepFor(const qkStreamInfo& info) noexcept
{
    const float step = 32.0f / info.getSampleRate();
    const int maxFrames = info.getMaxFrames();
    if (maxFrames > 0 && static_cast<float>(maxFrames) * step > 1.0f)
        return 1.0f / static_cast<float>(maxFrames);
    return step;
}

void Dsp::setActive(bool active)
{
    if (!active && isActive())
        onDeActivation();
    m_active.store(active, std::memory_order_release);
}

namespace
{

// Whether any of `n` samples is louder than `silentBits` (the bits of a
// magnitude compare as integers in the order of the values; NaN lies above
// every finite value, so it is never silent).
template <long N> bool anyLoud(const float* samples, std::uint32_t silentBits) noexcept
{
    std::uint32_t loud = 0;
    for (long i = 0; i < N; ++i) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, samples + i, sizeof bits);
        loud |= static_cast<std::uint32_t>(
            static_cast<std::int32_t>(bits & 0x7fffffffu) > static_cast<std::int32_t>(silentBits));
    }
    return loud != 0;
}

} // namespace

bool Dsp::outputIsSilent(float** channels, long frames, long offset, int numChannels) noexcept
{
    // Fixed-length chunks, whose branch-free loops vectorise; the test
    // between them stops early.
    constexpr long kChunk = 64;
    std::uint32_t silentBits = 0;
    std::memcpy(&silentBits, &SILENT, sizeof silentBits);
    for (int c = 0; c < numChannels; ++c) {
        const float* samples = channels[c] + offset;
        long i = 0;
        for (; i + kChunk <= frames; i += kChunk) {
            if (anyLoud<kChunk>(samples + i, silentBits))
                return false;
        }
        for (; i < frames; ++i) {
            if (anyLoud<1>(samples + i, silentBits))
                return false;
        }
    }
    return true;
}

} // namespace ulvo
