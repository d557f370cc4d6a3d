#include "soundengine/parts/effects/maximizer.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

// The ramp window of the look-ahead path (w_k + w_(5-k) = 1).
constexpr float kWindow[Maximizer::kSteps]
    = { 0.0553936f, 0.1982507f, 0.3935861f, 0.606414f, 0.8017492f, 0.9446064f, 1.0f, 1.0f };

struct MaximizerTypes {
    qkParameterTypeFloat threshold { -40.0f, 0.0f, "%.1f", "dB" };
    qkParameterTypeFloat ceiling { -20.0f, 0.0f, "%.1f", "dB FS" };
    qkParameterTypeSquared latency { 0.0f, 20.0f, "%.1f", "ms" };
    qkParameterTypeExp release { 0.01f, 10.0f, "", "s" };
    qkParameterTypeString knee { "Hard|Soft", -1 };
    qkParameterTypeExp lowMono { 10.0f, 1000.0f, "", "Hz" };
};

const MaximizerTypes& types()
{
    static const MaximizerTypes t;
    return t;
}

constexpr auto entry = &qkParameterInfo::withDisplay;

std::vector<qkParameterInfo> parameterTable()
{
    const MaximizerTypes& t = types();
    return {
        entry("Threshold", "Threshold", 0.5f, &t.threshold),
        entry("Ceiling", "Ceiling", 0.75f, &t.ceiling),
        entry("LookAhead", "Latency", 0.0f, &t.latency),
        entry("Release", "Release", 0.5f, &t.release),
        entry("Knee", "Knee", 0.0f, &t.knee),
        entry("LowMono", "LF Mono", 0.0f, &t.lowMono),
    };
}

int lookAheadRoom(float rate) noexcept
{
    return static_cast<int>(0.022f * rate);
}

} // namespace

Maximizer::Maximizer(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(parameterTable(), parent, info)
{
    prepare(44100.0f);
    for (long i = 0; i < kParameters; ++i)
        derive(i);
}

Maximizer::~Maximizer() = default;

void Maximizer::prepare(float rate)
{
    const std::size_t needed = static_cast<std::size_t>(lookAheadRoom(rate) + kMaxPiece);
    for (FloatBuffer& line : m_lines)
        if (line.size() < needed)
            line.reset(needed);
    if (m_envelope.size() < static_cast<std::size_t>(kMaxPiece))
        m_envelope.reset(kMaxPiece);
}

void Maximizer::setParameter(long index, float value)
{
    qkDSP::setParameter(index, value);
    derive(index);
}

void Maximizer::derive(long index) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const float rate = sampleRate();
    switch (index) {
    case kThreshold:
    case kCeiling:
        m_inputGain.store(std::exp((1.0f - getParameter(kThreshold)) * 4.60517f), relaxed);
        m_ceiling.store(0.99f * std::exp(-(1.0f - getParameter(kCeiling)) * 2.3026f), relaxed);
        break;
    case kLookAhead: {
        const float v = getParameter(kLookAhead);
        const int samples = static_cast<int>(0.02f * rate * v * v);
        m_stepLength.store(std::max(samples / kSteps, 1), relaxed);
        m_minimal.store(v < 0.1f, relaxed);
        break;
    }
    case kRelease:
        m_release.store(1.0f - std::exp(-std::exp(4.5f - 4.5f * getParameter(kRelease)) / rate), relaxed);
        break;
    case kKnee:
        m_soft.store(types().knee.value2int(getParameter(kKnee)) == 1 ? 1.0f : 0.0f, relaxed);
        break;
    case kLowMono: {
        const float v = getParameter(kLowMono);
        const float hz = v < 0.01f ? 1.0f : types().lowMono.value2float(v);
        m_monoCoeff.store(ZqEffect::onePoleCoeff(hz / rate), relaxed);
        break;
    }
    default:
        break;
    }
}

const char* Maximizer::getData(long id, long& size)
{
    if (id == kMeterId) {
        float peak = m_inputPeak.load(std::memory_order_relaxed);
        while (!m_inputPeak.compare_exchange_weak(peak, peak + (1e-8f - peak) * 0.1f, std::memory_order_acq_rel))
            ;
        m_meterValue = peak;
        size = static_cast<long>(sizeof m_meterValue);
        return reinterpret_cast<const char*>(&m_meterValue);
    }
    if (id == kGainMeterId) {
        const float m = m_gainMinimum.exchange(1.0f, std::memory_order_acq_rel);
        m_gainMeterValue = m > 0.01f ? 1.0f + 0.2171f * std::log(m) : 0.0f;
        size = static_cast<long>(sizeof m_gainMeterValue);
        return reinterpret_cast<const char*>(&m_gainMeterValue);
    }
    size = 0;
    return nullptr;
}

