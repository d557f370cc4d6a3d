#include "soundengine/parts/effects/economyreverb.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

struct EconomyReverbTypes {
    qkParameterTypeSquared preDelay { 0.0f, 250.0f, "%.0f", "ms" };
    qkParameterTypeSquared revTime { 0.5f, 10.0f, "%.1f", "s" };
};

const EconomyReverbTypes& types()
{
    static const EconomyReverbTypes t;
    return t;
}

constexpr auto entry = &qkParameterInfo::withDisplay;

std::vector<qkParameterInfo> parameterTable()
{
    const EconomyReverbTypes& t = types();
    return {
        entry("PreDelay", "Pre-Delay", 0.0f, &t.preDelay),
        entry("RevTime", "Time", 0.5f, &t.revTime),
        entry("LowCut", "Low Cut", 0.5f, &ZqEffect::P_LowCut()),
        entry("HighCut", "High Cut", 0.75f, &ZqEffect::P_HighCut()),
        entry("Damping", "Damping", 0.75f, &ZqEffect::P_HighCut()),
        entry("Size", "Size", 1.0f, &ZqEffect::P_Percent()),
        entry("Width", "Width", 0.5f, &ZqEffect::P_Percent()),
        entry("Mix", "Mix", 0.5f, &ZqEffect::P_Percent()),
    };
}

// The diffusion sections' spacing, in units of a = 0.181 × size.
constexpr float kSpacing[6] = { 0.1706f, 0.2586f, 0.3344f, 0.4271f, 0.7309f, 1.0f };
// The network's tap lengths relative to the size: s1 .. s6.
constexpr float kTapRatio[6] = { 1.0f, 0.79f, 0.79f * 0.79f, 0.79f * 0.79f * 0.79f, 0.72f * 0.79f * 0.79f * 0.79f,
    0.79f * 0.72f * 0.79f * 0.79f * 0.79f };

float validRate(float rate) noexcept
{
    return std::isfinite(rate) && rate > 0.0f ? std::min(rate, 384000.0f) : 44100.0f;
}

int mainLengthFor(float rate) noexcept
{
    return static_cast<int>(0.5f * validRate(rate)) + 1;
}

int networkLengthFor(float rate) noexcept
{
    return static_cast<int>(0.2f * validRate(rate));
}

} // namespace

EconomyReverb::EconomyReverb(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(parameterTable(), parent, info)
{
    prepare(44100.0f);
}

EconomyReverb::~EconomyReverb() = default;

void EconomyReverb::prepare(float sampleRate)
{
    const std::size_t main = static_cast<std::size_t>(mainLengthFor(sampleRate));
    const std::size_t network = static_cast<std::size_t>(networkLengthFor(sampleRate));
    if (m_main.size() < main)
        m_main.reset(main);
    if (m_network[0].size() < network) {
        for (FloatBuffer& line : m_network)
            line.reset(network);
    }
}

float EconomyReverb::param2cutoff(int index, float v) const noexcept
{
    const qkParameterType& type = index == kLowCut ? static_cast<const qkParameterType&>(ZqEffect::P_LowCut())
                                                   : static_cast<const qkParameterType&>(ZqEffect::P_HighCut());
    return onePoleCoeff(type.value2float(v) / sampleRate());
}

void EconomyReverb::setParameter(long index, float value)
{
    const float old = getParameter(index);
    qkDSP::setParameter(index, value);
    derive(index, old);
}

void EconomyReverb::derive(long index, float old) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const float rate = sampleRate();
    const bool listed = index >= 0 && index < kParameters;
    const float v = listed ? getParameter(index) : 0.0f;
    switch (index) {
    case kPreDelay:
    case kSize:
        if (std::fabs(v - old) > 0.001f) {
            // The taps move once the wet has faded; a second change restarts the countdown.
            m_fade.store(static_cast<std::int32_t>((index == kSize ? 0.5f : 0.2f) * rate), relaxed);
            m_resizePending.store(true, std::memory_order_release);
        }
        break;
    case kRevTime: {
        const float t = 1.0f - std::exp(-2.5f * v);
        const float d = 0.5f * (t + 0.5f * (t - t * t));
        m_t.store(t, relaxed);
        m_g1.store(0.35f + d, relaxed);
        m_g2.store(0.3f + d, relaxed);
        break;
    }
    case kLowCut:
        m_lowCut.store(param2cutoff(kLowCut, v), relaxed);
        break;
    case kHighCut:
        m_highCut.store(v > 0.99f ? 1.0f : param2cutoff(kHighCut, v), relaxed);
        break;
    case kDamping:
        m_damping.store(v > 0.99f ? 1.0f : param2cutoff(kDamping, v), relaxed);
        break;
    case kWidth:
        m_target[kWidthAmount].store(0.5f - 0.5f * v, relaxed);
        derive(kMix, getParameter(kMix));
        break;
    case kMix: {
        const float width = getParameter(kWidth);
        m_target[kDry].store(1.0f - v * v, relaxed);
        m_target[kWet].store((0.37f - 0.1f * width) * (v < 0.5f ? 2.0f * v * v : v), relaxed);
        break;
    }
    default:
        break;
    }
}

