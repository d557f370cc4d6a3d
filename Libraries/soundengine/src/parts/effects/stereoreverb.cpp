#include "soundengine/parts/effects/stereoreverb.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{

struct StereoReverbTypes {
    qkParameterTypeW2RevT reverbTime;
    qkParameterTypeString erType { "Off|Booth|Club|Room|Small Chamber|Medium Chamber|Large Chamber|Small "
                                   "Studio|Large Studio|Scoring Stage|Philharmonic|Concert Hall|Church|Opera "
                                   "House|Vintage 1|Vintage 2",
        -1 };
};

const StereoReverbTypes& types()
{
    static const StereoReverbTypes t;
    return t;
}

// The Mix default of the reverbs made from now on: 'DVCC' raises it to 1.
std::atomic<float>& mixDefault()
{
    static std::atomic<float> value { 0.5f };
    return value;
}

std::vector<qkParameterInfo> parameterTable()
{
    std::vector<qkParameterInfo> table = roomreverb::parameterTable(types().reverbTime, types().erType);
    table[StereoReverb::kERType].flags = 2;
    return table;
}

} // namespace

qkParameterTypeW2RevT::qkParameterTypeW2RevT()
    : qkParameterTypeFloat(0.45f, 144.0f, "%.1f", "s")
{
}

void qkParameterTypeW2RevT::value2string(char* buffer, float value) const
{
    if (static_cast<double>(value) > 0.99)
        std::snprintf(buffer, kParameterTextSize, "+inf");
    else
        std::snprintf(buffer, kParameterTextSize, "%.1f", static_cast<double>((value + 0.45f) / (1.0f - value)));
}

float qkParameterTypeW2RevT::string2value(const char* text, float current) const
{
    float t = 0.0f;
    if (!text || std::sscanf(text, "%f", &t) != 1 || !std::isfinite(t))
        return current;
    if (t < 0.45f)
        return 0.0f;
    if (t > 144.0f)
        return 1.0f;
    return (t - 0.45f) / (t + 1.0f);
}

StereoReverb::WidthMatrix StereoReverb::widthMatrix(float x) noexcept
{
    const float xp = x - 0.49558f * (x - x * x * x);
    const float a = (1.460112f * xp + 0.539888f) * 0.5f;
    const float b = gainCurve(a);
    const float c = gainCurve(1.0f - a);
    const float k = 1.0f - 0.40440202f * xp;
    WidthMatrix m;
    m.m00 = m.m11 = (1.0f - b + c) * k;
    m.m01 = m.m10 = (b - c) * k;
    return m;
}

float StereoReverb::mixDefaultForNewParts() noexcept
{
    return mixDefault().load(std::memory_order_relaxed);
}

StereoReverb::StereoReverb(qkDSP_Parent* parent, qkStreamInfo* info)
    : RoomReverb(parameterTable(), 0, parent, info)
{
    m_mixInfo = *qkDSP::getParameterInfo(kMix);
    m_mixInfo.defaultValue = mixDefaultForNewParts();
    storeParameter(kMix, m_mixInfo.defaultValue);
    deriveAll();
}

StereoReverb::~StereoReverb() = default;

void StereoReverb::deriveWidth(long index, float v) noexcept
{
    const WidthMatrix w = widthMatrix(v);
    std::atomic<float>(&m)[4] = index == kInWidth ? m_inWidth : m_outWidth;
    m[0].store(w.m00, std::memory_order_relaxed);
    m[1].store(w.m01, std::memory_order_relaxed);
    m[2].store(w.m10, std::memory_order_relaxed);
    m[3].store(w.m11, std::memory_order_relaxed);
}

bool StereoReverb::setData(long id, const void* data, long size)
{
    if (id == kFullyWetId) {
        // This part's own record and the default of the reverbs made from now
        // on; the reverbs that exist keep theirs.
        m_mixInfo.defaultValue = 1.0f;
        mixDefault().store(1.0f, std::memory_order_relaxed);
        setParameter(kMix, 1.0f);
        return true;
    }
    if (id != kResetId)
        return RoomReverb::setData(id, data, size);
    // The tail is cleared by the render itself, before its next block: the
    // lines are the audio thread's.
    m_clearRequested.store(true, std::memory_order_release);
    return false;
}

const qkParameterInfo* StereoReverb::getParameterInfo(long index)
{
    return index == kMix ? &m_mixInfo : qkDSP::getParameterInfo(index);
}

void StereoReverb::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    if (m_clearRequested.exchange(false, std::memory_order_acq_rel))
        clearTail();
    RoomReverb::render(in, out, frames, flags, offset);
}

void StereoReverb::renderBlock(float** in, float** out, long frames, long offset) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* wetL = wet(0);
    float* wetR = wet(1);

    const float i00 = m_inWidth[0].load(relaxed), i01 = m_inWidth[1].load(relaxed);
    const float i10 = m_inWidth[2].load(relaxed), i11 = m_inWidth[3].load(relaxed);
    for (long n = 0; n < frames; ++n) {
        wetL[n] = i00 * inL[n] + i10 * inR[n];
        wetR[n] = i01 * inL[n] + i11 * inR[n];
    }
    m_early.render(wetL, wetR, er(0), er(1), frames);
    const bool erActive = m_early.erActive();
    m_late.render(wetL, wetR, frames);
    const Increments increment = glide(frames);
    balance(erActive, frames, increment);

    const float a = highCutA(), b = highCutB();
    const float o00 = m_outWidth[0].load(relaxed), o01 = m_outWidth[1].load(relaxed);
    const float o10 = m_outWidth[2].load(relaxed), o11 = m_outWidth[3].load(relaxed);
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    float& dry = current(kDry);
    float& wetGain = current(kWet);
    for (long n = 0; n < frames; ++n) {
        const float yL = highCut(0, wetL[n], a, b);
        const float yR = highCut(1, wetR[n], a, b);
        const float oL = o00 * yL + o10 * yR;
        const float oR = o01 * yL + o11 * yR;
        const float xL = inL[n];
        const float xR = inR[n];
        outL[n] = dry * xL + wetGain * oL;
        outR[n] = dry * xR + wetGain * oR;
        dry += increment[kDry];
        wetGain += increment[kWet];
    }
}
