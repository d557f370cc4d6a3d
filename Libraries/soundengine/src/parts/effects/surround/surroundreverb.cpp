#include "soundengine/parts/effects/surround/surroundreverb.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

struct SurroundReverbTypes {
    qkParameterTypeSquared delay { 0.0f, 250.0f, "%.0f", "ms" };
    qkParameterTypeW5RevT reverbTime;
    qkParameterTypeExp highFrequency { 2000.0f, 20000.0f, "%.0f", "Hz" };
    qkParameterTypeExp lowFrequency { 20.0f, 2000.0f, "%.0f", "Hz" };
    // Not the stereo reverb's list: from index 12 on the rooms differ.
    qkParameterTypeString erType { "Off|Booth|Club|Room|Small Chamber|Medium Chamber|Large Chamber|Small "
                                   "Studio|Large Studio|Scoring Stage|Philharmonic|Concert Hall|Large "
                                   "Church|Opera|Stage|Small Church",
        -1 };
};

const SurroundReverbTypes& types()
{
    static const SurroundReverbTypes t;
    return t;
}

constexpr auto entry = &qkParameterInfo::withDisplay;

std::vector<qkParameterInfo> parameterTable()
{
    const SurroundReverbTypes& t = types();
    return {
        entry("PreDelay", "Pre-Delay", 0.0f, &t.delay),
        entry("ERGain", "ER/Tail Mix", 0.5f, &ZqEffect::P_Percent()),
        entry("RoomSize", "Room Size", 1.0f, &ZqEffect::P_Percent()),
        entry("RTimeMain", "Rev Time", 0.5f, &t.reverbTime),
        entry("RTimeHigh", "Rev Time High", 0.5f, &ZqEffect::P_Bipolar()),
        entry("RTFreqHigh", "Rev Freq High", 0.5f, &t.highFrequency),
        entry("HighCut", "High Cut", 0.75f, &ZqEffect::P_HighCut()),
        entry("Mix", "Mix", 0.5f, &ZqEffect::P_Percent()),
        entry("InWidth", "Input Width", 0.5f, &ZqEffect::P_Bipolar()),
        entry("ERType", "ER Type", 0.0f, &t.erType),
        entry("ERSpread", "ER Length", 1.0f, &ZqEffect::P_Percent()),
        entry("ReverbDelay", "Reverb Delay", 0.0f, &t.delay),
        entry("Density", "Density", 1.0f, &ZqEffect::P_Percent()),
        entry("Ambience", "Ambience", 0.0f, &ZqEffect::P_Percent()),
        entry("RTimeLow", "Rev Time Low", 0.5f, &ZqEffect::P_Bipolar()),
        entry("RTFreqLow", "Rev Freq Low", 0.5f, &t.lowFrequency),
        entry("OutWidth", "Output Width", 0.5f, &ZqEffect::P_Bipolar()),
    };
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

// The engine's channels L, R, Ls, Rs, C and each one's two ring neighbours.
constexpr int kNeighbours[SurroundReverb::kChannels][2] = { { 4, 2 }, { 4, 3 }, { 0, 3 }, { 1, 2 }, { 0, 1 } };

} // namespace

SurroundReverb::Spread SurroundReverb::spreadFor(float inWidth) noexcept
{
    Spread s;
    if (inWidth < 0.5f) {
        s.own = 2.0f * inWidth;
        s.neighbours = 0.0f;
        s.common = 0.2f * (1.0f - 2.0f * inWidth);
    } else {
        s.own = 2.0f - 2.0f * inWidth;
        s.neighbours = (2.0f * inWidth - 1.0f) * 0.5f;
        s.common = 0.0f;
    }
    return s;
}

void SurroundReverb::spreadFrame(const float (&x)[kChannels], const Spread& s, float (&w)[kChannels]) noexcept
{
    const float sum = x[0] + x[1] + x[2] + x[3] + x[4];
    float y[kChannels];
    for (int k = 0; k < kChannels; ++k)
        y[k] = s.own * x[k] + s.neighbours * (x[kNeighbours[k][0]] + x[kNeighbours[k][1]]) + s.common * sum;
    const float spreadSum = y[0] + y[1] + y[2] + y[3] + y[4];
    for (int k = 0; k < kChannels; ++k)
        w[k] = 0.5f * y[k] + 0.5f * spreadSum;
}