void Maximizer::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    const float rate = sampleRate();
    // prepare() sized the lines for this rate; a rate it was not told of gets what fits.
    const int room = static_cast<int>(std::min(m_lines[0].size(), m_lines[1].size()));
    const int reach = std::min(lookAheadRoom(rate), room / 2);
    const int maxFrames = info && info->getMaxFrames() > 0 ? info->getMaxFrames() : kMaxPiece;
    m_piece = std::clamp(std::min(maxFrames, static_cast<int>(m_envelope.size())), 1, std::max(1, room - reach));
    m_length = reach + m_piece;
    for (FloatBuffer& line : m_lines)
        line.clear();
    for (long i = 0; i < kParameters; ++i)
        derive(i);
    m_write = 0;
    m_stepCounter = 0;
    m_ramp = 1.0f;
    m_rampStep = 0.0f;
    m_gain = 1.0f;
    m_stepPeak = 0.0f;
    m_previousSum = 0.0f;
    m_fade = 0;
    m_peakDecay = 1.0f - std::exp(-4447.065f / rate);
    m_s1 = m_s2 = 0.0f;
    std::fill(std::begin(m_slots), std::end(m_slots), 0.0f);
    m_gainSmoothed = inputGain();
    m_ceilingSmoothed = ceiling();
    m_releaseNow = m_release.load(std::memory_order_relaxed);
    m_oldTap = m_newTap = std::min(lookAheadSamples(), m_length - m_piece);
    m_inputPeak.store(0.0f, std::memory_order_relaxed);
    m_gainMinimum.store(1.0f, std::memory_order_relaxed);
}

int Maximizer::later(int position, int back) const noexcept
{
    int p = position + back;
    while (p >= m_length)
        p -= m_length;
    while (p < 0)
        p += m_length;
    return p;
}

void Maximizer::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    if (frames <= 0 || !in || !out || m_length <= 0)
        return;
    flags &= ~kOutputSilent;
    if (!tailContinues(flags, frames)) {
        flags |= kOutputSilent;
        m_gainSmoothed = inputGain();
        m_ceilingSmoothed = ceiling();
        m_releaseNow = m_release.load(std::memory_order_relaxed);
        m_ramp = 1.0f;
        m_rampStep = 0.0f;
        m_inputPeak.store(0.0f, std::memory_order_relaxed);
        m_gainMinimum.store(1.0f, std::memory_order_relaxed);
        return;
    }
    // A block longer than the lines allow goes through in pieces.
    for (long done = 0; done < frames;) {
        const int n = static_cast<int>(std::min<long>(frames - done, m_piece));
        const float* input[2] = { in[0] + offset + done, in[1] + offset + done };
        float* output[2] = { out[0] + offset + done, out[1] + offset + done };
        renderPiece(input, output, n);
        done += n;
    }
}