void EconomyReverb::resize() noexcept
{
    m_resizePending.store(false, std::memory_order_relaxed);
    ++m_resizes;
    const float s = getParameter(kSize);
    m_size = ((2.0f * s - s * s) * 0.54f + 0.45f) * static_cast<float>(m_networkLength);
    const float a = 0.181f * m_size;
    const int length = m_mainLength;
    const float preDelayMs = types().preDelay.value2float(getParameter(kPreDelay));
    int at = m_index[0];
    for (int k = 0; k < 6; ++k) {
        at += static_cast<int>(kSpacing[k] * a);
        if (at >= length)
            at -= length;
        m_index[k + 1] = at;
    }
    at += static_cast<int>(preDelayMs * 0.001f * sampleRate()) + 1;
    while (at >= length)
        at -= length;
    m_index[7] = at;
    m_nextToWrap = 0;
    for (int k = 1; k < kIndices; ++k) {
        if (m_index[k] < m_index[m_nextToWrap])
            m_nextToWrap = k;
    }
}

int EconomyReverb::span() const noexcept
{
    int d = m_index[7] - m_index[0];
    return d < 0 ? d + m_mainLength : d;
}

void EconomyReverb::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    setTailLength(static_cast<std::int64_t>(0.5f * sampleRate())); // longer than the base's 0.2 s
    // prepare() sized the lines for this rate; a rate it was not told of gets what fits.
    m_mainLength = std::min(mainLengthFor(sampleRate()), static_cast<int>(m_main.size()));
    m_networkLength = std::min(networkLengthFor(sampleRate()), static_cast<int>(m_network[0].size()));
    m_main.clear();
    for (FloatBuffer& line : m_network)
        line.clear();
    std::fill(std::begin(m_index), std::end(m_index), 0);
    m_networkWrite = 0;
    m_highState = m_lowState = 0.0f;
    std::fill(std::begin(m_dampState), std::end(m_dampState), 0.0f);
    for (long i = 0; i < kParameters; ++i)
        derive(i, getParameter(i));
    for (int i = 0; i < kSmoothed; ++i)
        m_current[i] = m_target[i].load(std::memory_order_relaxed);
    resize();
    m_resizes = 0;
    m_fade.store(0, std::memory_order_relaxed);
}

