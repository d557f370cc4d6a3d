#include "crossfaderalgorithms.h"

#include "playback/mixer/fadercurves.h"

#include <algorithm>
#include <atomic>
#include <array>
#include <cmath>
#include <utility>

namespace crossfadercurves
{

namespace
{

constexpr float kEMinus5 = 0.006737947f;
// Envelopes are divided by at least this, so silence or anti-phase input never gives NaN.
constexpr float kTinyEnvelope = 1e-12f;

float full(float v)
{
    return v > 0.5f ? 1.0f : 2.0f * v;
}
float rise(float v)
{
    return v > 0.5f ? 2.0f * v - 1.0f : 0.0f;
}
float tri(float v)
{
    return v > 0.5f ? 2.0f - 2.0f * v : 2.0f * v;
}
float clamp01(float v)
{
    return std::clamp(v, 0.0f, 1.0f);
}

// Two-pole section; the offset keeps the states out of the denormal range.
struct Section {
    float s1 = 0.0f;
    float s2 = 0.0f;
    float low(float x, float k) noexcept
    {
        const float h = x - s1 - s2 + 1e-8f;
        s1 += k * h;
        s2 += k * s1;
        return s2;
    }
    void clear() noexcept { s1 = s2 = 0.0f; }
};

// A value with a target from the control side and a current value that
// glides toward it on the rendering thread.
struct Glide {
    std::atomic<float> target { 0.0f };
    float goal = 0.0f;
    float current = 0.0f;
    void begin(bool snap) noexcept
    {
        goal = target.load(std::memory_order_relaxed);
        if (snap)
            current = goal;
    }
    float step(float g) noexcept
    {
        current += (goal - current) * g;
        return current;
    }
    bool settled() const noexcept { return current == goal; }
    void end() noexcept
    {
        if (std::fabs(current - goal) < 1e-4f)
            current = goal;
    }
    void set(float v) noexcept { target.store(v, std::memory_order_relaxed); }
};

// What every curve shares: inversion, the stored fades and the immediate
// request handed to the rendering thread.
template <class Interface, int N> class Curve : public Interface
{
public:
    explicit Curve(bool honoursInversion)
        : m_honoursInversion(honoursInversion)
    {
    }

    void setCrossfaderAlgorithmInverted(bool inverted) override
    {
        m_inverted.store(inverted, std::memory_order_relaxed);
    }

    // Inverted, the sides trade places and a then fades the right side: a
    // second swap of the fades as well would cancel the inversion.
    void setCrossfade(float a, float b, bool immediate) override
    {
        m_a.store(a, std::memory_order_relaxed);
        m_b.store(b, std::memory_order_relaxed);
        targets(a, b);
        if (immediate)
            m_snap.store(true, std::memory_order_release);
    }

    void process(
        float** left, float** right, float** out, int frames, float phase, float increment, bool flag) noexcept override
    {
        if (frames <= 0 || !left || !right || !out)
            return;
        const bool snap = m_snap.exchange(false, std::memory_order_acq_rel);
        if (snap)
            cleared();
        for (Glide& v : m_values)
            v.begin(snap);
        if (swapped())
            std::swap(left, right);
        render(left, right, out, frames, phase, increment, flag);
        for (Glide& v : m_values)
            v.end();
    }

protected:
    bool swapped() const noexcept { return m_honoursInversion && m_inverted.load(std::memory_order_relaxed); }
    void reapply() { targets(m_a.load(std::memory_order_relaxed), m_b.load(std::memory_order_relaxed)); }
    void clearOnNextBlock() { m_snap.store(true, std::memory_order_release); }
    // a fades the curve's A input, b its B input.
    virtual void targets(float a, float b) = 0;
    // Filters and envelopes an immediate crossfade clears.
    virtual void cleared() noexcept { }
    virtual void render(
        float** A, float** B, float** out, int frames, float phase, float increment, bool flag) noexcept = 0;

    std::array<Glide, N> m_values;
    float m_g = 0.0f;

private:
    const bool m_honoursInversion;
    std::atomic<bool> m_inverted { false };
    std::atomic<bool> m_snap { false };
    std::atomic<float> m_a { 0.5f };
    std::atomic<float> m_b { 0.5f };
};

// 0: a linear cut between the curve start and end.
class StandardCrossfader final : public Curve<CustomCurveCrossfaderAlgo, 2>
{
public:
    static constexpr float MaxEnd = 0.5f;
    static constexpr float kStart = 0.02f;

