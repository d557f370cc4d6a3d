#include "soundengine/parts/effects/springreverb.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

const qkParameterType& predelayType()
{
    static const qkParameterTypeSquared type(0.0f, 250.0f, "%.0f", "ms");
    return type;
}

const qkParameterType& timeType()
{
    static const qkParameterTypeExp type(1.0f, 10.0f, "%.1f", "s");
    return type;
}

std::vector<qkParameterInfo> table()
{
    using P = qkParameterInfo;
    return {
        P::withDisplay("PreDelay", "Pre Delay", 0.1f, &predelayType()),
        P::withDisplay("RevTime", "Time", 0.6f, &timeType()),
        P::withDisplay("LowCut", "Low Cut", 0.5f, &ZqEffect::P_LowCut()),
        P::withDisplay("Diffusion", "Diffusion", 1.0f, &ZqEffect::P_Percent()),
        P::withDisplay("Width", "Width", 0.0f, &ZqEffect::P_Percent()),
        P::withDisplay("Mix", "Mix", 0.5f, &ZqEffect::P_Percent()),
    };
}

int wrapped(int at, int length) noexcept
{
    return at >= length ? at - length : at;
}

} // namespace

// Our spring's response: a dispersive burst peaking at about 1.1 ms and
// ringing down below 0.003 by its end, sampled at the two reduced rates.
// clang-format off
const std::array<float, 244> SpringReverb::IR14700 = {
#include "springreverb14700.inc"
};
const std::array<float, 266> SpringReverb::IR16000 = {
#include "springreverb16000.inc"
};
// clang-format on

void SpringReverb::Glide::step(float k) noexcept
{
    const float delta = (target.load(std::memory_order_relaxed) - current) * k;
    if (std::fabs(delta) < 1e-6f)
        snap();
    else
        current += delta;
}

SpringReverb::SpringReverb(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(table(), parent, info)
{
    m_mixInfo = *qkDSP::getParameterInfo(kMix);
    for (long i = 0; i < kParameters; ++i)
        apply(i, getParameter(i));
}

SpringReverb::~SpringReverb() = default;

void SpringReverb::prepare(float sampleRate)
{
    const auto main = static_cast<std::size_t>(std::floor(0.65f * sampleRate)) + 1;
    const auto line = static_cast<std::size_t>(std::floor(0.2f * sampleRate)) + 1;
    if (m_main.count() < main)
        m_main.reset(main);
    for (FloatBuffer& l : m_lines)
        if (l.count() < line)
            l.reset(line);
}

const qkParameterInfo* SpringReverb::getParameterInfo(long index)
{
    if (index != kMix)
        return qkDSP::getParameterInfo(index);
    m_mixInfo.defaultValue = m_fullMix.load(std::memory_order_relaxed) ? 1.0f : 0.5f;
    return &m_mixInfo;
}

bool SpringReverb::setData(long id, const void*, long)
{
    if (id != kDVCC)
        return false;
    m_fullMix.store(true, std::memory_order_relaxed);
    setParameter(kMix, 1.0f);
    return true;
}

void SpringReverb::setParameter(long index, float value)
{
    const float old = getParameter(index);
    qkDSP::setParameter(index, value);
    if (index == kPreDelay) {
        // Small moves of the knob do not interrupt the sound.
        if (std::fabs(getParameter(index) - old) > 0.001f)
            m_pending.store(true, std::memory_order_release);
        return;
    }
    apply(index, getParameter(index));
}

void SpringReverb::apply(long index, float v) noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const float rate = sampleRate();
    switch (index) {
    case kRevTime:
        m_feedback.target.store(0.4f * v + 0.5f, relaxed);
        apply(kDiffusion, getParameter(kDiffusion));
        break;
    case kLowCut:
        m_shelfCoefficient.target.store(onePoleCoeff((1000.0f * v * v + 100.0f) / rate), relaxed);
        m_shelfGain.target.store(4.0f * (1.0f - v) * (1.0f - v) - 1.0f, relaxed);
        break;
    case kDiffusion:
        m_allpass1.target.store(0.5f * v, relaxed);
        m_allpass2.target.store((v + 1.0f) * (0.15f * getParameter(kRevTime) + 0.25f), relaxed);
        break;
    case kWidth:
        m_width.target.store(0.5f - 0.5f * v, relaxed);
        apply(kMix, getParameter(kMix));
        break;
    case kMix: {
        m_dry.target.store(1.0f - v * v, relaxed);
        const float width = getParameter(kWidth);
        m_wet.target.store((0.4f - 0.07f * width) * (v > 0.5f ? 0.5f * v : v * v), relaxed);
        break;
    }
    default:
        break;
    }
}

