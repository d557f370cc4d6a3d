#include "soundengine/parts/effects/nonlinearreverb.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

struct ReverbTypes {
    qkParameterTypeSquared dryDelay { 0.0f, 1500.0f, "%.0f", "ms" };
    qkParameterTypeSquared preDelay { 0.0f, 250.0f, "%.0f", "ms" };
    qkParameterTypeSquared time { 0.0f, 1000.0f, "%.0f", "ms" };
    qkParameterTypeString shape { "Gated|Reverse", -1 };
};

const ReverbTypes& types()
{
    static const ReverbTypes t;
    return t;
}

constexpr auto entry = &qkParameterInfo::withDisplay;

std::vector<qkParameterInfo> parameterTable()
{
    const ReverbTypes& t = types();
    return {
        entry("DryDelay", "Dry Delay", 0.0f, &t.dryDelay),
        entry("PreDelay", "Pre-Delay", 0.0f, &t.preDelay),
        entry("RevTime", "Time", 0.5f, &t.time),
        entry("Diffusion", "Diffusion", 1.0f, &ZqEffect::P_Percent()),
        entry("LowCut", "Low Cut", 0.5f, &ZqEffect::P_LowCut()),
        entry("HighCut", "High Cut", 0.75f, &ZqEffect::P_HighCut()),
        entry("Width", "Width", 0.5f, &ZqEffect::P_Percent()),
        entry("Shape", "Shape", 0.0f, &t.shape),
        entry("Mix", "Mix", 0.5f, &ZqEffect::P_Percent()),
    };
}

// The allpass lengths of the gated head (times the scale) and of the reverse cascade (times b).
constexpr int kGatedAllpasses[6] = { 659, 971, 1433, 2113, 3119, 4603 };
constexpr int kReverseLengths[17]
    = { 479, 719, 1069, 1567, 2309, 503, 757, 1123, 1657, 2447, 3607, 659, 967, 1433, 2113, 3119, 4603 };

float gatedScale(float sampleRate, int g) noexcept
{
    return std::max(0.005f, sampleRate * static_cast<float>(g) * 0.1f / 48000.0f);
}

// Frames of a time in ms, at least 0 and at most `limit`.
int framesOf(float ms, float sampleRate, int limit) noexcept
{
    return std::clamp(static_cast<int>(ms * 0.001f * sampleRate), 0, limit);
}

int memoryFor(float sampleRate) noexcept
{
    const float r = std::isfinite(sampleRate) && sampleRate > 0.0f ? std::min(sampleRate, 384000.0f) : 44100.0f;
    return static_cast<int>(1.65f * r);
}

} // namespace

const int NonLinearReverb::kTapRows[7][6] = {
    { 1, 1512, 378, 252, 216, 168 },
    { 1, 1680, 336, 280, 240, 210 },
    { 1, 2520, 504, 360, 315, 280 },
    { 1, 3465, 693, 495, 385, 315 },
    { 2, 2520, 504, 360, 315, 280 },
    { 2, 3465, 693, 495, 385, 315 },
    { 3, 2520, 504, 360, 315, 280 },
};