    StandardCrossfader()
        : Curve(false)
    {
        m_g = 1000.0f / 44100.0f;
    }
    void init(float sampleRate, int) override { m_g = 1000.0f / sampleRate; }
    void setCurve(float v) override
    {
        float e = (0.5f - kStart) * (1.0f - v) + kStart;
        e = std::max(std::min(e, MaxEnd), kStart + 0.0001f);
        m_end.store(e, std::memory_order_relaxed);
        reapply();
    }
    float getVolumeLeft() const override { return m_values[0].target.load(std::memory_order_relaxed); }
    float getVolumeRight() const override { return m_values[1].target.load(std::memory_order_relaxed); }

private:
    void targets(float a, float b) override
    {
        const float e = m_end.load(std::memory_order_relaxed);
        m_values[0].set(clamp01((a - kStart) / (e - kStart)));
        m_values[1].set(clamp01((b - kStart) / (e - kStart)));
    }
    void render(float** A, float** B, float** out, int frames, float, float, bool) noexcept override
    {
        Glide& l = m_values[0];
        Glide& r = m_values[1];
        if (l.settled() && r.settled()) {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < frames; ++i)
                    out[c][i] += l.current * A[c][i] + r.current * B[c][i];
            return;
        }
        for (int i = 0; i < frames; ++i) {
            const float gl = l.step(m_g);
            const float gr = r.step(m_g);
            for (int c = 0; c < 2; ++c)
                out[c][i] += gl * A[c][i] + gr * B[c][i];
        }
    }

    std::atomic<float> m_end { 0.5f };
};

// 1: the outgoing side high-passed, the incoming side low-passed.
class HighLowCrossfader final : public Curve<CrossfaderAlgorithm, 6>
{
public:
    HighLowCrossfader()
        : Curve(true)
    {
    }
    void init(float sampleRate, int) override
    {
        m_e.store(40000.0f / sampleRate, std::memory_order_relaxed);
        m_g = 50.0f / sampleRate;
        setCrossfade(1.0f, 1.0f, true);
    }

private:
    enum { KA, HighA, DryA, KB, LowB, DryB };
    void targets(float a, float b) override
    {
        const float E = m_e.load(std::memory_order_relaxed);
        const float u = 1.0f - a;
        if (u < 0.1f) {
            m_values[KA].set(E * kEMinus5);
            m_values[HighA].set(10.0f * u);
            m_values[DryA].set(1.0f - 10.0f * u);
        } else if (u <= 0.9f) {
            m_values[KA].set(E * std::exp(5.0f * (1.25f * u - 1.125f)));
            m_values[HighA].set(1.0f);
            m_values[DryA].set(0.0f);
        } else {
            m_values[KA].set(E + (1.0f - E) * 10.0f * (u - 0.9f));
            m_values[HighA].set(1.0f);
            m_values[DryA].set(0.0f);
        }
        if (b < 0.1f) {
            m_values[KB].set(E * kEMinus5);
            m_values[LowB].set(10.0f * b);
            m_values[DryB].set(0.0f);
        } else if (b <= 0.9f) {
            m_values[KB].set(E * std::exp(5.0f * (1.25f * b - 1.125f)));
            m_values[LowB].set(1.0f);
            m_values[DryB].set(0.0f);
        } else {
            m_values[KB].set(E + (1.0f - E) * 10.0f * (b - 0.9f));
            m_values[LowB].set(10.0f * (1.0f - b));
            m_values[DryB].set(1.0f - 10.0f * (1.0f - b));
        }
    }
    void cleared() noexcept override
    {
        for (int c = 0; c < 2; ++c) {
            m_a[c].clear();
            m_b1[c].clear();
            m_b2[c].clear();
        }
    }
    void render(float** A, float** B, float** out, int frames, float, float, bool) noexcept override
    {
        for (int i = 0; i < frames; ++i) {
            float v[6];
            for (int j = 0; j < 6; ++j)
                v[j] = m_values[j].step(m_g);
            for (int c = 0; c < 2; ++c) {
                const float a = A[c][i];
                const float b = B[c][i];
                const float high = a - m_a[c].low(a, v[KA]);
                const float before = m_b1[c].s2;
                m_b1[c].low(b, v[KB]);
                const float low = m_b2[c].low(before, v[KB]);
                out[c][i] += v[HighA] * high + v[LowB] * low + v[DryA] * a + v[DryB] * b;
            }
        }
    }