void SpringReverb::resize() noexcept
{
    const float ms = predelayType().value2float(getParameter(kPreDelay));
    m_predelay = std::clamp(static_cast<int>(ms * 0.001f * sampleRate()), 0, static_cast<int>(0.25f * sampleRate()));
    m_c = std::floor(0.2f * sampleRate());
    m_pending.store(false, std::memory_order_release);
}

void SpringReverb::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    const float rate = sampleRate();
    if (info)
        prepare(rate); // the owner's thread: grows only
    const auto main = static_cast<int>(std::floor(0.65f * rate)) + 1;
    const auto line = static_cast<int>(std::floor(0.2f * rate)) + 1;
    const bool fits = m_main.count() >= static_cast<std::size_t>(main)
        && std::all_of(m_lines.begin(), m_lines.end(),
            [&](const FloatBuffer& l) { return l.count() >= static_cast<std::size_t>(line); });
    m_mainLength = fits ? main : 0;
    m_lineLength = fits ? line : 0;
    m_main.clear();
    for (FloatBuffer& l : m_lines)
        l.clear();
    m_i = m_k = 0;
    setTailLength(main - 1);
    m_shelf = 0.0f;
    m_damp = {};
    m_outs = {};
    m_dampCoefficient = onePoleCoeff(2500.0f / rate);
    for (WarpedLowpass5pole* f : { &m_before, &m_after }) {
        f->init();
        f->setFrequency(11000.0f / rate);
    }
    m_history = {};
    m_countdown = m_historyIndex = 1;
    m_held = 0.0f;
    m_factor = 3;
    float reduced = rate;
    while (reduced > 64000.0f) {
        reduced *= 0.5f;
        m_factor *= 2;
    }
    const bool fast = reduced > 46000.0f;
    m_response = fast ? IR16000.data() : IR14700.data();
    m_responseLength = fast ? static_cast<int>(IR16000.size()) : static_cast<int>(IR14700.size());
    for (long i = 0; i < kParameters; ++i)
        apply(i, getParameter(i));
    for (Glide* g :
        { &m_allpass1, &m_allpass2, &m_feedback, &m_shelfCoefficient, &m_shelfGain, &m_width, &m_wet, &m_dry })
        g->snap();
    resize();
    m_settle = 0;
}