NonLinearReverb::NonLinearReverb(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(parameterTable(), parent, info)
    , m_mixEntry(*qkDSP::getParameterInfo(kMix))
{
    for (long i = 0; i < kParameters; ++i)
        derive(i, getParameter(i));
}

NonLinearReverb::~NonLinearReverb() = default;

void NonLinearReverb::prepare(float sampleRate)
{
    const std::size_t a = static_cast<std::size_t>(memoryFor(sampleRate));
    if (m_memory.size() < a + 1)
        m_memory.reset(a + 1);
    if (m_line.size() < 2 * a + 2)
        m_line.reset(2 * a + 2);
}

const qkParameterInfo* NonLinearReverb::getParameterInfo(long index)
{
    if (index == kMix && m_ownMixDefault.load(std::memory_order_acquire))
        return &m_mixEntry;
    return qkDSP::getParameterInfo(index);
}

bool NonLinearReverb::setData(long id, const void*, long)
{
    if (id != kFullyWetId)
        return false;
    // This instance's own default, not the class table's.
    m_mixEntry.defaultValue = 1.0f;
    m_ownMixDefault.store(true, std::memory_order_release);
    setParameter(kMix, 1.0f);
    return true;
}

void NonLinearReverb::setParameter(long index, float value)
{
    const float before = index >= 0 && index < kParameters ? getParameter(index) : 0.0f;
    qkDSP::setParameter(index, value);
    derive(index, before);
}

void NonLinearReverb::derive(long index, float before) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    if (index < 0 || index >= kParameters)
        return;
    const float v = getParameter(index);
    const float rate = sampleRate();
    const bool changed = std::fabs(v - before) > 0.001f;
    switch (index) {
    case kDryDelay:
        m_dryPending.store(true, std::memory_order_release);
        break;
    case kPreDelay:
    case kShape:
        if (changed)
            m_rebuildPending.store(true, std::memory_order_release);
        break;
    case kRevTime:
        if (changed) {
            m_holdOffRequest.store(static_cast<std::int32_t>(v * 1.2f * rate), relaxed);
            m_holdOffRequests.fetch_add(1, std::memory_order_release);
            m_rebuildPending.store(true, std::memory_order_release);
        }
        break;
    case kLowCut:
        m_kL.store(onePoleCoeff(P_LowCut().value2float(v) / rate), relaxed);
        break;
    case kHighCut:
        m_kH.store(v > 0.99f ? 1.0f : onePoleCoeff(P_HighCut().value2float(v) / rate), relaxed);
        break;
    case kWidth:
        m_widthTarget.store(0.5f - 0.5f * v, relaxed);
        derive(kMix, getParameter(kMix));
        break;
    case kMix: {
        const float width = getParameter(kWidth);
        m_dryTarget.store(1.0f - v * v, relaxed);
        m_wetTarget.store((0.1f - 0.04f * width) * (v < 0.5f ? 2.0f * v * v : v), relaxed);
        break;
    }
    default:
        break;
    }
}

NonLinearReverb::GatedLayout NonLinearReverb::gatedLayout(float time, float sampleRate, int memory) noexcept
{
    GatedLayout layout;
    const float n = 0.716f * time * time * sampleRate;
    const int whole = static_cast<int>(n);
    if (n > 7560.0f) {
        layout.g = whole / 2520;
        layout.row = 2;
    } else {
        layout.row = std::clamp(whole / 1100, 0, 6);
        layout.g = kTapRows[layout.row][0];
    }
    // A layout longer than the memory would overlap its own recirculating
    // combs: g comes down until the segments fit.
    const auto length = [&](int g) {
        const float e = gatedScale(sampleRate, g);
        long total = 0;
        for (int length : kGatedAllpasses)
            total += static_cast<long>(static_cast<float>(length) * e);
        for (int j = 1; j <= 5; ++j)
            total += static_cast<long>(g) * kTapRows[layout.row][j];
        return total;
    };
    while (layout.g > 1 && length(layout.g) > memory)
        --layout.g;
    return layout;
}

void NonLinearReverb::resize() noexcept
{
    const float rate = sampleRate();
    m_rebuildPending.store(false, std::memory_order_relaxed);
    m_preOffset = 2 * framesOf(types().preDelay.value2float(getParameter(kPreDelay)), rate, m_a);
    m_reverse = getParameter(kShape) >= 0.5f;
    const float t = getParameter(kRevTime);
    const int wrapAt = m_a + 1;
    const auto next = [&](int from, long length) {
        const long p = from + std::max(0L, length) % wrapAt;
        return static_cast<int>(p >= wrapAt ? p - wrapAt : p);
    };
    if (!m_reverse) {
        m_layout = gatedLayout(t, rate, wrapAt);
        const int g = m_layout.g;
        const int* row = kTapRows[m_layout.row];
        const float e = gatedScale(rate, g);
        m_p[0] = 0;
        m_tapsReady = false;
        for (int i = 0; i < 6; ++i)
            m_p[static_cast<std::size_t>(i + 1)]
                = next(m_p[static_cast<std::size_t>(i)], static_cast<long>(static_cast<float>(kGatedAllpasses[i]) * e));
        for (int j = 0; j < 5; ++j)
            m_p[static_cast<std::size_t>(7 + j)]
                = next(m_p[static_cast<std::size_t>(6 + j)], static_cast<long>(g) * row[j + 1]);
        for (std::size_t i = 12; i < kPositions; ++i)
            m_p[i] = m_p[11];
    } else {
        const float tt = std::max(0.04f, t);
        const float b = rate * 2.5f * tt * tt / 48000.0f;
        for (int i = 0; i < 17; ++i)
            m_p[static_cast<std::size_t>(i + 1)]
                = next(m_p[static_cast<std::size_t>(i)], static_cast<long>(b * static_cast<float>(kReverseLengths[i])));
    }
}

