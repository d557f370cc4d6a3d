#include "soundengine/parts/effects/roomreverb.h"

#include "soundengine/dsp/reverb/surroundreverbcores.h"
#include "soundengine/dsp/reverbcores.h"

#include <cmath>

namespace
{

struct SharedTypes {
    qkParameterTypeSquared delay { 0.0f, 250.0f, "%.0f", "ms" };
    qkParameterTypeExp highFrequency { 2000.0f, 20000.0f, "%.0f", "Hz" };
    qkParameterTypeExp lowFrequency { 20.0f, 2000.0f, "%.0f", "Hz" };
};

const SharedTypes& types()
{
    static const SharedTypes t;
    return t;
}

float unitsOf(const qkParameterInfo* info, float v) noexcept
{
    return info && info->type ? info->type->value2float(v) : v;
}

// One block's linear glide toward a target, never past it.
float glideStep(float current, float target, float step, long frames) noexcept
{
    const float limited = std::min(step, 1.0f / static_cast<float>(frames));
    return (target - current) * limited;
}

} // namespace

std::vector<qkParameterInfo> roomreverb::parameterTable(
    const qkParameterType& reverbTime, const qkParameterType& erType)
{
    constexpr auto entry = &qkParameterInfo::withDisplay;
    const SharedTypes& t = types();
    return {
        entry("PreDelay", "Pre-Delay", 0.0f, &t.delay),
        entry("ERGain", "ER/Tail Mix", 0.5f, &ZqEffect::P_Percent()),
        entry("RoomSize", "Room Size", 1.0f, &ZqEffect::P_Percent()),
        entry("RTimeMain", "Rev Time", 0.5f, &reverbTime),
        entry("RTimeHigh", "Rev Time High", 0.5f, &ZqEffect::P_Bipolar()),
        entry("RTFreqHigh", "Rev Freq High", 0.5f, &t.highFrequency),
        entry("HighCut", "High Cut", 0.75f, &ZqEffect::P_HighCut()),
        entry("Mix", "Mix", 0.5f, &ZqEffect::P_Percent()),
        entry("InWidth", "Input Width", 0.5f, &ZqEffect::P_Bipolar()),
        entry("ERType", "ER Type", 0.0f, &erType),
        entry("ERSpread", "ER Length", 1.0f, &ZqEffect::P_Percent()),
        entry("ReverbDelay", "Reverb Delay", 0.0f, &t.delay),
        entry("Density", "Density", 1.0f, &ZqEffect::P_Percent()),
        entry("Ambience", "Ambience", 0.0f, &ZqEffect::P_Percent()),
        entry("RTimeLow", "Rev Time Low", 0.5f, &ZqEffect::P_Bipolar()),
        entry("RTFreqLow", "Rev Freq Low", 0.5f, &t.lowFrequency),
        entry("OutWidth", "Output Width", 0.5f, &ZqEffect::P_Bipolar()),
    };
}

template <typename Early, typename Late, int Channels>
RoomReverb<Early, Late, Channels>::RoomReverb(
    std::vector<qkParameterInfo> table, long outputFlags, qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(std::move(table), parent, info)
    , m_outputFlags(outputFlags)
{
}

template <typename Early, typename Late, int Channels> RoomReverb<Early, Late, Channels>::~RoomReverb() = default;

template <typename Early, typename Late, int Channels> void RoomReverb<Early, Late, Channels>::deriveAll() noexcept
{
    for (long i = 0; i < kParameters; ++i)
        derive(i);
    for (int i = 0; i < kGains; ++i)
        m_current[i] = m_target[i].load(std::memory_order_relaxed);
}

template <typename Early, typename Late, int Channels>
void RoomReverb<Early, Late, Channels>::setParameter(long index, float value)
{
    if (index < 0 || index >= kParameters)
        return;
    qkDSP::setParameter(index, value);
    derive(index);
}

template <typename Early, typename Late, int Channels>
void RoomReverb<Early, Late, Channels>::derive(long index) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    if (index < 0 || index >= kParameters)
        return;
    const float v = getParameter(index);
    const float rate = sampleRate();
    const float units = unitsOf(getParameterInfo(index), v);
    switch (index) {
    case kPreDelay:
        m_early.setPredelay(v * v);
        break;
    case kERGain:
        m_target[kEr].store(gainCurve(v), relaxed);
        m_target[kTail].store(gainCurve(1.0f - v), relaxed);
        break;
    case kRoomSize:
        m_late.setroomsize(v);
        break;
    case kRTimeMain:
        m_late.setrtimemain(v);
        break;
    case kRTimeHigh:
        m_late.setrtimehigh(v);
        break;
    case kRTFreqHigh:
        m_late.setrtfreqhigh(2.0f * units / rate);
        break;
    case kHighCut: {
        double w = 2.0 * static_cast<double>(units) / static_cast<double>(rate);
        if (w < 0.0004)
            w = 0.0004;
        const double theta = w > 0.999 ? 1.5692255 : w * 1.5707964;
        const double a = (std::cos(theta) - std::sin(theta)) / (std::cos(theta) + std::sin(theta));
        m_cutA.store(static_cast<float>(a), relaxed);
        m_cutB.store(static_cast<float>((1.0 - a) * 0.5), relaxed);
        break;
    }
    case kMix:
        m_target[kDry].store(gainCurve(v), relaxed);
        m_target[kWet].store(gainCurve(1.0f - v), relaxed);
        break;
    case kInWidth:
    case kOutWidth:
        deriveWidth(index, v);
        break;
    case kERType:
        m_early.setERType(std::min(15, static_cast<int>(15.0f * v + 0.5f)));
        break;
    case kERSpread:
        m_early.setERSpread(v);
        break;
    case kReverbDelay:
        m_early.setReverbDelay(v * v);
        break;
    case kDensity:
        m_late.setdensity(v);
        break;
    case kAmbience:
        m_late.setambience(v);
        break;
    case kRTimeLow:
        m_late.setrtimelow(v);
        break;
    case kRTFreqLow:
        m_late.setrtfreqlow(2.0f * units / rate);
        break;
    default:
        break;
    }
}