    std::atomic<float> m_e { 40000.0f / 44100.0f };
    Section m_a[2];
    Section m_b1[2];
    Section m_b2[2];
};

// 2: the outgoing side reduced to its mids, the incoming side without them.
class MidCrossfader final : public Curve<CrossfaderAlgorithm, 8>
{
public:
    MidCrossfader()
        : Curve(true)
    {
    }
    void init(float sampleRate, int) override
    {
        m_e.store(40000.0f / sampleRate, std::memory_order_relaxed);
        m_m.store(4000.0f / sampleRate, std::memory_order_relaxed);
        m_g = 50.0f / sampleRate;
        setCrossfade(1.0f, 1.0f, true);
    }

private:
    enum { K1A, K2A, BandA, DryA, K1B, K2B, NotchB, DryB };
    void coefficients(float p, int k1, int k2)
    {
        const float E = m_e.load(std::memory_order_relaxed);
        const float M = m_m.load(std::memory_order_relaxed);
        if (p < 0.1f) {
            m_values[k1].set(E * kEMinus5);
            m_values[k2].set(E);
        } else if (p > 0.9f) {
            m_values[k1].set(M);
            m_values[k2].set(M);
        } else {
            const float q = (p - 0.1f) / 0.8f;
            m_values[k1].set(M * std::exp(3.0f * (std::pow(q, 0.3f) - 1.0f)));
            m_values[k2].set(E - std::exp(9.0f * (std::pow(q, 0.05f) - 1.0f)) * (E - M));
        }
    }
    void gains(float v, int band, int dry)
    {
        if (v < 0.1f) {
            m_values[band].set(10.0f * v);
            m_values[dry].set(0.0f);
        } else if (v > 0.9f) {
            m_values[band].set(10.0f * (1.0f - v));
            m_values[dry].set(10.0f * (v - 0.9f));
        } else {
            m_values[band].set(1.0f);
            m_values[dry].set(0.0f);
        }
    }
    void targets(float a, float b) override
    {
        coefficients(1.0f - a, K1A, K2A);
        coefficients(b, K1B, K2B);
        gains(a, BandA, DryA);
        gains(b, NotchB, DryB);
    }
    void cleared() noexcept override
    {
        for (Section& s : m_sections)
            s.clear();
    }
    void render(float** A, float** B, float** out, int frames, float, float, bool) noexcept override
    {
        for (int i = 0; i < frames; ++i) {
            float v[8];
            for (int j = 0; j < 8; ++j)
                v[j] = m_values[j].step(m_g);
            for (int c = 0; c < 2; ++c) {
                Section* s = &m_sections[c * 4];
                const float a = A[c][i];
                const float b = B[c][i];
                const float bandA = s[1].low(a - s[0].low(a, v[K1A]), v[K2A]);
                const float bandB = s[3].low(b - s[2].low(b, v[K1B]), v[K2B]);
                out[c][i] += v[BandA] * bandA + v[DryA] * a + v[NotchB] * (b - bandB) + v[DryB] * b;
            }
        }
    }

