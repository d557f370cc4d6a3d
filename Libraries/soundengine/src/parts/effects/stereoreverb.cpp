#include "soundengine/parts/effects/stereoreverb.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{

struct StereoReverbTypes {
    qkParameterTypeSquared delay { 0.0f, 250.0f, "%.0f", "ms" };
    qkParameterTypeW2RevT reverbTime;
    qkParameterTypeExp highFrequency { 2000.0f, 20000.0f, "%.0f", "Hz" };
    qkParameterTypeExp lowFrequency { 20.0f, 2000.0f, "%.0f", "Hz" };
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

constexpr auto entry = &qkParameterInfo::withDisplay;

// The Mix default of the reverbs made from now on: 'DVCC' raises it to 1.
std::atomic<float>& mixDefault()
{
    static std::atomic<float> value { 0.5f };
    return value;
}

std::vector<qkParameterInfo> parameterTable()
{
    const StereoReverbTypes& t = types();
    std::vector<qkParameterInfo> table {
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
    table[StereoReverb::kERType].flags = 2;
    return table;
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

float StereoReverb::gainCurve(float s) noexcept
{
    // Clamped so that g(1) is exactly 0 (float rounding leaves −3e-8).
    return std::max(0.0f, 1.0f - 1.35f * s * s + 0.35f * s * s * s);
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
    : ZqEffect(parameterTable(), parent, info)
{
    m_mixInfo = *qkDSP::getParameterInfo(kMix);
    m_mixInfo.defaultValue = mixDefaultForNewParts();
    storeParameter(kMix, m_mixInfo.defaultValue);
    for (long i = 0; i < kParameters; ++i)
        derive(i);
    for (int i = 0; i < kGains; ++i)
        m_current[i] = m_target[i].load(std::memory_order_relaxed);
}

StereoReverb::~StereoReverb() = default;

void StereoReverb::setParameter(long index, float value)
{
    qkDSP::setParameter(index, value);
    derive(index);
}

void StereoReverb::storeMatrix(std::atomic<float> (&m)[4], float x) noexcept
{
    const WidthMatrix w = widthMatrix(x);
    m[0].store(w.m00, std::memory_order_relaxed);
    m[1].store(w.m01, std::memory_order_relaxed);
    m[2].store(w.m10, std::memory_order_relaxed);
    m[3].store(w.m11, std::memory_order_relaxed);
}

void StereoReverb::derive(long index) noexcept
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
        storeMatrix(m_inWidth, v);
        break;
    case kOutWidth:
        storeMatrix(m_outWidth, v);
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

bool StereoReverb::setData(long id, const void* data, long size)
{
    (void)data;
    (void)size;
    if (id == kDisableId) {
        if (getParameter(kRTimeMain) > 0.7f)
            m_late.setrtimemain(0.7f);
        if (getParameter(kRTimeLow) > 0.5f)
            m_late.setrtimelow(0.5f);
        if (getParameter(kRTimeHigh) > 0.5f)
            m_late.setrtimehigh(0.5f);
        return true;
    }
    if (id == kFullyWetId) {
        // This part's own record and the default of the reverbs made from now
        // on; the reverbs that exist keep theirs.
        m_mixInfo.defaultValue = 1.0f;
        mixDefault().store(1.0f, std::memory_order_relaxed);
        setParameter(kMix, 1.0f);
        return true;
    }
    if (id != kResetId)
        return false;
    // The tail is cleared by the render itself, before its next block: the
    // lines are the audio thread's.
    m_clearRequested.store(true, std::memory_order_release);
    return false;
}

const qkParameterInfo* StereoReverb::getParameterInfo(long index)
{
    return index == kMix ? &m_mixInfo : qkDSP::getParameterInfo(index);
}

void StereoReverb::clearTail() noexcept
{
    m_early.clearAllBuffer();
    m_late.clearAllBuffer();
    for (FloatBuffer* b : { &m_wetL, &m_wetR, &m_erL, &m_erR })
        b->clear();
    for (int c = 0; c < 2; ++c)
        m_cutX[c] = m_cutY[c] = 0.0f;
}

void StereoReverb::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    // The work buffers only grow, here on the owner's thread.
    const long wanted = info ? static_cast<long>(info->getMaxFrames()) : 0;
    if (wanted > m_allocated) {
        for (FloatBuffer* b : { &m_wetL, &m_wetR, &m_erL, &m_erR })
            b->reset(static_cast<std::size_t>(wanted));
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
    for (int c = 0; c < 2; ++c)
        m_cutX[c] = m_cutY[c] = 0.0f;
}

void StereoReverb::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    if (m_clearRequested.exchange(false, std::memory_order_acq_rel))
        clearTail();
    if (frames <= 0 || !in || !out)
        return;
    const bool inputSilent = (flags & kInputSilent) != 0;
    flags &= ~kOutputSilent;
    if (!tailContinues(flags, frames)) {
        const bool settled
            = !m_early.changePending() && !m_early.dezipRunning() && !m_late.changePending() && !m_late.dezipRunning();
        if (settled) {
            flags |= kOutputSilent;
            return;
        }
    }
    if (m_allocated == 0) {
        // Not reset yet: the input passes.
        for (int c = 0; c < 2; ++c)
            if (in[c] != out[c])
                std::copy(in[c] + offset, in[c] + offset + frames, out[c] + offset);
        return;
    }
    if (frames > m_allocated) {
        for (int c = 0; c < 2; ++c)
            std::fill(out[c] + offset, out[c] + offset + frames, 0.0f);
        return;
    }
    renderBlock(in, out, frames, offset);
    if (inputSilent && !outputIsSilent(out, frames, offset, 2, ZqEffect::SILENT))
        m_tailCounter = tailLength();
}

void StereoReverb::renderBlock(float** in, float** out, long frames, long offset) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* wetL = m_wetL.data();
    float* wetR = m_wetR.data();
    float* erL = m_erL.data();
    float* erR = m_erR.data();

    const float i00 = m_inWidth[0].load(relaxed), i01 = m_inWidth[1].load(relaxed);
    const float i10 = m_inWidth[2].load(relaxed), i11 = m_inWidth[3].load(relaxed);
    for (long n = 0; n < frames; ++n) {
        wetL[n] = i00 * inL[n] + i10 * inR[n];
        wetR[n] = i01 * inL[n] + i11 * inR[n];
    }
    m_early.render(wetL, wetR, erL, erR, frames);
    const bool erActive = m_early.erActive();
    m_late.render(wetL, wetR, frames);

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
    float& er = m_current[kEr];
    float& tail = m_current[kTail];
    if (erActive) {
        for (long n = 0; n < frames; ++n) {
            er += increment[kEr];
            tail += increment[kTail];
            wetL[n] = tail * wetL[n] + er * erL[n];
            wetR[n] = tail * wetR[n] + er * erR[n];
        }
    } else {
        for (long n = 0; n < frames; ++n) {
            tail += increment[kTail];
            wetL[n] *= tail;
            wetR[n] *= tail;
        }
        er = m_target[kEr].load(relaxed);
    }

    const float a = m_cutA.load(relaxed), b = m_cutB.load(relaxed);
    const float o00 = m_outWidth[0].load(relaxed), o01 = m_outWidth[1].load(relaxed);
    const float o10 = m_outWidth[2].load(relaxed), o11 = m_outWidth[3].load(relaxed);
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    float& dry = m_current[kDry];
    float& wet = m_current[kWet];
    for (long n = 0; n < frames; ++n) {
        const float yL = a * m_cutY[0] + b * (wetL[n] + m_cutX[0]);
        const float yR = a * m_cutY[1] + b * (wetR[n] + m_cutX[1]);
        m_cutX[0] = wetL[n];
        m_cutX[1] = wetR[n];
        m_cutY[0] = yL;
        m_cutY[1] = yR;
        const float oL = o00 * yL + o10 * yR;
        const float oR = o01 * yL + o11 * yR;
        const float xL = inL[n];
        const float xR = inR[n];
        outL[n] = dry * xL + wet * oL;
        outR[n] = dry * xR + wet * oR;
        dry += increment[kDry];
        wet += increment[kWet];
    }
}