void EconomyReverb::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    if (frames <= 0 || !in || !out || m_networkLength < 16)
        return;
    constexpr auto relaxed = std::memory_order_relaxed;
    const bool inputSilent = (flags & kInputSilent) != 0;
    flags &= ~kOutputSilent;
    if (!tailContinues(flags, frames)) {
        flags |= kOutputSilent;
        if (!m_resizePending.load(std::memory_order_acquire))
            return;
        // A pending resize is carried out while the output stays reported silent.
    }
    if (m_resizePending.load(std::memory_order_acquire) && m_current[kWet] < 0.01f)
        resize();
    std::int32_t fade = m_fade.load(relaxed);
    if (fade > 0) {
        fade = static_cast<std::int32_t>(std::max<long>(0, fade - frames));
        m_fade.store(fade, relaxed);
    }

    // The network's read positions for this block.
    const int m = m_networkLength;
    int read[6];
    for (int j = 0; j < 6; ++j) {
        int r = m_networkWrite - static_cast<int>(kTapRatio[j] * m_size);
        while (r < 0)
            r += m;
        read[j] = r;
    }
    // Smoothing: the wet stays out while a resize waits or its countdown runs.
    const float c = dezipStep();
    float step[kSmoothed];
    for (int i = 0; i < kSmoothed; ++i) {
        float target = m_target[i].load(relaxed);
        if (i == kWet && (m_resizePending.load(std::memory_order_acquire) || fade > 0))
            target = 0.0f;
        step[i] = (target - m_current[i]) * c;
        if (std::fabs(step[i]) < 1e-6f) {
            m_current[i] = target;
            step[i] = 0.0f;
        }
    }

    const float t = m_t.load(relaxed);
    const float g1 = m_g1.load(relaxed);
    const float g2 = m_g2.load(relaxed);
    const float highCut = m_highCut.load(relaxed);
    const float lowCut = m_lowCut.load(relaxed);
    const float damping = m_damping.load(relaxed);
    const float allpass[6] = { 0.5f, 0.5f, 0.5f, 0.5f, g1, g2 };
    float* a = m_main.data();
    float* line[kLines] = { m_network[0].data(), m_network[1].data(), m_network[2].data(), m_network[3].data() };
    std::int32_t* p = m_index;
    const int length = m_mainLength;
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    float* v = m_current;
    int wc = m_networkWrite;
    for (long n = 0; n < frames; ++n) {
        const float xL = inL[n];
        const float xR = inR[n];
        const float x = xL + xR + ZqEffect::DENORM;
        m_highState += (x - m_highState) * highCut;
        m_lowState += (m_highState - m_lowState) * lowCut;
        float y = m_highState - m_lowState + ZqEffect::DENORM;
        // Six allpass sections on the one line: section k reads p[k+1] and writes p[k].
        for (int k = 0; k < 6; ++k) {
            const float input = y;
            y = a[p[k + 1]] - allpass[k] * input;
            a[p[k]] = input + allpass[k] * y;
        }
        a[p[6]] = y;
        const float early = a[p[7]];
        for (int k = 0; k < kIndices; ++k)
            --p[k];
        if (p[m_nextToWrap] < 0) {
            p[m_nextToWrap] = length - 1;
            m_nextToWrap = m_nextToWrap + 1 < kIndices ? m_nextToWrap + 1 : 0;
        }
        // The network: a Householder matrix over the damped line outputs.
        const float f = 0.5f * t * (m_dampState[0] + m_dampState[1] + m_dampState[2] + m_dampState[3]) + early;
        wc = wc + 1 < m ? wc + 1 : 0;
        for (int j = 0; j < kLines; ++j)
            line[j][wc] = f - t * m_dampState[j];
        for (int& r : read)
            r = r + 1 < m ? r + 1 : 0;
        for (int j = 0; j < kLines; ++j)
            m_dampState[j] += (line[j][read[j]] - m_dampState[j]) * damping;
        const float lateL = line[3][read[3]] - line[3][read[4]];
        const float lateR = line[2][read[5]] - line[2][read[2]];
        for (int i = 0; i < kSmoothed; ++i)
            v[i] += step[i];
        const float side = (lateR - lateL) * v[kWidthAmount];
        outL[n] = v[kWet] * (early + side + lateL) + v[kDry] * xL;
        outR[n] = v[kWet] * (early - side + lateR) + v[kDry] * xR;
    }
    m_networkWrite = wc;
    if (inputSilent && !outputIsSilent(out, frames, offset, 2, ZqEffect::SILENT))
        m_tailCounter = tailLength();
}