    std::atomic<float> m_e { 40000.0f / 44100.0f };
    std::atomic<float> m_m { 4000.0f / 44100.0f };
    std::array<Section, 8> m_sections;
};

constexpr int kBands = 7;

// 3, 4: B re-shaped by A's spectral envelope.
class VocoderCrossfader final : public Curve<CrossfaderAlgorithm, 3>
{
public:
    explicit VocoderCrossfader(bool strong)
        : Curve(true)
        , m_strong(strong)
    {
    }
    void init(float sampleRate, int) override
    {
        for (int j = 0; j < kBands; ++j)
            m_k[j] = 100.0f * static_cast<float>(1 << j) / sampleRate;
        m_g = 50.0f / sampleRate;
        clearOnNextBlock();
    }

private:
    enum { DryA, DryB, Morph };
    struct Band {
        Section det[2];
        Section car[2][2];
        float envA = 0.0f;
        float envB = 0.0f;
    };
    void targets(float a, float b) override
    {
        m_values[DryA].set(a);
        m_values[DryB].set(rise(b));
        m_values[Morph].set(tri(b));
    }
    void cleared() noexcept override
    {
        for (Band& band : m_bands)
            band = Band {};
        m_resA = m_resB = 0.0f;
    }
    float low(Section* s, float x, float k) noexcept
    {
        const float l = s[0].low(x, k);
        return m_strong ? s[1].low(l, k) : l;
    }
    void render(float** A, float** B, float** out, int frames, float, float, bool) noexcept override
    {
        for (int i = 0; i < frames; ++i) {
            const float ga = m_values[DryA].step(m_g);
            const float gb = m_values[DryB].step(m_g);
            const float morph = m_values[Morph].step(m_g);
            float det = (A[0][i] + A[1][i]) * 0.5f;
            float car[2] = { B[0][i], B[1][i] };
            float sum[2] = { 0.0f, 0.0f };
            for (int j = 0; j < kBands; ++j) {
                Band& band = m_bands[j];
                const float d = low(band.det, det, m_k[j]);
                const float cl = low(band.car[0], car[0], m_k[j]);
                const float cr = low(band.car[1], car[1], m_k[j]);
                band.envA += (std::fabs(d) - band.envA) * m_g;
                band.envB += (std::fabs((cl + cr) * 0.5f) - band.envB) * m_g;
                const float gain
                    = std::min(1.0f, std::max(0.0f, band.envA - ga * band.envB) / std::max(band.envB, kTinyEnvelope));
                sum[0] += gain * cl;
                sum[1] += gain * cr;
                det -= d;
                car[0] -= cl;
                car[1] -= cr;
            }
            m_resA += (std::fabs(det) - m_resA) * m_g;
            m_resB += (std::fabs((car[0] + car[1]) * 0.5f) - m_resB) * m_g;
            const float residual = std::min(1.0f, m_resA / std::max(m_resB, kTinyEnvelope));
            for (int c = 0; c < 2; ++c)
                out[c][i] += ga * A[c][i] + gb * B[c][i] + morph * (sum[c] + residual * car[c]);
        }
    }

    const bool m_strong;
    float m_k[kBands] = {};
    std::array<Band, kBands> m_bands;
    float m_resA = 0.0f;
    float m_resB = 0.0f;
};

// 5, 6, 7: a beat-gated hand-over.
class BeatCutCrossfader final : public Curve<CrossfaderAlgorithm, 2>
{
public:
    explicit BeatCutCrossfader(int mode)
        : Curve(true)
        , m_mode(mode)
    {
    }
    void init(float sampleRate, int) override { m_g = 200.0f / sampleRate; }

private:
    enum { StraightA, StraightB };
    void targets(float a, float b) override
    {
        m_values[StraightA].set(rise(a) + 1e-8f);
        m_values[StraightB].set(rise(b) + 1e-8f);
        m_gateAmount.store(1.0f - (rise(a) + rise(b)) + 1e-8f, std::memory_order_relaxed);
    }
    void render(
        float** A, float** B, float** out, int frames, float phase, float increment, bool flag) noexcept override
    {
        float length = 0.5f;
        if (m_mode == 0) {
            length = flag ? 2.0f / 3.0f : 0.5f;
        } else if (m_mode == 1) {
            length = flag ? 1.0f / 3.0f : 0.25f;
        } else {
            phase *= flag ? 3.0f : 2.0f;
        }
        const float amount = m_gateAmount.load(std::memory_order_relaxed);
        float f = std::fmod(phase + 0.02f, 1.0f);
        if (!std::isfinite(f) || f < 0.0f)
            f = 0.0f;
        for (int i = 0; i < frames; ++i) {
            const float sa = m_values[StraightA].step(m_g);
            const float sb = m_values[StraightB].step(m_g);
            const float t = f < length ? 1.0f : 0.0f;
            m_gateA += (t * amount - m_gateA) * m_g;
            m_gateB += ((1.0f - t) * amount - m_gateB) * m_g;
            for (int c = 0; c < 2; ++c)
                out[c][i] += (m_gateA + sa) * A[c][i] + (m_gateB + sb) * B[c][i];
            f += increment;
            if (f > 1.0f)
                f -= 1.0f;
        }
    }

