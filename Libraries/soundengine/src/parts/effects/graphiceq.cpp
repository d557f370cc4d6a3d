#include "soundengine/parts/effects/graphiceq.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace
{

constexpr float kOutputScale = 0.318f;
constexpr double kPi = 3.14159265358979323846;

struct GraphicEQTypes {
    qkParameterTypeCutBoost band { 12.0f, "dB", "%+.1f" };
    qkParameterTypeCutBoost output { 20.0f, "dB", "%+.1f" };
};

const GraphicEQTypes& types()
{
    static const GraphicEQTypes t;
    return t;
}

constexpr auto entry = &qkParameterInfo::withDisplay;

std::vector<qkParameterInfo> parameterTable()
{
    const GraphicEQTypes& t = types();
    return {
        entry("Band31", "31 Hz", 0.5f, &t.band),
        entry("Band63", "63 Hz", 0.5f, &t.band),
        entry("Band125", "125 Hz", 0.5f, &t.band),
        entry("Band250", "250 Hz", 0.5f, &t.band),
        entry("Band500", "500 Hz", 0.5f, &t.band),
        entry("Band1k", "1 kHz", 0.5f, &t.band),
        entry("Band2k", "2 kHz", 0.5f, &t.band),
        entry("Band4k", "4 kHz", 0.5f, &t.band),
        entry("Band8k", "8 kHz", 0.5f, &t.band),
        entry("Band16k", "16 kHz", 0.5f, &t.band),
        entry("Output", "Output", 0.5f, &t.output),
    };
}

} // namespace

const float GraphicEQ::kCorrection[6][5] = {
    { 0.86f, 1.27f, 0.78f, 0.91f, 1.8f },
    { 0.86f, 1.27f, 0.78f, 0.91f, 1.8f },
    { 0.98f, 0.96f, 0.9f, 0.93f, 2.5f },
    { 0.98f, 0.96f, 0.9f, 0.93f, 2.5f },
    { 1.0f, 1.0f, 1.0f, 0.93f, 2.5f },
    { 1.0f, 1.0f, 1.0f, 0.91f, 2.5f },
};

int GraphicEQ::correctionRow(float sampleRate) noexcept
{
    int k = 0;
    float r = sampleRate;
    if (sampleRate > 65000.0f) {
        k = sampleRate / 2.0f <= 65000.0f ? 1 : 2;
        r = k == 1 ? sampleRate / 2.0f : sampleRate / 4.0f;
    }
    return 2 * k + (r > 46000.0f ? 1 : 0);
}

void GraphicEQ::Channel::reset(float sampleRate) noexcept
{
    const float* t = kCorrection[correctionRow(sampleRate)];
    const float a = 156.25f / sampleRate;
    m_l0 = m_q1 = 0.0f;
    m_lowCoeff = 0.2f * a;
    m_glide = 4.0f * a;
    m_k0 = 0.0f;
    m_current.fill(0.0f);
    m_target.fill(0.0f);
    m_s1.fill(0.0f);
    m_s2.fill(0.0f);
    float c0 = 0.5f * a, c1 = a;
    for (std::size_t i = 0; i < kBands; ++i) {
        if (i == 8) {
            c0 *= t[0];
            c1 *= t[1];
        } else if (i == 9) {
            c0 *= t[2];
            c1 *= t[3];
        }
        m_e[i] = -(1.0f - c0) * (1.0f - c0);
        m_a[i] = 4.0f * std::cos(c1) * m_e[i] / (m_e[i] - 1.0f);
        m_d[i] = c1 * (1.0f - 0.33f * c1);
        c0 *= 2.0f;
        c1 *= 2.0f;
    }
    m_d[kBands - 1] *= t[4];
    m_compensated = designInverse();
}

namespace
{

using Complex = std::complex<double>;

// The flat bank as the design sees it, in double precision on the render's
// float coefficients; w stands for z^-1.
struct FlatBank {
    const std::array<float, GraphicEQ::kBands>& a;
    const std::array<float, GraphicEQ::kBands>& e;
    const std::array<float, GraphicEQ::kBands>& d;
    double lowCoeff;

    template <typename T> T band(std::size_t i, T w) const
    {
        const T zeros = i + 1 == GraphicEQ::kBands ? T(1.0) - w : T(1.0) - w * w;
        return static_cast<double>(d[i]) * zeros
            / (T(1.0) - static_cast<double>(a[i]) * w - static_cast<double>(e[i]) * w * w);
    }
    template <typename T> T operator()(T w) const
    {
        T sum = -4.0 * lowCoeff / (T(1.0) - (1.0 - lowCoeff) * w);
        for (std::size_t i = 0; i < GraphicEQ::kBands; ++i)
            sum += band(i, w);
        return static_cast<double>(kOutputScale) * sum;
    }
};

// How many times `h` winds round the origin along the unit circle (its
// zeros outside the circle, for a function whose poles all lie inside).
template <typename H> int windings(const H& h)
{
    constexpr int kSteps = 8192;
    double turned = 0.0;
    double previous = std::arg(h(Complex(1.0, 0.0)));
    for (int k = 1; k <= kSteps; ++k) {
        // Dense near DC, where the lowest bands are a few thousandths of a radian wide.
        const double f = static_cast<double>(k) / kSteps;
        const double phase = std::arg(h(std::polar(1.0, -kPi * f * f * f)));
        double step = phase - previous;
        while (step > kPi)
            step -= 2.0 * kPi;
        while (step < -kPi)
            step += 2.0 * kPi;
        turned += step;
        previous = phase;
    }
    // Half the circle; the other half mirrors it.
    return static_cast<int>(std::lround(turned / kPi));
}

} // namespace

