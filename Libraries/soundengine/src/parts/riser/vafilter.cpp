#include "soundengine/parts/riser/vafilter.h"

#include <algorithm>

namespace
{

double clampd(double x, double lo, double hi) noexcept
{
    return std::min(hi, std::max(lo, x));
}

double flushed(double x) noexcept
{
    return std::fabs(x) < 1e-18 ? 0.0 : x;
}

constexpr const char* kResponseNames[VAFilter::kResponses]
    = { "LP4", "LP3", "LP2", "LP1", "BP2", "BP4", "HP2+LP1", "HP3+LP1", "HP4", "HP3", "HP2", "HP1", "BR2", "BR4",
          "BR2+LP1", "BR2+LP2", "HP1+BR2", "BP2+BR2", "HP1+LP2", "HP1+LP3", "AP3", "AP3+LP1", "HP1+AP3" };

} // namespace

const std::array<std::array<double, 5>, VAFilter::kResponses>& VAFilter::responses() noexcept
{
    static constexpr std::array<std::array<double, 5>, kResponses> table { {
        { 0, 0, 0, 0, 1 },
        { 0, 0, 0, 1, 0 },
        { 0, 0, 1, 0, 0 },
        { 0, 1, 0, 0, 0 },
        { 0, 1, -1, 0, 0 },
        { 0, 0, 2, -4, 2 },
        { 0, 1, -2, 1, 0 },
        { 0, 1, -3, 3, -1 },
        { 1, -4, 6, -4, 1 },
        { 1, -3, 3, -1, 0 },
        { 1, -2, 1, 0, 0 },
        { 1, -1, 0, 0, 0 },
        { 1, -2, 2, 0, 0 },
        { 1, -3, 5, -4, 2 },
        { 0, 1, -2, 2, 0 },
        { 0, 0, 1, -2, 2 },
        { 1, -3, 4, -2, 0 },
        { 0, 2, -6, 8, -4 },
        { 0, 0, 1, -1, 0 },
        { 0, 0, 0, 2, -2 },
        { 1, -3, 6, -4, 0 },
        { 0, 1, -3, 6, -4 },
        { 1, -4, 9, -10, 4 },
    } };
    return table;
}

const char* VAFilter::responseName(int t) noexcept
{
    return t >= 0 && t < kResponses ? kResponseNames[t] : "";
}

VAFilter::VAFilter(std::int64_t type_, double cutoff_, double resonance_)
    : type(type_)
    , cutoff(cutoff_)
    , resonance(resonance_)
{
}

void VAFilter::reset(const double& rate) noexcept
{
    if (rate != m_sampleRate) {
        m_sampleRate = rate;
        m_inverseRate = 1.0 / rate;
        m_lowCutThreshold = 200.0 / rate;
    }
    m_resonanceCurve = 0.0;
    m_inputOffset = 1e-15;
    m_targetCutoff = m_smoothedCutoff = 0.01;
    m_mix = { 0, 0, 0, 0, 1 };
    m_resonatorState1 = m_resonatorState2 = m_energy = m_previousInput = 0.0;
    m_stage.fill(0.0);
    m_lowCutBoost = 0.001;
    m_appliedType = -1;
    controlCountdown = 0;
}