    const int m_mode;
    std::atomic<float> m_gateAmount { 1.0f };
    float m_gateA = 1.0f;
    float m_gateB = 0.0f;
};

// 8: B ducked by A's level.
class DuckCrossfader final : public Curve<CrossfaderAlgorithm, 2>
{
public:
    DuckCrossfader()
        : Curve(true)
    {
    }
    void init(float sampleRate, int) override
    {
        m_g = 100.0f / sampleRate;
        m_smoothing = 500.0f / sampleRate;
        m_attack = 50.0f / sampleRate;
        m_release = 25.0f / sampleRate;
        setCrossfade(1.0f, 0.0f, true);
    }

private:
    void targets(float a, float b) override
    {
        m_values[0].set(full(a));
        m_values[1].set(full(b));
    }
    void cleared() noexcept override { m_level = m_envelope = 0.0f; }
    void render(float** A, float** B, float** out, int frames, float, float, bool) noexcept override
    {
        for (int i = 0; i < frames; ++i) {
            const float ga = m_values[0].step(m_g);
            const float gb = m_values[1].step(m_g);
            m_level += ((A[0][i] + A[1][i]) * 2.0f + 1e-8f - m_level) * m_smoothing;
            const float level = std::fabs(m_level);
            m_envelope += (level - m_envelope) * (level > m_envelope ? m_attack : m_release);
            const float duckedB = std::max(0.0f, (1.0f - m_envelope * ga) * gb);
            for (int c = 0; c < 2; ++c)
                out[c][i] += ga * A[c][i] + duckedB * B[c][i];
        }
    }

    float m_smoothing = 500.0f / 44100.0f;
    float m_attack = 50.0f / 44100.0f;
    float m_release = 25.0f / 44100.0f;
    float m_level = 0.0f;
    float m_envelope = 0.0f;
};

// 9: B ducked band by band.
class MultiDuckCrossfader final : public Curve<CrossfaderAlgorithm, 3>
{
public:
    MultiDuckCrossfader()
        : Curve(true)
    {
    }
    void init(float sampleRate, int) override
    {
        m_g = 50.0f / sampleRate;
        for (int j = 0; j < kBands; ++j)
            m_k[j] = 100.0f * static_cast<float>(1 << j) / sampleRate;
        clearOnNextBlock();
    }

private:
    enum { DryA, DryB, Ducked };
    struct Band {
        Section det[2];
        Section b[2][2];
        float envA = 0.0f;
        float envB = 0.0f;
    };
    void targets(float a, float b) override
    {
        m_values[DryA].set(full(a));
        m_values[DryB].set(rise(b));
        m_values[Ducked].set(tri(a));
    }
    void cleared() noexcept override
    {
        for (Band& band : m_bands)
            band = Band {};
        m_residual = 0.0f;
    }
    static float low(Section* s, float x, float k) noexcept { return s[1].low(s[0].low(x, k), k); }
    void render(float** A, float** B, float** out, int frames, float, float, bool) noexcept override
    {
        for (int i = 0; i < frames; ++i) {
            const float ga = m_values[DryA].step(m_g);
            const float gb = m_values[DryB].step(m_g);
            const float gd = m_values[Ducked].step(m_g);
            float det = (A[0][i] + A[1][i]) * 4.5f * 0.5f;
            float rest[2] = { B[0][i], B[1][i] };
            float sum[2] = { 0.0f, 0.0f };
            for (int j = 0; j < kBands; ++j) {
                Band& band = m_bands[j];
                const float d = low(band.det, det, m_k[j]);
                const float l = low(band.b[0], rest[0], m_k[j]);
                const float r = low(band.b[1], rest[1], m_k[j]);
                band.envA += (std::fabs(d) - band.envA) * m_g;
                band.envB += (std::fabs((l + r) * 0.5f) - band.envB) * m_g;
                const float factor = std::max(0.0f, band.envB - band.envA) / std::max(band.envB, kTinyEnvelope);
                sum[0] += factor * l;
                sum[1] += factor * r;
                det -= d;
                rest[0] -= l;
                rest[1] -= r;
            }
            m_residual += (std::fabs(det) - m_residual) * m_g;
            const float residual = std::max(0.0f, 1.0f - m_residual);
            for (int c = 0; c < 2; ++c)
                out[c][i] += ga * A[c][i] + gb * B[c][i] + gd * (sum[c] + residual * rest[c]);
        }
    }

