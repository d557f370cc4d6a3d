#include "soundengine/parts/effects/surround/surroundtester.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

constexpr long kEightChannels = 0xF00000;

} // namespace

SurroundTester::SurroundTester(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(std::vector<qkParameterInfo> {}, parent, info)
{
}

SurroundTester::~SurroundTester() = default;

void SurroundTester::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    m_counter = 0;
    m_step = 0;
    m_phase = 0.0f;
    m_increment = 0.0f;
    // One second in whole frames (at least one, so the steps always move).
    m_period = std::max(1, static_cast<int>(sampleRate()));
}

void SurroundTester::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    flags = (flags & ~kOutputSilent) | kEightChannels;
    if (frames <= 0 || !in || !out || offset < 0)
        return;
    // A block never counts for more than one period, so the counter stays
    // below two periods whatever the block sizes (one step per block).
    m_counter += static_cast<int>(std::min<long>(frames, m_period));
    if (m_counter > m_period) {
        m_counter -= m_period;
        m_step = m_step >= kSteps - 1 ? 0 : m_step + 1;
    }
    const float rate = sampleRate();
    if (m_step >= kToneChannels) {
        m_phase = 0.0f;
        m_increment = 0.0f;
    } else {
        m_increment = (static_cast<float>(m_step) * 500.0f + 500.0f) / rate;
    }
    for (int c = 0; c < kToneChannels; ++c)
        if (in[c] != out[c])
            std::copy(in[c] + offset, in[c] + offset + frames, out[c] + offset);
    if (m_increment == 0.0f)
        return;
    float* dst = out[m_step % kToneChannels] + offset;
    float phase = m_phase;
    const float increment = m_increment;
    for (long i = 0; i < frames; ++i) {
        phase += increment;
        if (phase > 1.0f)
            phase -= 2.0f;
        dst[i] += (phase - phase * phase * phase) * kToneScale;
    }
    m_phase = phase;
}