SurroundReverb::SurroundReverb(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(parameterTable(), parent, info)
{
    // The first eight are listed; the rest are stored with them.
    initParams(qkDSP::getParameterInfo(0), kListedParameters, kParameters);
    for (long i = 0; i < kParameters; ++i)
        derive(i);
    for (int i = 0; i < kGains; ++i)
        m_current[i] = m_target[i].load(std::memory_order_relaxed);
}

SurroundReverb::~SurroundReverb() = default;

void SurroundReverb::setParameter(long index, float value)
{
    if (index < 0 || index >= kParameters)
        return;
    qkDSP::setParameter(index, value);
    derive(index);
}

void SurroundReverb::setIWgains(float value) noexcept
{
    const Spread s = spreadFor(value);
    m_spread[0].store(s.own, std::memory_order_relaxed);
    m_spread[1].store(s.neighbours, std::memory_order_relaxed);
    m_spread[2].store(s.common, std::memory_order_relaxed);
}

void SurroundReverb::setOWgains(float value) noexcept
{
    const StereoReverb::WidthMatrix m = StereoReverb::widthMatrix(value);
    m_outWidth[0].store(m.m00, std::memory_order_relaxed);
    m_outWidth[1].store(m.m01, std::memory_order_relaxed);
    m_outLevel.store(outputLevelFor(value), std::memory_order_relaxed);
}

SurroundReverb::Spread SurroundReverb::spread() const noexcept
{
    return { m_spread[0].load(std::memory_order_relaxed), m_spread[1].load(std::memory_order_relaxed),
        m_spread[2].load(std::memory_order_relaxed) };
}

StereoReverb::WidthMatrix SurroundReverb::outputMatrix() const noexcept
{
    StereoReverb::WidthMatrix m;
    m.m00 = m.m11 = m_outWidth[0].load(std::memory_order_relaxed);
    m.m01 = m.m10 = m_outWidth[1].load(std::memory_order_relaxed);
    return m;
}

void SurroundReverb::derive(long index) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const float v = getParameter(index);
    const float rate = sampleRate();
    const float units = unitsOf(getParameterInfo(index), v);
    switch (index) {
    case kPreDelay:
        m_early.setPredelay(v * v);
        break;
    case kERGain:
        m_target[kEr].store(StereoReverb::gainCurve(v), relaxed);
        m_target[kTail].store(StereoReverb::gainCurve(1.0f - v), relaxed);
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
        m_target[kDry].store(StereoReverb::gainCurve(v), relaxed);
        m_target[kWet].store(StereoReverb::gainCurve(1.0f - v), relaxed);
        break;
    case kInWidth:
        setIWgains(v);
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
    case kOutWidth:
        setOWgains(v);
        break;
    default:
        break;
    }
}

bool SurroundReverb::setData(long id, const void* data, long size)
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

void SurroundReverb::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    // The work buffers only grow, here on the owner's thread.
    const long wanted = info ? static_cast<long>(info->getMaxFrames()) : 0;
    if (wanted > m_allocated) {
        for (int c = 0; c < kChannels; ++c) {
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
    m_early.setDezipEnabled(true);
    m_late.setDezipEnabled(true);
    for (int i = 0; i < kGains; ++i)
        m_current[i] = m_target[i].load(std::memory_order_relaxed);
    for (int c = 0; c < kChannels; ++c)
        m_cutX[c] = m_cutY[c] = 0.0f;
}

bool SurroundReverb::settled() const noexcept
{
    return !m_early.changePending() && !m_late.changePending();
}

void SurroundReverb::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    if (frames <= 0 || !in || !out)
        return;
    const bool inputSilent = (flags & kInputSilent) != 0;
    if (!tailContinues(flags, frames) && settled()) {
        flags |= kOutputSilent;
        return;
    }
    flags &= ~kOutputSilent;
    flags |= kFiveChannelLayout;
    if (m_allocated == 0) {
        // Not reset yet: the input passes.
        for (int c = 0; c < kChannels; ++c)
            if (in[c] != out[c])
                std::copy(in[c] + offset, in[c] + offset + frames, out[c] + offset);
        return;
    }
    if (frames > m_allocated) {
        for (int c = 0; c < kChannels; ++c)
            std::fill(out[c] + offset, out[c] + offset + frames, 0.0f);
        return;
    }
    renderBlock(in, out, frames, offset);
    if (inputSilent && !outputIsSilent(out, frames, offset, 2, ZqEffect::SILENT))
        m_tailCounter = tailLength();
}