    float m_k[kBands] = {};
    std::array<Band, kBands> m_bands;
    float m_residual = 0.0f;
};

// 10: the mid part fades fast, the side part slowly.
class HaloCrossfader final : public Curve<CrossfaderAlgorithm, 4>
{
public:
    HaloCrossfader()
        : Curve(true)
    {
    }
    void init(float sampleRate, int) override
    {
        m_g = 50.0f / sampleRate;
        setCrossfade(1.0f, 1.0f, true);
    }

private:
    enum { MidA, SideA, MidB, SideB };
    void targets(float a, float b) override
    {
        m_values[MidA].set(std::clamp(10.0f * a - 4.5f, 0.0f, 0.5f));
        m_values[SideA].set(std::clamp(a, 0.0f, 0.5f));
        m_values[MidB].set(std::clamp(10.0f * b - 4.5f, 0.0f, 0.5f));
        m_values[SideB].set(std::clamp(b, 0.0f, 0.5f));
    }
    void render(float** A, float** B, float** out, int frames, float, float, bool) noexcept override
    {
        for (int i = 0; i < frames; ++i) {
            const float ma = m_values[MidA].step(m_g);
            const float sa = m_values[SideA].step(m_g);
            const float mb = m_values[MidB].step(m_g);
            const float sb = m_values[SideB].step(m_g);
            const float mid = ma * (A[0][i] + A[1][i]) + mb * (B[0][i] + B[1][i]);
            const float side = sa * (A[0][i] - A[1][i]) + sb * (B[0][i] - B[1][i]);
            out[0][i] += mid + side;
            out[1][i] += mid - side;
        }
    }
};

// 11: the bass swapped in a narrow window at the centre.
class FastBassCrossfader final : public Curve<CrossfaderAlgorithm, 4>
{
public:
    FastBassCrossfader()
        : Curve(false)
    {
    }
    void init(float sampleRate, int) override
    {
        m_g = 50.0f / sampleRate;
        m_k = 2000.0f / sampleRate;
        setCrossfade(1.0f, 1.0f, true);
    }

private:
    enum { BassA, FullA, BassB, FullB };
    void targets(float a, float b) override
    {
        m_values[BassA].set(std::clamp(2.0f * (10.0f * a - 4.75f), 0.0f, 1.0f));
        m_values[FullA].set(full(a));
        m_values[BassB].set(std::clamp(2.0f * (10.0f * b - 4.75f), 0.0f, 1.0f));
        m_values[FullB].set(full(b));
    }
    void cleared() noexcept override
    {
        for (Section& s : m_split)
            s.clear();
    }
    // The high part before the update, the rest is the low part.
    float high(Section& s, float x) noexcept
    {
        const float h = x - s.s1 - s.s2 + 1e-8f;
        s.low(x, m_k);
        return h;
    }
    void render(float** A, float** B, float** out, int frames, float, float, bool) noexcept override
    {
        for (int i = 0; i < frames; ++i) {
            const float ba = m_values[BassA].step(m_g);
            const float fa = m_values[FullA].step(m_g);
            const float bb = m_values[BassB].step(m_g);
            const float fb = m_values[FullB].step(m_g);
            for (int c = 0; c < 2; ++c) {
                const float a = A[c][i];
                const float b = B[c][i];
                const float ha = high(m_split[c], a);
                const float hb = high(m_split[2 + c], b);
                out[c][i] += ba * (a - ha) + fa * ha + bb * (b - hb) + fb * hb;
            }
        }
    }