bool GraphicEQ::Channel::designInverse() noexcept
{
    const FlatBank flat { m_a, m_e, m_d, static_cast<double>(m_lowCoeff) };
    // The flat sum's real zero outside the circle: a sign change of the sum
    // between w = 0 and w = 1 (DC), where it has no pole.
    double reflected = 0.0; // 1 / the zero's z, 0 for none
    if (flat(0.0) * flat(1.0) < 0.0) {
        double low = 0.0, high = 1.0;
        const bool lowPositive = flat(low) > 0.0;
        for (int i = 0; i < 200 && high - low > 1e-17; ++i) {
            const double middle = 0.5 * (low + high);
            (flat(middle) > 0.0) == lowPositive ? low = middle : high = middle;
        }
        reflected = 0.5 * (low + high);
    }
    // The zero moved inside the circle: the flat sum times (1 - w w0) / (1 - w / w0),
    // w0 = 1 / z of the zero, whose magnitude on the circle is w0. Each residue
    // of the flat sum is taken over times that factor at its pole.
    const auto moved = [reflected](Complex w) {
        return reflected > 0.0 ? (1.0 - w * reflected) / (1.0 - w / reflected) : Complex(1.0);
    };
    std::array<double, kBands> b0 {}, b1 {};
    double direct = 0.0;
    for (std::size_t i = 0; i < kBands; ++i) {
        // Poles in z: the roots of z^2 - A z - E.
        const double A = m_a[i], E = m_e[i];
        const Complex root = std::sqrt(Complex(A * A + 4.0 * E, 0.0));
        const Complex p = 0.5 * (A + root), q = 0.5 * (A - root);
        if (std::abs(p - q) < 1e-12)
            return false;
        const auto residue = [&](Complex pole, Complex other) {
            const Complex w = 1.0 / pole;
            const Complex zeros = i + 1 == kBands ? 1.0 - w : 1.0 - w * w;
            return kOutputScale * static_cast<double>(m_d[i]) * zeros / (1.0 - other * w) * moved(w);
        };
        const Complex rp = residue(p, q), rq = residue(q, p);
        // rp / (1 - p w) + rq / (1 - q w) over the band's own denominator.
        b0[i] = (rp + rq).real();
        b1[i] = -(rp * q + rq * p).real();
        if (i + 1 < kBands)
            direct += kOutputScale * static_cast<double>(m_d[i]) / E;
    }
    const double lowPole = 1.0 - static_cast<double>(m_lowCoeff);
    const double lowResidue
        = (kOutputScale * -4.0 * static_cast<double>(m_lowCoeff) * moved(Complex(1.0 / lowPole))).real();
    // As w grows the moved factor tends to w0^2.
    if (reflected > 0.0)
        direct *= reflected * reflected;
    const auto inverse = [&](Complex w) {
        Complex sum = direct + lowResidue / (1.0 - lowPole * w);
        for (std::size_t i = 0; i < kBands; ++i)
            sum += (b0[i] + b1[i] * w) / (1.0 - static_cast<double>(m_a[i]) * w - static_cast<double>(m_e[i]) * w * w);
        return sum;
    };
    // Its magnitude is the flat sum's times w0 (the reflection's gain), and
    // it must have no zero outside the circle, or its inverse would not decay.
    const double gain = reflected > 0.0 ? reflected : 1.0;
    for (const double omega : { 0.001, 0.01, 0.1, 1.0, 2.5 }) {
        const Complex w = std::polar(1.0, -omega);
        const double ratio = std::abs(inverse(w)) / (gain * std::abs(flat(w)));
        if (!std::isfinite(ratio) || std::fabs(ratio - 1.0) > 1e-6)
            return false;
    }
    if (windings(inverse) != 0)
        return false;
    double solve = direct + lowResidue;
    for (std::size_t i = 0; i < kBands; ++i)
        solve += b0[i];
    if (!std::isfinite(solve) || std::fabs(solve) < 1e-6)
        return false;
    for (std::size_t i = 0; i < kBands; ++i) {
        m_b0[i] = static_cast<float>(b0[i]);
        m_b1[i] = static_cast<float>(b1[i]);
    }
    m_lowResidue = static_cast<float>(lowResidue);
    m_lowPole = static_cast<float>(lowPole);
    // The bank's input y solves inverse(y) = w0 x, one division a sample.
    m_inputScale = static_cast<float>(gain);
    m_solveScale = static_cast<float>(1.0 / solve);
    return true;
}