void SurroundReverb::renderBlock(float** in, float** out, long frames, long offset) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    float* wet[kChannels];
    float* er[kChannels];
    const float* x[kChannels];
    for (int c = 0; c < kChannels; ++c) {
        wet[c] = m_wet[static_cast<std::size_t>(c)].data();
        er[c] = m_er[static_cast<std::size_t>(c)].data();
        x[c] = in[c] + offset;
    }

    const Spread s = spread();
    for (long n = 0; n < frames; ++n) {
        const float frame[kChannels] = { x[0][n], x[1][n], x[2][n], x[3][n], x[4][n] };
        float w[kChannels];
        spreadFrame(frame, s, w);
        for (int c = 0; c < kChannels; ++c)
            wet[c][n] = w[c];
    }
    // The cores take L, R, C, Ls, Rs.
    m_early.render(wet[0], wet[1], wet[4], wet[2], wet[3], er[0], er[1], er[4], er[2], er[3], frames);
    const bool erActive = m_early.erActive();
    m_late.render(wet[0], wet[1], wet[4], wet[2], wet[3], frames);

    const float step = dezipStep();
    float increment[kGains];
    for (int i = 0; i < kGains; ++i) {
        const float target = m_target[i].load(relaxed);
        increment[i] = glideStep(m_current[i], target, step, frames);
        if (std::fabs(increment[i]) < 1e-6f) {
            m_current[i] = target;
            increment[i] = 0.0f;
        }
    }
    float& erGain = m_current[kEr];
    float& tail = m_current[kTail];
    if (erActive) {
        for (long n = 0; n < frames; ++n) {
            erGain += increment[kEr];
            tail += increment[kTail];
            for (int c = 0; c < kChannels; ++c)
                wet[c][n] = tail * wet[c][n] + erGain * er[c][n];
        }
    } else {
        for (long n = 0; n < frames; ++n) {
            tail += increment[kTail];
            for (int c = 0; c < kChannels; ++c)
                wet[c][n] *= tail;
        }
        erGain = m_target[kEr].load(relaxed);
    }

    const float a = m_cutA.load(relaxed), b = m_cutB.load(relaxed);
    const float m00 = m_outWidth[0].load(relaxed), m01 = m_outWidth[1].load(relaxed);
    const float m10 = m01, m11 = m00;
    const float level = m_outLevel.load(relaxed);
    float* o[kChannels];
    for (int c = 0; c < kChannels; ++c)
        o[c] = out[c] + offset;
    float& dry = m_current[kDry];
    float& wetGain = m_current[kWet];
    for (long n = 0; n < frames; ++n) {
        float y[kChannels];
        for (int c = 0; c < kChannels; ++c) {
            y[c] = a * m_cutY[c] + b * (wet[c][n] + m_cutX[c]);
            m_cutX[c] = wet[c][n];
            m_cutY[c] = y[c];
        }
        const float fl = m00 * y[0] + m10 * y[1];
        const float fr = m01 * y[0] + m11 * y[1];
        const float bl = m00 * y[2] + m10 * y[3];
        const float br = m01 * y[2] + m11 * y[3];
        const float vw = level * wetGain;
        // Read every input first: the outputs may be the input buffers.
        const float d0 = x[0][n], d1 = x[1][n], d2 = x[2][n], d3 = x[3][n], d4 = x[4][n];
        o[0][n] = dry * d0 + vw * (m00 * fl + m10 * bl);
        o[2][n] = dry * d2 + vw * (m01 * fl + m11 * bl);
        o[1][n] = dry * d1 + vw * (m00 * fr + m10 * br);
        o[3][n] = dry * d3 + vw * (m01 * fr + m11 * br);
        o[4][n] = dry * d4 + wetGain * y[4];
        dry += increment[kDry];
        wetGain += increment[kWet];
    }
}