    float m_k = 2000.0f / 44100.0f;
    std::array<Section, 4> m_split;
};

} // namespace

std::unique_ptr<CustomCurveCrossfaderAlgo> makeStandard()
{
    return std::make_unique<StandardCrossfader>();
}
std::unique_ptr<CrossfaderAlgorithm> makeHighLow()
{
    return std::make_unique<HighLowCrossfader>();
}
std::unique_ptr<CrossfaderAlgorithm> makeMid()
{
    return std::make_unique<MidCrossfader>();
}
std::unique_ptr<CrossfaderAlgorithm> makeVocoder(bool strong)
{
    return std::make_unique<VocoderCrossfader>(strong);
}
std::unique_ptr<CrossfaderAlgorithm> makeBeatCut(int mode)
{
    return std::make_unique<BeatCutCrossfader>(mode);
}
std::unique_ptr<CrossfaderAlgorithm> makeDuck()
{
    return std::make_unique<DuckCrossfader>();
}
std::unique_ptr<CrossfaderAlgorithm> makeMultiDuck()
{
    return std::make_unique<MultiDuckCrossfader>();
}
std::unique_ptr<CrossfaderAlgorithm> makeHalo()
{
    return std::make_unique<HaloCrossfader>();
}
std::unique_ptr<CrossfaderAlgorithm> makeFastBass()
{
    return std::make_unique<FastBassCrossfader>();
}

namespace
{

// The kernel glides by itself; the rate, the fade a (the left side's) and
// the curve come from the control side as atomics and reach it at block
// start, so that only the audio thread calls the kernel's setters. It has no
// inverted form.
class HardwareTableCrossfader final : public CustomCurveCrossfaderAlgo
{
public:
    void init(float sampleRate, int) override { m_rate.store(sampleRate, std::memory_order_relaxed); }
    void setCrossfade(float a, float, bool) override { m_position.store(a, std::memory_order_relaxed); }
    void setCrossfaderAlgorithmInverted(bool) override { }
    void setCurve(float curve) override { m_curve.store(curve, std::memory_order_relaxed); }
    float getVolumeLeft() const override
    {
        return djfx::FaderCurveTable::crossfader().lookup(
            m_curve.load(std::memory_order_relaxed), m_position.load(std::memory_order_relaxed));
    }
    float getVolumeRight() const override
    {
        return djfx::FaderCurveTable::crossfader().lookup(
            m_curve.load(std::memory_order_relaxed), 1.0f - m_position.load(std::memory_order_relaxed));
    }
    void process(float** left, float** right, float** out, int frames, float, float, bool) noexcept override
    {
        const float rate = m_rate.load(std::memory_order_relaxed);
        if (rate != m_appliedRate) {
            m_appliedRate = rate;
            m_kernel.setSampleRate(rate);
        }
        const float position = m_position.load(std::memory_order_relaxed);
        const float curve = m_curve.load(std::memory_order_relaxed);
        if (position != m_appliedPosition || curve != m_appliedCurve) {
            m_appliedPosition = position;
            m_appliedCurve = curve;
            m_kernel.setCurve(curve);
            m_kernel.setFaderPosition(position);
        }
        m_kernel.process(left, right, out, frames);
    }

private:
    std::atomic<float> m_position { 0.5f };
    std::atomic<float> m_curve { 0.0f };
    std::atomic<float> m_rate { 44100.0f };
    float m_appliedRate = 0.0f;
    float m_appliedPosition = -1.0f;
    float m_appliedCurve = -1.0f;
    djfx::Crossfader m_kernel;
};

} // namespace

std::unique_ptr<CrossfaderAlgorithm> makeHardwareTable()
{
    return std::make_unique<HardwareTableCrossfader>();
}

} // namespace crossfadercurves