void NonLinearReverb::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    const int wanted = memoryFor(sampleRate());
    // prepare() sized both memories for this rate; a rate it was not told of gets what fits.
    const int room = std::min(static_cast<int>(m_memory.size()) - 1, static_cast<int>(m_line.size()) / 2 - 1);
    m_a = std::max(0, std::min(wanted, room));
    m_p.fill(0);
    m_memory.clear();
    m_line.clear();
    m_d = 1;
    m_hold = 2 * static_cast<std::int64_t>(m_a) + 1;
    m_h1 = m_h2 = m_l = 0.0f;
    for (long i = 0; i < kParameters; ++i)
        derive(i, getParameter(i));
    m_width = m_widthTarget.load(std::memory_order_relaxed);
    m_dry = m_dryTarget.load(std::memory_order_relaxed);
    m_wet = m_wetTarget.load(std::memory_order_relaxed);
    if (m_a > 0)
        resize();
    if (m_reverse)
        m_width = 0.33f - 0.66f * m_width; // the reverse shape's own width law
    m_tapsReady = true;
    m_holdOff = 0;
    m_holdOffTaken = m_holdOffRequests.load(std::memory_order_acquire);
    m_dryOffset = 2 * framesOf(types().dryDelay.value2float(getParameter(kDryDelay)), sampleRate(), m_a);
    m_dryPending.store(false, std::memory_order_relaxed);
    m_rebuildPending.store(false, std::memory_order_relaxed);
    m_tailCounter = 0;
}

float NonLinearReverb::allpass(int in, int out, float k, float x) noexcept
{
    float* memory = m_memory.data();
    const float o = memory[out] - k * x;
    memory[in] = x + k * o;
    return o;
}

