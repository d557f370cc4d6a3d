#include "soundengine/parts/effects/spectral.h"

#include "soundengine/framework/zqutils.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

struct Types {
    qkParameterTypeExp frequency { 20.0f, 20000.0f, "", "Hz" };
    qkParameterTypeFloat level { -100.0f, 0.0f, "%.1f", "dB" };
    qkParameterTypeExp time { 0.01f, 10.0f, "", "s" };
};

const Types& types()
{
    static const Types t;
    return t;
}

std::vector<qkParameterInfo> table()
{
    using P = qkParameterInfo;
    const Types& t = types();
    std::vector<P> rows {
        P::withDisplay("MinFreq", "Min Freq", 0.0f, &t.frequency),
        P::withDisplay("MaxFreq", "Max Freq", 1.0f, &t.frequency),
        P::withDisplay("MinLev", "Min Level", 0.0f, &t.level),
        P::withDisplay("MaxLev", "Max Level", 1.0f, &t.level),
        P::withDisplay("Attack", "Attack", 0.0f, &t.time),
        P::withDisplay("Release", "Release", 0.0f, &t.time),
        P::withDisplay("Dissolve", "Dissolve", 0.0f, &ZqEffect::P_Percent()),
        P::withDisplay("Sync", "Sync", 0.0f, &ZqEffect::P_OffOn()),
        P::withDisplay("Rate", "Rate", 0.0f, &t.time),
    };
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i].index = static_cast<std::int32_t>(i);
    return rows;
}

// The input is cleaned into this many frames at a time before the transform.
constexpr long kChunk = 256;
constexpr float kInputCeiling = 1e4f;
// The overlapped frames add up to 0.75 per overlap (the window applied on the
// way in and out): the bin gains carry the inverse, so a passed band keeps
// its level.
constexpr float kOverlapNormal = 1.0f / (0.75f * static_cast<float>(Spectral::kOverlaps));

} // namespace

Spectral::Spectral(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(table(), parent, info)
    , m_random(ZqRandom::seedFor("Spectral", 0))
{
    (void)OverlapFFT::reset(kFrameSize, kOverlaps);
    std::fill(std::begin(m_bins), std::end(m_bins), 1.0f);
    for (long i = 0; i < kParameters; ++i)
        apply(i, getParameter(i));
}

Spectral::~Spectral() = default;

void Spectral::prepare(float)
{
    // The frames never change size: sized once, here and in the constructor.
    if (frameSize() != kFrameSize)
        (void)OverlapFFT::reset(kFrameSize, kOverlaps);
}

void Spectral::setParameter(long index, float value)
{
    if (index < 0 || index >= kParameters || !std::isfinite(value))
        return;
    qkDSP::setParameter(index, value);
    apply(index, std::clamp(getParameter(index), 0.0f, 1.0f));
}

void Spectral::apply(long index, float v) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const Types& t = types();
    switch (index) {
    case kMinFreq:
    case kMaxFreq: {
        const float hz = t.frequency.value2float(v);
        const auto at = static_cast<int>(std::min(hz * 4096.0f * samplePeriod() + 0.5f, 1e6f));
        (index == kMinFreq ? m_minIndex : m_maxIndex).store(at, relaxed);
        break;
    }
    case kMinLev:
    case kMaxLev:
        (index == kMinLev ? m_minPower : m_maxPower).store(v < 0.01f ? 0.0f : std::exp((v - 1.0f) * 23.0f), relaxed);
        break;
    case kAttack:
    case kRelease:
        (index == kAttack ? m_attack : m_release).store(std::exp(-4.6f * v), relaxed);
        break;
    case kDissolve:
        m_dissolve.store(v < 0.01f ? 0.0f : 1.0f - std::exp(-6.9f * v), relaxed);
        break;
    case kSync:
        m_sync.store(v >= 0.5f, relaxed);
        break;
    case kRate:
        m_rate.store(std::exp(-6.76f * v), relaxed);
        break;
    default:
        break;
    }
}

void Spectral::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    // The same size as before: the frames are cleared, not reallocated.
    (void)OverlapFFT::reset(kFrameSize, kOverlaps);
    // The result trails the input by a frame: the tail covers two at any rate.
    setTailLength(std::max<std::int64_t>(tailLength(), 2 * kFrameSize));
    std::fill(std::begin(m_bins), std::end(m_bins), 1.0f);
    std::fill(std::begin(m_mask), std::end(m_mask), false);
    m_timer = 0.0f;
    for (long i = 0; i < kParameters; ++i)
        setParameter(i, getParameter(i));
}

int Spectral::maskedBins() const noexcept
{
    return static_cast<int>(std::count(std::begin(m_mask), std::end(m_mask), true));
}

void Spectral::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    if (frames <= 0 || !in || !out)
        return;
    if (!tailContinues(flags, frames)) {
        flags |= kOutputSilent;
        return;
    }
    flags &= ~kOutputSilent;
    // Non-finite and runaway inputs are cleaned first, so no frame turns to NaN.
    float clean[kChunk];
    float* source[2] = { clean, clean };
    for (long at = 0; at < frames; at += kChunk) {
        const long n = std::min(kChunk, frames - at);
        const float* left = in[0] + offset + at;
        for (long k = 0; k < n; ++k)
            clean[k] = std::isfinite(left[k]) ? std::clamp(left[k], -kInputCeiling, kInputCeiling) : 0.0f;
        float* target[2] = { out[0] + offset + at, out[1] + offset + at };
        OverlapFFT::render(source, target, n, 0);
    }
}

bool Spectral::inBand(int j, int low, int high) const noexcept
{
    return high >= low ? (j >= low && j <= high) : (j <= high || j >= low);
}

void Spectral::processSpectrum(float* spectrum, int n) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    if (n != kFrameSize)
        return;
    ++m_spectra;
    for (int j = 0; j < n; j += 2)
        m_bins[j] = spectrum[j] * spectrum[j] + spectrum[j + 1] * spectrum[j + 1];

    m_timer += m_rate.load(relaxed);
    if (m_timer > 1.0f) {
        m_timer -= 1.0f;
        const float probability = m_dissolve.load(relaxed);
        for (int j = 0; j < n; j += 2)
            m_mask[j / 2] = unipolarRandom(m_random) < probability;
        ++m_draws;
    }

    const int low = m_minIndex.load(relaxed);
    const int high = m_maxIndex.load(relaxed);
    const float minPower = m_minPower.load(relaxed);
    const float maxPower = m_maxPower.load(relaxed);
    const float attack = m_attack.load(relaxed);
    const float release = m_release.load(relaxed);
    for (int j = 0; j < n; j += 2) {
        const int i = 2 * n - 1 - j;
        float gain = 0.0f;
        if (inBand(j, low, high)) {
            const float power = m_bins[j];
            float target = 1.0f;
            if (power < minPower || m_mask[j / 2])
                target = 1e-8f;
            else if (power > maxPower)
                target = maxPower / power;
            float& smoothed = m_bins[j + 1];
            smoothed += (target - smoothed) * (target > smoothed ? attack : release);
            gain = smoothed;
        }
        gain *= kOverlapNormal;
        spectrum[j] *= gain;
        spectrum[j + 1] *= gain;
        spectrum[i - 1] *= gain;
        spectrum[i] *= gain;
    }
}
