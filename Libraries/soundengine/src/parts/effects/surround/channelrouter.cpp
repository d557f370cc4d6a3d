#include "soundengine/parts/effects/surround/channelrouter.h"

#include "soundengine/framework/qkparametertype.h"

#include <algorithm>
#include <vector>

namespace
{

const qkParameterTypeString& sourceList()
{
    static const qkParameterTypeString t { "Off|Left|Right|Ls|Rs|Center|LFE", -1 };
    return t;
}

std::vector<qkParameterInfo> parameterTable()
{
    using P = qkParameterInfo;
    const qkParameterType* source = &sourceList();
    std::vector<qkParameterInfo> table {
        P(0, "OutL", 0, 0.166667f, "Left", source, nullptr, 0),
        P(1, "OutR", 0, 0.333333f, "Right", source, nullptr, 0),
        P(2, "OutLs", 0, 0.5f, "Left Surround", source, nullptr, 0),
        P(3, "OutRs", 0, 0.666667f, "Right Surround", source, nullptr, 0),
        P(4, "OutC", 0, 0.833333f, "Center", source, nullptr, 0),
        P(5, "OutLFE", 0, 1.0f, "LFE", source, nullptr, 0),
    };
    return table;
}

constexpr long kRearBit = 0x100000;
constexpr long kCentreBit = 0x200000;
constexpr long kLfeBit = 0x400000;
constexpr long kLayoutBits = 0xF00000;
// The silent source when the stream names no block size.
constexpr long kDefaultSilentFrames = 1024;

} // namespace

const qkParameterTypeString& ChannelRouter::sourceType()
{
    return sourceList();
}

float ChannelRouter::sourceValue(Source source) noexcept
{
    return static_cast<float>(std::clamp(static_cast<int>(source), 0, kSources - 1)) / (kSources - 1);
}

long ChannelRouter::routedLayout(long layout, const int (&choices)[surround::kChannels]) noexcept
{
    using namespace surround;
    // Which input buffers carry signal, by the incoming layout bits.
    bool present[kChannels] = { true, true, (layout & kRearBit) != 0, (layout & kRearBit) != 0,
        (layout & kCentreBit) != 0, (layout & kLfeBit) != 0 };
    auto carries = [&](int output) {
        const int c = choices[output];
        return c > kOff && c < kSources && present[c - 1];
    };
    long routed = layout & ~kLayoutBits;
    if (carries(kOutLs) || carries(kOutRs))
        routed |= kRearBit;
    if (carries(kOutC))
        routed |= kCentreBit;
    if (carries(kOutLFE))
        routed |= kLfeBit;
    return routed;
}

ChannelRouter::ChannelRouter(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(parameterTable(), parent, info)
{
    const long frames = info && info->getMaxFrames() > 0 ? info->getMaxFrames() : kDefaultSilentFrames;
    m_silent.reset(static_cast<std::size_t>(frames));
    for (long i = 0; i < kParameters; ++i)
        setParameter(i, getParameter(i));
}

ChannelRouter::~ChannelRouter() = default;

void ChannelRouter::setParameter(long index, float value)
{
    if (index < 0 || index >= kParameters)
        return;
    qkDSP::setParameter(index, value);
    const int c = sourceList().value2int(getParameter(index));
    m_choice[index].store(std::clamp(c, 0, kSources - 1), std::memory_order_relaxed);
}

void ChannelRouter::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    // The silent source keeps its size: the stream's block size is taken at
    // construction, and longer blocks are rendered in pieces.
    m_silent.clear();
    for (long i = 0; i < kParameters; ++i)
        setParameter(i, getParameter(i));
}

void ChannelRouter::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    using namespace surround;
    if (flags & kInputSilent) {
        flags |= kOutputSilent;
        return;
    }
    if (frames <= 0 || !in || !out || offset < 0)
        return;
    flags &= ~kOutputSilent;
    int choices[kChannels];
    for (int c = 0; c < kChannels; ++c)
        choices[c] = m_choice[c].load(std::memory_order_relaxed);
    const float* silent = m_silent.data();
    const long piece = silentFrames();
    for (long done = 0; done < frames; done += piece) {
        const long n = std::min(piece, frames - done);
        const float* src[kChannels];
        float* dst[kChannels];
        for (int c = 0; c < kChannels; ++c) {
            src[c] = choices[c] == kOff ? silent : in[choices[c] - 1] + offset + done;
            dst[c] = out[c] + offset + done;
        }
        for (long i = 0; i < n; ++i) {
            float x[kChannels];
            for (int c = 0; c < kChannels; ++c)
                x[c] = src[c] == silent ? 0.0f : src[c][i];
            for (int c = 0; c < kChannels; ++c)
                dst[c][i] = x[c];
        }
    }
    flags = routedLayout(flags, choices);
}