void NonLinearReverb::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    if (frames <= 0 || !in || !out || m_a < 2)
        return;
    const bool inputSilent = (flags & kInputSilent) != 0;
    bool dryPending = m_dryPending.load(std::memory_order_acquire);
    bool rebuildPending = m_rebuildPending.load(std::memory_order_acquire);
    if (!inputSilent) {
        m_tailCounter = m_hold;
        flags &= ~kOutputSilent;
    } else if (m_tailCounter >= 1) {
        m_tailCounter -= frames;
        flags &= ~kOutputSilent;
    } else {
        flags |= kOutputSilent;
        if (!dryPending && !rebuildPending)
            return;
    }

    const float rate = sampleRate();
    const std::int32_t requests = m_holdOffRequests.load(std::memory_order_acquire);
    if (requests != m_holdOffTaken) {
        m_holdOffTaken = requests;
        m_holdOff = m_holdOffRequest.load(std::memory_order_relaxed);
    }
    if (dryPending && m_dry < 0.01f) {
        m_dryOffset = 2 * framesOf(types().dryDelay.value2float(getParameter(kDryDelay)), rate, m_a);
        m_dryPending.store(false, std::memory_order_relaxed);
        dryPending = false;
    }
    if (rebuildPending && m_wet < 0.01f) {
        resize();
        rebuildPending = false;
    }
    const bool holding = m_holdOff > 0;
    if (holding)
        m_holdOff = static_cast<std::int32_t>(std::max<long>(0, m_holdOff - frames));

    // Glides, fixed for the block.
    const float s = dezipStep();
    const float widthTarget = m_widthTarget.load(std::memory_order_relaxed);
    const float targets[3] = { m_reverse ? 0.33f - 0.66f * widthTarget : widthTarget,
        dryPending ? 0.0f : m_dryTarget.load(std::memory_order_relaxed),
        rebuildPending || holding ? 0.0f : m_wetTarget.load(std::memory_order_relaxed) };
    float* current[3] = { &m_width, &m_dry, &m_wet };
    float step[3];
    for (int i = 0; i < 3; ++i) {
        step[i] = (targets[i] - *current[i]) * s;
        if (std::fabs(step[i]) < SILENT) {
            *current[i] = targets[i];
            step[i] = 0.0f;
        }
    }

    const float c = 0.6f * getParameter(kDiffusion) + 0.4f;
    const float k[6] = { c * 0.69f, c * 0.59f, c * 0.49f, c * 0.39f, c * 0.29f, c * 0.19f };
    const float kr[6] = { c * 0.64f, c * 0.54f, c * 0.44f, c * 0.34f, c * 0.24f, c * 0.14f };
    const float kH = m_kH.load(std::memory_order_relaxed);
    const float kL = m_kL.load(std::memory_order_relaxed);
    const float gain = m_reverse ? 8.0f : 2.0f;
    float* line = m_line.data();
    float* memory = m_memory.data();
    const int top = 2 * m_a + 1;
    const int lineFloats = 2 * m_a + 2;
    const auto wrapLine = [lineFloats](int r) { return r > lineFloats - 1 ? r - lineFloats : r; };
    std::array<int, kPositions>& p = m_p;
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    for (long n = 0; n < frames; ++n) {
        const float xL = inL[n];
        const float xR = inR[n];
        m_width += step[0];
        m_dry += step[1];
        m_wet += step[2];
        const int d = m_d;
        line[d] = xL;
        line[d - 1] = xR;
        m_d = d <= 1 ? top : d - 2;
        const int r = wrapLine(d + m_preOffset);
        const float q = line[r] + line[r - 1];
        const int dr = wrapLine(d + m_dryOffset);
        const float dryL = line[dr];
        const float dryR = line[dr - 1];
        const float x = q * gain + DENORM;
        m_h1 += (x - m_h1) * kH;
        m_h2 += (m_h1 - m_h2) * kH;
        m_l += (m_h2 - m_l) * kL;
        const float u = m_h2 - m_l + DENORM;
        if (!m_reverse) {
            float m = u;
            for (int i = 0; i < 6; ++i)
                m = allpass(p[static_cast<std::size_t>(i)], p[static_cast<std::size_t>(i + 1)], k[i], m);
            float left = 0.0f, right = 0.0f;
            if (m_tapsReady) {
                const float mm = m - memory[p[7]];
                memory[p[6]] = m;
                float y[4];
                for (int j = 0; j < 4; ++j) {
                    y[j] = mm + memory[p[static_cast<std::size_t>(8 + j)]];
                    memory[p[static_cast<std::size_t>(7 + j)]] = y[j];
                }
                left = y[0] - y[1] + y[3];
                right = y[0] - y[1] + y[2];
            } else {
                // Until the combs have been swept once they take zeros, so no old layout recirculates.
                for (int j = 6; j <= 10; ++j)
                    memory[p[static_cast<std::size_t>(j)]] = 0.0f;
            }
            const float delta = (left - right) * m_width;
            outL[n] = m_wet * (left - delta) + m_dry * dryL;
            outR[n] = m_wet * (right + delta) + m_dry * dryR;
        } else {
            float a = u;
            for (int i = 0; i < 4; ++i)
                a = allpass(p[static_cast<std::size_t>(i)], p[static_cast<std::size_t>(i + 1)], k[i], a);
            const float a4 = a;
            const float a5 = allpass(p[4], p[5], k[4], a4);
            float mid = a5;
            for (int i = 0; i < 6; ++i)
                mid = allpass(p[static_cast<std::size_t>(5 + i)], p[static_cast<std::size_t>(6 + i)], kr[i], mid);
            float side = memory[p[12]] - k[0] * a5;
            memory[p[11]] = a4 + k[0] * a5;
            for (int i = 0; i < 5; ++i)
                side
                    = allpass(p[static_cast<std::size_t>(12 + i)], p[static_cast<std::size_t>(13 + i)], k[1 + i], side);
            outL[n] = m_wet * (mid - side * m_width) + m_dry * dryL;
            outR[n] = 1.155f * m_wet * (mid + side * m_width) + m_dry * dryR;
        }
        for (std::size_t i = 0; i < kPositions; ++i) {
            if (--p[i] < 0) {
                p[i] = m_a;
                if (i == 10 && !m_reverse)
                    m_tapsReady = true;
            }
        }
    }
    if (!std::isfinite(m_h1 + m_h2 + m_l)) {
        // A non-finite input sample would hold the input filter for good.
        m_h1 = m_h2 = m_l = 0.0f;
    }
    if (inputSilent && !outputIsSilent(out, frames, offset, 2, SILENT))
        m_tailCounter = m_hold;
}