void VAFilter::render(const double& in, double& out, double cutoffNow) noexcept
{
    m_resonatorState1 = flushed(m_resonatorState1);
    m_resonatorState2 = flushed(m_resonatorState2);
    for (double& s : m_stage)
        s = flushed(s);
    if (type != m_appliedType) {
        m_appliedType = type;
        m_mix.fill(0.0);
        if (type >= 0 && type < kResponses)
            m_mix = responses()[static_cast<std::size_t>(type)];
    }
    if (controlCountdown-- <= 0) {
        controlCountdown = 32;
        m_targetCutoff = clampd(2.0 * cutoffNow, 4e-6, 0.99);
        const double r = 0.8 * clampd(resonance, 0.0, 1.0);
        m_resonanceCurve = ((r - 3.0) * r + 3.0) * r + 0.042;
    }
    m_smoothedCutoff = 0.95 * m_smoothedCutoff + 0.05 * clampd(m_targetCutoff, 4e-6, 0.99);
    m_lowCutBoost = m_lowCutThreshold > m_smoothedCutoff ? 1.0 : 0.001;

    const double x = m_smoothedCutoff - 0.5;
    const double x2 = x * x;
    const double g = ((-2.20061887388 * x2 - 1.14241727129) * x2 - 1.57685700256) * x;
    const double k = (m_resonanceCurve - 0.04 * m_energy) * (1.0 - g * g) * 0.5;
    const double r = (2.72 * k + 0.64) * k + 1.0;
    const double feedback = k * r * (2.0 + k * r - r);

    const double m = in + m_inputOffset;
    const double o = (m + m_resonatorState1) * feedback;
    const double v = m_resonatorState1 + o;
    const double t = (std::fabs(v + 4.0) - std::fabs(v - 4.0)) / 2.0;
    m_lastFeedback = t;
    m_resonatorState1 = m_resonatorState2 + 2.0 * g * t;
    m_resonatorState2 = -g * g * t - o;
    const double u0 = m + t;
    m_energy = 0.995 * m_energy + 0.005 * (t * t + m_lowCutBoost);

    const double a = (1.0 - g) / 2.0;
    auto& s = m_stage;
    const double y1 = s[0] + a * (m_previousInput + u0 - 2.0 * s[0]);
    const double y2 = s[1] + a * (s[0] + y1 - 2.0 * s[1]);
    const double y3 = s[2] + a * (s[1] + y2 - 2.0 * s[2]);
    const double y4 = s[3] + a * (s[2] + y3 - 2.0 * s[3]);
    m_previousInput = u0;
    s = { y1, y2, y3, y4 };
    out = m_mix[0] * u0 + m_mix[1] * y1 + m_mix[2] * y2 + m_mix[3] * y3 + m_mix[4] * y4;
}

const std::array<float, 500>& cheapLfoPumpTable() noexcept
{
    static const std::array<float, 500> table = [] {
        struct Run {
            int last;
            float value;
        };
        static constexpr Run runs[] = { { 11, 0.026254f }, { 22, 0.010343f }, { 34, 0.011095f }, { 46, 0.011898f },
            { 57, 0.012753f }, { 69, 0.013665f }, { 80, 0.014635f }, { 92, 0.015668f }, { 104, 0.016767f },
            { 115, 0.017934f }, { 127, 0.019177f }, { 138, 0.020496f }, { 150, 0.021898f }, { 162, 0.023385f },
            { 173, 0.024963f }, { 185, 0.026636f }, { 196, 0.028409f }, { 208, 0.030285f }, { 220, 0.032273f },
            { 231, 0.034378f }, { 243, 0.036603f }, { 255, 0.038955f }, { 266, 0.041441f }, { 278, 0.044065f },
            { 289, 0.046832f }, { 301, 0.049754f }, { 313, 0.052834f }, { 324, 0.056081f }, { 336, 0.059499f },
            { 347, 0.063098f }, { 359, 0.066883f }, { 371, 0.070863f }, { 382, 0.07504f }, { 394, 0.079431f },
            { 405, 0.084041f }, { 417, 0.088876f }, { 429, 0.093945f }, { 440, 0.099256f }, { 452, 0.104816f },
            { 464, 0.110635f }, { 475, 0.116713f }, { 487, 0.123072f }, { 498, 0.129715f }, { 499, 0.026254f } };
        std::array<float, 500> t {};
        int i = 0;
        for (const Run& run : runs)
            for (; i <= run.last; ++i)
                t[static_cast<std::size_t>(i)] = run.value;
        return t;
    }();
    return table;
}