void GraphicEQ::Channel::setGain(int slot, float gain) noexcept
{
    const std::size_t j = static_cast<std::size_t>(slot);
    m_target[j] = (slot == kOutput ? kOutputScale : m_d[j]) * gain;
    if (slot == 0)
        m_k0 = gain > 1.0f ? -4.0f : -4.0f * gain;
}

void GraphicEQ::Channel::resetDezip() noexcept
{
    m_current = m_target;
}

void GraphicEQ::Channel::render(const float* in, float* out, int frames) noexcept
{
    int glide = kOutput; // output, band 9, ..., band 0, output, ...
    for (int n = 0; n < frames; ++n) {
        std::array<float, kBands> past;
        for (std::size_t i = 0; i < kBands; ++i)
            past[i] = m_a[i] * m_s1[i] + m_e[i] * m_s2[i];
        float y = in[n];
        if (m_compensated) {
            // The sample whose inverse-bank output is the input.
            float known = m_lowResidue * m_lowPole * m_q1;
            for (std::size_t i = 0; i < kBands; ++i)
                known += m_b0[i] * past[i] + m_b1[i] * m_s1[i];
            y = (in[n] * m_inputScale - known) * m_solveScale;
            m_q1 = y + m_lowPole * m_q1;
        }
        m_l0 += (y * m_k0 - m_l0) * m_lowCoeff;
        float sum = m_l0;
        for (std::size_t i = 0; i < kBands; ++i) {
            const float s = (y + 1e-11f) + past[i];
            // Bands 0..8 on (1 - z^-2), band 9 on (1 - z^-1).
            sum += m_current[i] * (s - (i + 1 == kBands ? m_s1[i] : m_s2[i]));
            m_s2[i] = m_s1[i];
            m_s1[i] = s;
        }
        out[n] = sum * m_current[kOutput];
        const std::size_t g = static_cast<std::size_t>(glide);
        m_current[g] += (m_target[g] - m_current[g]) * m_glide;
        glide = glide == 0 ? kOutput : glide - 1;
    }
    if (m_l0 * m_l0 < 1e-8f)
        m_l0 = 0.0f;
}

GraphicEQ::GraphicEQ(qkDSP_Parent* parent, qkStreamInfo* info)
    : ZqEffect(parameterTable(), parent, info)
{
    for (int j = 0; j < kSlots; ++j)
        derive(j == kOutput ? kOutput : j);
    m_gains.publish(m_designed);
    for (Channel& c : m_channels)
        c.reset(44100.0f);
}

GraphicEQ::~GraphicEQ() = default;

void GraphicEQ::setParameter(long index, float value)
{
    qkDSP::setParameter(index, value);
    if (index < 0 || index >= kParameters)
        return;
    derive(index);
    m_gains.publish(m_designed);
}

void GraphicEQ::derive(long index) noexcept
{
    const int s = index == kOutput ? 8 : (index == 0 ? 0 : static_cast<int>(index) - 1);
    for (int j = s; j <= std::min(s + 2, static_cast<int>(kOutput)); ++j) {
        const float x = getParameter(j);
        float m = j >= 1 && j <= 9 ? getParameter(j - 1) : 0.5f;
        if (j <= 8)
            m = std::min(m, getParameter(j + 1));
        const float n = m <= 0.5f ? m - 0.5f : 0.0f;
        const float f = x < 0.5f ? 1.4f * x : 1.0f - 0.6f * x;
        const float k = j == kOutput ? 4.605f : 3.7f;
        const float gain = std::exp(k * ((x - 0.5f) + f * n));
        m_designed.gain[static_cast<std::size_t>(j)] = gain;
        if (j == 0)
            m_designed.k0 = gain > 1.0f ? -4.0f : -4.0f * gain;
    }
}

void GraphicEQ::takeGains(const Gains& gains) noexcept
{
    for (Channel& c : m_channels)
        for (int j = 0; j < kSlots; ++j)
            c.setGain(j, gains.gain[static_cast<std::size_t>(j)]);
}

void GraphicEQ::reset(qkStreamInfo* info) noexcept
{
    ZqEffect::reset(info);
    for (Channel& c : m_channels)
        c.reset(sampleRate());
    takeGains(m_gains.read());
    for (Channel& c : m_channels)
        c.resetDezip();
    m_glidesSettled = true;
}

void GraphicEQ::render(float** in, float** out, long frames, long& flags, long offset) noexcept
{
    if (frames <= 0 || !in || !out)
        return;
    takeGains(m_gains.read());
    flags &= ~kOutputSilent;
    if (!tailContinues(flags, frames)) {
        flags |= kOutputSilent;
        if (!m_glidesSettled) {
            for (Channel& c : m_channels)
                c.resetDezip();
            m_glidesSettled = true;
        }
        return;
    }
    m_glidesSettled = false;
    for (int c = 0; c < 2; ++c) {
        for (long done = 0; done < frames;) {
            const int n = static_cast<int>(std::min<long>(frames - done, 1L << 20));
            m_channels[c].render(in[c] + offset + done, out[c] + offset + done, n);
            done += n;
        }
    }
}