template <typename Early, typename Late, int Channels>
bool RoomReverb<Early, Late, Channels>::setData(long id, const void* data, long size)
{
    (void)data;
    (void)size;
    if (id != kDisableId)
        return false;
    if (getParameter(kRTimeMain) > 0.7f)
        m_late.setrtimemain(0.7f);
    if (getParameter(kRTimeLow) > 0.5f)
        m_late.setrtimelow(0.5f);
    if (getParameter(kRTimeHigh) > 0.5f)
        m_late.setrtimehigh(0.5f);
    return true;
}

template <typename Early, typename Late, int Channels> void RoomReverb<Early, Late, Channels>::clearTail() noexcept
{
    m_early.clearAllBuffer();
    m_late.clearAllBuffer();
    for (int c = 0; c < Channels; ++c) {
        m_wet[static_cast<std::size_t>(c)].clear();
        m_er[static_cast<std::size_t>(c)].clear();
        m_cutX[c] = m_cutY[c] = 0.0f;
    }
}

template <typename Early, typename Late, int Channels>
void RoomReverb<Early, Late, Channels>::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    // The work buffers only grow, here on the owner's thread.
    const long wanted = info ? static_cast<long>(info->getMaxFrames()) : 0;
    if (wanted > m_allocated) {
        for (int c = 0; c < Channels; ++c) {
            m_wet[static_cast<std::size_t>(c)].reset(static_cast<std::size_t>(wanted));
            m_er[static_cast<std::size_t>(c)].reset(static_cast<std::size_t>(wanted));
        }
        m_allocated = wanted;
    }
    const float rate = sampleRate();
    m_early.reset(rate);
    m_late.reset(rate);
    // The cores start at their settings, without crossfades.
    m_early.setDezipEnabled(false);
    m_late.setDezipEnabled(false);
    for (long i = 0; i < kParameters; ++i)
        derive(i);
    m_early.applyTargets();
    m_late.applyTargets();
    m_early.setDezipEnabled(true);
    m_late.setDezipEnabled(true);
    for (int i = 0; i < kGains; ++i)
        m_current[i] = m_target[i].load(std::memory_order_relaxed);
    for (int c = 0; c < Channels; ++c)
        m_cutX[c] = m_cutY[c] = 0.0f;
}

template <typename Early, typename Late, int Channels> bool RoomReverb<Early, Late, Channels>::settled() const noexcept
{
    return !m_early.changePending() && !m_late.changePending();
}

template <typename Early, typename Late, int Channels>
void RoomReverb<Early, Late, Channels>::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    if (frames <= 0 || !in || !out)
        return;
    const bool inputSilent = (flags & kInputSilent) != 0;
    if (!tailContinues(flags, frames) && settled()) {
        flags |= kOutputSilent;
        return;
    }
    flags &= ~kOutputSilent;
    flags |= m_outputFlags;
    if (m_allocated == 0) {
        // Not reset yet: the input passes.
        for (int c = 0; c < Channels; ++c)
            if (in[c] != out[c])
                std::copy(in[c] + offset, in[c] + offset + frames, out[c] + offset);
        return;
    }
    if (frames > m_allocated) {
        for (int c = 0; c < Channels; ++c)
            std::fill(out[c] + offset, out[c] + offset + frames, 0.0f);
        return;
    }
    renderBlock(in, out, frames, offset);
    if (inputSilent && !outputIsSilent(out, frames, offset, 2, ZqEffect::SILENT))
        m_tailCounter = tailLength();
}

template <typename Early, typename Late, int Channels>
typename RoomReverb<Early, Late, Channels>::Increments RoomReverb<Early, Late, Channels>::glide(long frames) noexcept
{
    const float step = dezipStep();
    Increments increment {};
    for (int i = 0; i < kGains; ++i) {
        const float target = m_target[i].load(std::memory_order_relaxed);
        increment[i] = glideStep(m_current[i], target, step, frames);
        if (std::fabs(increment[i]) < 1e-6f) {
            m_current[i] = target;
            increment[i] = 0.0f;
        }
    }
    return increment;
}

template <typename Early, typename Late, int Channels>
void RoomReverb<Early, Late, Channels>::balance(bool erActive, long frames, const Increments& increment) noexcept
{
    float* w[Channels];
    const float* e[Channels];
    for (int c = 0; c < Channels; ++c) {
        w[c] = wet(c);
        e[c] = er(c);
    }
    float& erGain = m_current[kEr];
    float& tail = m_current[kTail];
    if (erActive) {
        for (long n = 0; n < frames; ++n) {
            erGain += increment[kEr];
            tail += increment[kTail];
            for (int c = 0; c < Channels; ++c)
                w[c][n] = tail * w[c][n] + erGain * e[c][n];
        }
    } else {
        for (long n = 0; n < frames; ++n) {
            tail += increment[kTail];
            for (int c = 0; c < Channels; ++c)
                w[c][n] *= tail;
        }
        erGain = m_target[kEr].load(std::memory_order_relaxed);
    }
}

template class RoomReverb<ReverbERdelayW2, ReverbAlgoW2eco, 2>;
template class RoomReverb<ReverbERdelayW5, ReverbAlgoW5eco, 5>;
