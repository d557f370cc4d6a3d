#include "soundengine/parts/riser/vaoscillator.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace
{

constexpr double kPi = 3.14159265358979323846;
constexpr double kLn2 = 0.69314718;

// splitmix64 over an atomic counter: every caller gets its own draw without a lock.
std::uint64_t nextRandom() noexcept
{
    static std::atomic<std::uint64_t> counter { 0x853C49E6748FEA9Bull };
    std::uint64_t z = counter.fetch_add(0x9E3779B97F4A7C15ull, std::memory_order_relaxed) + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// A Blackman-windowed sinc whose zero crossings lie 1.125 samples apart,
// centred on entry 511 and integrated into a unit step minus one.
std::array<double, VAOscillator::kStepTableSize> makeStepTable()
{
    constexpr int kLast = 1022;
    std::array<double, VAOscillator::kStepTableSize> impulse {};
    double sum = 0.0;
    for (int j = 0; j <= kLast; ++j) {
        const double x = (j - 511) / 72.0;
        const double sinc = j == 511 ? 1.0 : std::sin(kPi * x) / (kPi * x);
        const double a = 2.0 * kPi * j / kLast;
        const double window = 0.42 - 0.5 * std::cos(a) + 0.08 * std::cos(2.0 * a);
        impulse[static_cast<std::size_t>(j)] = std::max(0.0, window) * sinc;
        sum += impulse[static_cast<std::size_t>(j)];
    }
    std::array<double, VAOscillator::kStepTableSize> table {};
    double running = 0.0;
    for (int j = 0; j < VAOscillator::kStepTableSize; ++j) {
        const double h = j <= kLast ? impulse[static_cast<std::size_t>(j)] : 0.0;
        table[static_cast<std::size_t>(j)] = j >= kLast ? 0.0 : (running + 0.5 * h) / sum - 1.0;
        running += h;
    }
    return table;
}

double wrapUnit(double x) noexcept
{
    double f = std::fmod(x, 1.0);
    if (f < 0.0)
        f += 1.0;
    return f;
}

double clampd(double x, double lo, double hi) noexcept
{
    return std::min(hi, std::max(lo, x));
}

} // namespace

float randup() noexcept
{
    const auto value = static_cast<std::int32_t>(nextRandom() >> 33); // 31 bits, as rand()
    return static_cast<float>(value) * (1.0f / 32768.0f);
}

double randomUnit() noexcept
{
    return static_cast<double>(nextRandom() >> 11) * (1.0 / 9007199254740992.0);
}

const std::array<double, VAOscillator::kStepTableSize>& VAOscillator::linBLstep() noexcept
{
    static const std::array<double, kStepTableSize> table = makeStepTable();
    return table;
}

VAOscillator::VAOscillator(double frequency_, std::int64_t type_, double shape_, double phase)
    : frequency(frequency_)
    , shape(shape_)
    , type(type_)
    , phaseOffset(phase)
    , m_appliedPhaseOffset(phase)
{
    (void)linBLstep(); // built here, on the constructing side, never on the audio thread
    m_increment.fill(0.02);
    m_sign.fill(1.0);
}

void VAOscillator::reset() noexcept
{
    m_appliedType = -1;
    m_increment.fill(0.02);
    m_sign.fill(1.0);
    m_pulseThreshold = 0.5;
    m_pulseWidth = 0.0;
    controlCountdown = 0;
}

void VAOscillator::initialise() noexcept
{
    m_appliedType = type;
    for (double& p : m_phase)
        p = wrapUnit(static_cast<double>(randup()) + m_appliedPhaseOffset);
    m_ringPos = 0;
    m_high = false;
    m_level = -0.5;
    m_ring.fill(0.0);
}

void VAOscillator::setDetune(double d) noexcept
{
    const double e = clampd(2.0 * shape, 0.01, 0.999) * d;
    m_increment[1] = d + 0.011 * e;
    m_increment[2] = d - 0.011 * e;
    m_increment[3] = d + 0.029 * e;
    m_increment[4] = d - 0.029 * e;
    m_increment[5] = d + 0.053 * e;
    m_increment[6] = d - 0.053 * e;
}

void VAOscillator::refreshControls(double freq) noexcept
{
    double d = clampd(freq, kMinFrequency, kMaxFrequency);
    m_increment[0] = d;
    const double s2 = clampd(2.0 * shape, 0.0, 1.999);
    switch (type) {
    case SawSync:
    case SquareSync:
        m_increment[1] = clampd(d * std::exp(6.0 * s2 * kLn2), kMinFrequency, 0.49998);
        break;
    case SawXMod:
    case SquareXMod:
        m_modulationBase = d * std::exp((6.0 * s2 - 0.08333333) * kLn2);
        break;
    case SawMulti:
        setDetune(d);
        break;
    case SquarePWM:
        m_pulseWidth = clampd(2.0 * shape, 0.0, 1.0) * kMaxPulseWidth;
        m_pulseThreshold = 0.5 + m_pulseWidth;
        break;
    case SquareMulti:
        d = std::min(kMaxFrequency, 2.0 * d);
        m_increment[0] = d;
        setDetune(d);
        break;
    default:
        break;
    }
}

void VAOscillator::addStep(double height, double f) noexcept
{
    const auto& table = linBLstep();
    f = clampd(f, 0.0, 1.0);
    const int i = std::min(63, static_cast<int>(64.0 * f));
    const double m = 64.0 * f - i;
    for (int t = 0; t < 16; ++t) {
        const auto at = static_cast<std::size_t>(i + 64 * t);
        m_ring[static_cast<std::size_t>((m_ringPos + t) & 15)] += height * (table[at] * (1.0 - m) + table[at + 1] * m);
    }
}

void VAOscillator::addEdge(bool rising, double f) noexcept
{
    addStep(rising ? 1.0 : -1.0, f);
    m_high = rising;
    m_level = rising ? 0.5 : -0.5;
}

double VAOscillator::takeCorrection() noexcept
{
    const auto pos = static_cast<std::size_t>(m_ringPos);
    const double r = m_ring[pos];
    m_ring[pos] = 0.0;
    m_ringPos = (m_ringPos + 1) & 15;
    return r;
}

void VAOscillator::render(double& out, double freq) noexcept
{
    if (type != m_appliedType)
        initialise();
    if (phaseOffset != m_appliedPhaseOffset) {
        for (double& p : m_phase)
            p = wrapUnit(p + (phaseOffset - m_appliedPhaseOffset));
        m_appliedPhaseOffset = phaseOffset;
    }
    if (controlCountdown-- <= 0) {
        controlCountdown = 32;
        refreshControls(freq);
    }
    double& p0 = m_phase[0];
    double& p1 = m_phase[1];
    const double i0 = m_increment[0];
    double& i1 = m_increment[1];

    switch (type) {
    case SawSync: {
        p0 += i0;
        p1 += i1;
        if (p0 >= 1.0) {
            p0 -= 1.0;
            const double h = p0 / i0;
            double l = p1 - i1 * h;
            if (l >= 1.0) {
                l -= 1.0;
                addStep(1.0, (i1 * h + l) / i1);
            }
            p1 = i1 * h;
            addStep(l, h);
        } else if (p1 >= 1.0) {
            p1 -= 1.0;
            addStep(1.0, p1 / i1);
        }
        out = p1 - 0.5 - takeCorrection() - 8.0 * i1;
        return;
    }
    case SawXMod:
    case SquareXMod: {
        p0 += i0;
        if (p0 >= 1.0)
            p0 -= 1.0;
        const double x = 2.0 * p0 - 1.0;
        const double x2 = x * x;
        const double s = x * (1.570794852 + x2 * (-0.645920978 + x2 * (0.079487663 - 0.004362476 * x2)));
        const double y = s * s - 0.5;
        const double z = (0.1163201917937 * y + 0.489587976162675) * y + 1.0;
        i1 = clampd(m_modulationBase * z * z, kMinFrequency, 0.49998);
        p1 += i1;
        if (type == SawXMod) {
            if (p1 >= 1.0) {
                p1 -= 1.0;
                addStep(1.0, p1 / i1);
            }
            out = p1 - 0.5 - takeCorrection() - 8.0 * i1;
            return;
        }
        if (m_high && p1 >= 0.5)
            addEdge(false, (p1 - 0.5) / i1);
        if (p1 >= 1.0) {
            p1 -= 1.0;
            addEdge(true, p1 / i1);
        }
        out = m_level + takeCorrection();
        return;
    }
    case SawMulti: {
        double sum = 0.0;
        for (std::size_t k = 0; k < 7; ++k) {
            m_phase[k] += m_increment[k];
            if (m_phase[k] >= 1.0) {
                m_phase[k] -= 1.0;
                addStep(1.0, m_phase[k] / m_increment[k]);
            }
            sum += m_phase[k];
        }
        out = (sum - 3.5 - takeCorrection()) * 0.571428 - 32.0 * i0;
        return;
    }
    case SquareSync: {
        p0 += i0;
        p1 += i1;
        if (p0 >= 1.0) {
            p0 -= 1.0;
            const double h = p0 / i0;
            const double l = p1 - i1 * h;
            if (!m_high) {
                addEdge(true, l >= 1.0 ? (p1 - 1.0) / i1 : h);
            } else if (l >= 0.5) {
                addEdge(false, (p1 - 0.5) / i1);
                addEdge(true, h);
            }
            p1 = i1 * h;
        } else {
            if (m_high && p1 >= 0.5)
                addEdge(false, (p1 - 0.5) / i1);
            if (!m_high && p1 >= 1.0) {
                p1 -= 1.0;
                addEdge(true, p1 / i1);
            }
        }
        out = m_level + takeCorrection();
        return;
    }
    case SquarePWM: {
        p0 += i0;
        if (m_high && p0 >= m_pulseThreshold)
            addEdge(false, (p0 - m_pulseThreshold) / i0);
        if (p0 >= 1.0) {
            p0 -= 1.0;
            addEdge(true, p0 / i0);
        }
        out = m_level + takeCorrection() - m_pulseWidth;
        return;
    }
    case SquareMulti: {
        double sum = 0.0;
        for (std::size_t k = 0; k < 7; ++k) {
            m_phase[k] += m_increment[k];
            if (m_phase[k] >= 1.0) {
                m_phase[k] -= 1.0;
                m_sign[k] = -m_sign[k];
                addStep(m_sign[k], m_phase[k] / m_increment[k]);
            }
            sum += m_sign[k];
        }
        out = (sum * 0.5 + takeCorrection()) * 0.4;
        return;
    }
    default:
        out = 0.0;
        return;
    }
}