void Maximizer::renderPiece(const float* const* in, float* const* out, int frames) noexcept
{
    float* a = m_lines[0].data();
    float* b = m_lines[1].data();
    const float dezip = dezipStep();
    const float gainTarget = inputGain();
    const float ceilingTarget = ceiling();
    float dG = (gainTarget - m_gainSmoothed) * dezip;
    if (std::fabs(dG) < ZqEffect::SILENT) {
        m_gainSmoothed = gainTarget;
        dG = 0.0f;
    }
    float dC = (ceilingTarget - m_ceilingSmoothed) * dezip;
    if (std::fabs(dC) < ZqEffect::SILENT) {
        m_ceilingSmoothed = ceilingTarget;
        dC = 0.0f;
    }
    const int step = std::min(stepLength(), (m_length - m_piece) / kSteps);
    const int lookAhead = std::max(1, kSteps * std::max(step, 1));
    const bool minimal = minimalLatency();
    const float release = m_release.load(std::memory_order_relaxed);
    const float soft = m_soft.load(std::memory_order_relaxed);
    const float k = m_monoCoeff.load(std::memory_order_relaxed);

    // Write stage.
    const int first = m_write; // where sample 0 of the piece goes
    float peak = 0.0f;
    for (int i = 0; i < frames; ++i) {
        m_gainSmoothed += dG;
        const float l = in[0][i], r = in[1][i];
        peak = std::max(peak, std::min(1.0f, std::max(std::fabs(l), std::fabs(r))));
        const float lg = l * m_gainSmoothed, rg = r * m_gainSmoothed;
        const float mid = lg + rg;
        const float side = lg - rg;
        m_s1 += k * (side + ZqEffect::DENORM - m_s1);
        const float sideHigh = side - m_s1 - m_s2;
        m_s2 += k * sideHigh;
        a[m_write] = mid + sideHigh;
        b[m_write] = mid - sideHigh;
        m_write = m_write == 0 ? m_length - 1 : m_write - 1;
    }
    float seen = m_inputPeak.load(std::memory_order_relaxed);
    while (peak > seen && !m_inputPeak.compare_exchange_weak(seen, peak, std::memory_order_acq_rel))
        ;

    float* envelope = m_envelope.data();
    if (minimal) {
        float e = 0.0f;
        for (int i = frames - 1; i >= 0; --i) {
            const int p = later(first, -i);
            e = std::max({ std::fabs(a[p]), std::fabs(b[p]), e + (1e-8f - e) * m_peakDecay });
            envelope[i] = e;
        }
    }
    float lowest = 1.0f;
    for (int i = 0; i < frames; ++i) {
        const int p = later(first, -i); // the analysis sample
        if (minimal) {
            const float x = envelope[i] + soft;
            const float g = x > 1.0f ? 1.0f / x : 1.0f;
            if (m_gain > g) {
                m_gain = g;
                m_releaseNow = release;
            } else {
                m_gain += (g - m_gain) * m_releaseNow;
            }
            lowest = std::min(lowest, m_gain);
        } else {
            const float sum = a[p] + b[p];
            if (m_previousSum * sum < 0.0f)
                m_releaseNow = release;
            m_previousSum = sum;
            m_stepPeak = std::max({ m_stepPeak, std::fabs(a[p]), std::fabs(b[p]) });
            if (++m_stepCounter < step) {
                m_ramp += m_rampStep;
            } else {
                const float x = m_stepPeak + soft;
                m_stepPeak = 0.0f;
                const float y = x > 1.0f ? 1.0f / x - 1.0f : 0.0f;
                for (int s = 0; s < kSteps - 1; ++s)
                    m_slots[s] = std::min(kWindow[s] * y, m_slots[s + 1]);
                m_slots[kSteps - 1] = y;
                m_rampStep = (1.0f + m_slots[0] - m_ramp) / static_cast<float>(step);
                lowest = std::min(lowest, m_gain);
                m_stepCounter = 0;
                m_ramp += m_rampStep;
            }
            if (m_gain > m_ramp) {
                m_gain = m_ramp;
                m_releaseNow = 0.0f; // held until the next zero crossing
            } else {
                m_gain += (m_ramp - m_gain) * m_releaseNow;
            }
        }
        // Read stage: the old and the new tap, crossfaded.
        m_ceilingSmoothed += dC;
        const float f = static_cast<float>(m_fade) * (1.0f / kFadeSamples);
        const float scale = m_gain * m_ceilingSmoothed;
        out[0][i] = (a[m_oldTap] + (a[m_newTap] - a[m_oldTap]) * f) * scale;
        out[1][i] = (b[m_oldTap] + (b[m_newTap] - b[m_oldTap]) * f) * scale;
        m_oldTap = later(m_oldTap, -1);
        m_newTap = later(m_newTap, -1);
        if (++m_fade >= kFadeSamples) {
            m_fade = 0;
            m_oldTap = m_newTap;
            m_newTap = later(later(first, -(i + 1)), lookAhead);
        }
    }
    // A non-finite input must not hold the gain or the mono filter for good.
    if (!std::isfinite(m_gain + m_ramp + m_s1 + m_s2)) {
        m_gain = m_ramp = 1.0f;
        m_rampStep = 0.0f;
        m_s1 = m_s2 = 0.0f;
        std::fill(std::begin(m_slots), std::end(m_slots), 0.0f);
    }
    float known = m_gainMinimum.load(std::memory_order_relaxed);
    while (lowest < known && !m_gainMinimum.compare_exchange_weak(known, lowest, std::memory_order_acq_rel))
        ;
}