void SpringReverb::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    if (frames <= 0)
        return;
    if (m_mainLength == 0) {
        // Never reset: nothing to play from.
        std::memset(out[0] + offset, 0, sizeof(float) * static_cast<std::size_t>(frames));
        std::memset(out[1] + offset, 0, sizeof(float) * static_cast<std::size_t>(frames));
        flags |= kOutputSilent;
        return;
    }
    const bool pending = m_pending.load(std::memory_order_acquire);
    if (!tailContinues(flags, frames)) {
        flags |= kOutputSilent;
        if (!pending)
            return;
    } else {
        flags &= ~kOutputSilent;
    }

    // A PreDelay change: out, switch, wait 0.1 s, in.
    if (pending && m_wet.current < 0.0001f) {
        resize();
        m_settle = static_cast<long>(0.1f * sampleRate());
    } else if (!pending && m_settle > 0) {
        m_settle -= frames;
    }
    // One glide step a block, as long as the block's frames of the dezip step.
    const float k = std::min(1.0f, dezipStep() * static_cast<float>(frames));
    for (Glide* g : { &m_allpass1, &m_allpass2, &m_feedback, &m_shelfCoefficient, &m_shelfGain, &m_width, &m_dry })
        g->step(k);
    if (m_pending.load(std::memory_order_relaxed) || m_settle > 0) {
        const float delta = (0.0f - m_wet.current) * k;
        m_wet.current = std::fabs(delta) < 1e-6f ? 0.0f : m_wet.current + delta;
    } else {
        m_wet.step(k);
    }

    const int M = m_mainLength;
    const int L = m_lineLength;
    const float rate = sampleRate();
    const int echo = static_cast<int>(std::floor(0.038f * rate));
    const int gOff = static_cast<int>(std::floor(0.29f * rate));
    const int hOff = gOff + static_cast<int>(std::floor(0.275f * m_c));
    const int tOff = hOff + static_cast<int>(std::floor(0.275f * 0.72f * m_c));
    const int uOff = tOff + static_cast<int>(std::floor(0.275f * 0.72f * 0.72f * m_c));
    const int vOff = uOff + static_cast<int>(std::floor(0.275f * 0.72f * 0.72f * 0.72f * m_c));
    const int jOff = m_predelay;
    const int wOff = jOff + echo;
    const int read[4] = { static_cast<int>(m_c), static_cast<int>(0.72f * m_c), static_cast<int>(0.72f * 0.72f * m_c),
        static_cast<int>(0.72f * 0.72f * 0.72f * m_c) };
    const int tap = static_cast<int>(0.05f * 0.72f * 0.72f * 0.72f * m_c);
    float* main = m_main.data();
    float* lines[4] = { m_lines[0].data(), m_lines[1].data(), m_lines[2].data(), m_lines[3].data() };
    const float k1 = m_allpass1.current, k2 = m_allpass2.current, f = m_feedback.current;
    const float shelfK = m_shelfCoefficient.current, shelfG = m_shelfGain.current;
    const float omega = m_width.current, W = m_wet.current, D = m_dry.current;
    const float* inL = in[0] + offset;
    const float* inR = in[1] + offset;
    float* outL = out[0] + offset;
    float* outR = out[1] + offset;
    for (long n = 0; n < frames; ++n) {
        const float xl = inL[n], xr = inR[n];
        // 1. Input delay and echo.
        main[m_i] = xl + xr + 1e-8f;
        const float x = (main[wrapped(m_i + wOff, M)] * 0.5f + main[wrapped(m_i + jOff, M)]) * 0.5f;
        // 2.-4. The response at the reduced rate, between two low-passes.
        const auto filtered = static_cast<float>(m_before.process(x));
        if (--m_countdown <= 0) {
            m_countdown = m_factor;
            m_historyIndex = m_historyIndex == 0 ? kHistory - 1 : m_historyIndex - 1;
            m_history[static_cast<std::size_t>(m_historyIndex)] = filtered;
            float sum = 0.0f;
            int at = m_historyIndex;
            for (int m = 0; m < m_responseLength; ++m) {
                sum += m_history[static_cast<std::size_t>(at)] * m_response[m];
                if (++at == kHistory)
                    at = 0;
            }
            m_held = sum;
        }
        const auto s = static_cast<float>(m_after.process(m_held));
        // 5. Low shelf.
        m_shelf += (s - m_shelf) * shelfK;
        const float y = s + shelfG * m_shelf + 1e-8f;
        // 6. Four allpasses.
        const int g = wrapped(m_i + gOff, M), h = wrapped(m_i + hOff, M), t = wrapped(m_i + tOff, M),
                  u = wrapped(m_i + uOff, M), v = wrapped(m_i + vOff, M);
        const float a1 = main[h] - k1 * y;
        main[g] = k1 * a1 + y;
        const float a2 = main[t] - k1 * a1;
        main[h] = k1 * a2 + a1;
        const float a3 = main[u] - k2 * a2;
        main[t] = k2 * a3 + a2;
        const float a4 = main[v] - k2 * a3;
        main[u] = k2 * a4 + a3;
        m_i = m_i == 0 ? M - 1 : m_i - 1;
        // 7. The feedback network.
        m_k = m_k == 0 ? L - 1 : m_k - 1;
        const float m = (a4 + f * (m_outs[0] + m_outs[1] + m_outs[2] + m_outs[3])) * 0.5f;
        for (int l = 0; l < 4; ++l)
            lines[l][m_k] = m - f * m_outs[static_cast<std::size_t>(l)];
        m_outs[0] = lines[0][wrapped(m_k + read[0], L)];
        m_outs[1] = lines[1][wrapped(m_k + read[1], L)];
        m_damp[0] += (lines[2][wrapped(m_k + read[2], L)] - m_damp[0]) * m_dampCoefficient;
        m_damp[1] += (lines[3][wrapped(m_k + read[3], L)] - m_damp[1]) * m_dampCoefficient;
        m_outs[2] = m_damp[0];
        m_outs[3] = m_damp[1];
        const float e1 = lines[0][wrapped(m_k + tap, L)];
        const float e2 = lines[1][wrapped(m_k + tap, L)];
        // 8. The stereo image.
        const float d = omega * (e2 - e1);
        outL[n] = W * (y + d + e1) + D * xl;
        outR[n] = W * (y - d + e2) + D * xr;
    }
    if ((flags & kInputSilent) && !outputIsSilent(out, frames, offset, 2, 1e-6f))
        m_tailCounter = tailLength();
}
