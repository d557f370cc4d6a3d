#include "soundengine/parts/effects/surround/channelrouter.h"

#include "soundengine/parts/effects/surround/surroundring.h"

#include <vector>

namespace
{

const qkParameterTypeString& sources()
{
    static const qkParameterTypeString type { "Off|Left|Right|Ls|Rs|Center|LFE", -1 };
    return type;
}

std::vector<qkParameterInfo> routerTable()
{
    constexpr auto entry = &qkParameterInfo::withDisplay;
    const qkParameterType* t = &sources();
    std::vector<qkParameterInfo> table {
        entry("OutL", "Left", 0.166667f, t),
        entry("OutR", "Right", 0.333333f, t),
        entry("OutLs", "Left Surround", 0.5f, t),
        entry("OutRs", "Right Surround", 0.666667f, t),
        entry("OutC", "Center", 0.833333f, t),
        entry("OutLFE", "LFE", 1.0f, t),
    };
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i].index = static_cast<std::int32_t>(i);
    return table;
}

constexpr long kRearBit = 0x100000;
constexpr long kCentreBit = 0x200000;
constexpr long kLfeBit = 0x400000;
constexpr long kLayoutBits = 0xF00000;

} // namespace

ChannelRouter::ChannelRouter(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(routerTable(), parent, info)
{
    for (long i = 0; i < kParameters; ++i)
        setParameter(i, getParameter(i));
}

ChannelRouter::~ChannelRouter() = default;

void ChannelRouter::setParameter(long index, float value)
{
    if (index < 0 || index >= kParameters)
        return;
    qkDSP::setParameter(index, value);
    const int c = sources().value2int(getParameter(index));
    m_choice[index].store(c < 0 ? 0 : (c > 6 ? 6 : c), std::memory_order_relaxed);
}

void ChannelRouter::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
}

void ChannelRouter::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    if (frames <= 0 || !in || !out)
        return;
    if (flags & kInputSilent) {
        flags |= kOutputSilent;
        return;
    }
    flags &= ~kOutputSilent;
    using namespace surround;
    int choice[kChannels];
    for (int c = 0; c < kChannels; ++c)
        choice[c] = m_choice[c].load(std::memory_order_relaxed);
    // The outputs in parameter order: L, R, Ls, Rs, C, LFE are buffers 0..5.
    for (long i = offset; i < offset + frames; ++i) {
        float source[kChannels + 1];
        source[0] = 0.0f;
        for (int c = 0; c < kChannels; ++c)
            source[c + 1] = in[c][i];
        for (int c = 0; c < kChannels; ++c)
            out[c][i] = source[choice[c]];
    }
    // Which inputs carry signal: L and R always, the rest as the bits say.
    const bool present[kChannels + 1] = { false, true, true, (flags & kRearBit) != 0, (flags & kRearBit) != 0,
        (flags & kCentreBit) != 0, (flags & kLfeBit) != 0 };
    flags &= ~kLayoutBits;
    if (present[choice[kLeftSurround]] || present[choice[kRightSurround]])
        flags |= kRearBit;
    if (present[choice[kCentre]])
        flags |= kCentreBit;
    if (present[choice[kLfe]])
        flags |= kLfeBit;
}

SurroundTester::SurroundTester(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect({}, parent, info)
{
}

SurroundTester::~SurroundTester() = default;

void SurroundTester::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    m_counter = 0;
    m_step = 0;
    m_phase = 0.0f;
    m_period = static_cast<std::int32_t>(sampleRate());
    if (m_period < 1)
        m_period = 1;
    takeStep();
}

void SurroundTester::takeStep() noexcept
{
    if (m_step == 8) {
        m_phase = 0.0f;
        m_increment = 0.0f;
    } else {
        m_increment = (static_cast<float>(m_step) * 500.0f + 500.0f) / sampleRate();
    }
}

void SurroundTester::render(float** /*in*/, float** out, long frames, long& flags, long offset) noexcept
{
    if (frames <= 0 || !out)
        return;
    flags = (flags & ~(kOutputSilent | kLayoutBits)) | kLayoutBits;
    m_counter += static_cast<std::int32_t>(frames);
    if (m_counter > m_period) {
        m_counter -= m_period;
        m_step = m_step == 8 ? 0 : m_step + 1;
        takeStep();
    }
    float* channel = out[m_step % 8] + offset;
    float phase = m_phase;
    const float increment = m_increment;
    for (long i = 0; i < frames; ++i) {
        phase += increment;
        if (phase > 1.0f)
            phase -= 2.0f;
        channel[i] += (phase - phase * phase * phase) * 0.326f;
    }
    m_phase = phase;
}
