#pragma once
// The riser voice's small processors: the four-stage ladder filter whose
// stage outputs mix into 23 responses, the distortion with its overdrive,
// clip, rectify, quantise and resample modes, and the five-shape LFO that
// runs free or follows a beat position. Each refreshes its slow control
// values every 32 samples; none allocates, locks or logs while rendering.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

class VAFilter
{
public:
    static constexpr int kResponses = 23;
    // Weights of the resonance section's output and the four stage outputs.
    static const std::array<std::array<double, 5>, kResponses>& responses() noexcept;
    static const char* responseName(int type) noexcept;

    VAFilter(std::int64_t type = 0, double cutoff = 1.0, double resonance = 0.0);

    void reset(const double& sampleRate) noexcept;
    void render(const double& in, double& out, double cutoff) noexcept;
    void render(const double& in, double& out) noexcept { render(in, out, cutoff); }
    double render(const double& in) noexcept
    {
        double out = 0.0;
        render(in, out, cutoff);
        return out;
    }

    std::int64_t type;
    double cutoff;
    double resonance;
    std::int64_t controlCountdown = 0;

    // The last feedback signal, limited to ±4 (for tests).
    double lastFeedback() const noexcept { return m_lastFeedback; }

private:
    double m_sampleRate = -1.0;
    double m_inverseRate = 0.0;
    std::int64_t m_appliedType = -1;
    double m_resonanceCurve = 0.0;
    double m_inputOffset = 1e-15;
    double m_lowCutBoost = 0.001;
    double m_targetCutoff = 0.01;
    double m_smoothedCutoff = 0.01;
    double m_lowCutThreshold = 0.0;
    std::array<double, 5> m_mix { 0, 0, 0, 0, 1 };
    double m_resonatorState1 = 0.0;
    double m_resonatorState2 = 0.0;
    double m_energy = 0.0;
    double m_previousInput = 0.0;
    std::array<double, 4> m_stage {};
    double m_lastFeedback = 0.0;
};

// A first-order section from w = 2 · corner / rate.
template <typename T> struct VAFirstOrder {
    T b = 0, a = 0, x1 = 0, y1 = 0;
    void set(T w, bool highpass) noexcept
    {
        const double theta = static_cast<double>(w) * 3.14159265358979323846 / 2.0;
        const double c = std::cos(theta), s = std::sin(theta);
        a = static_cast<T>((c - s) / (c + s));
        b = highpass ? (T(1) + a) / T(2) : (T(1) - a) / T(2);
    }
    T highpass(T x) noexcept
    {
        y1 = a * y1 + b * (x - x1);
        x1 = x;
        return y1;
    }
    T lowpass(T x) noexcept
    {
        y1 = a * y1 + b * (x + x1);
        x1 = x;
        return y1;
    }
    void clear() noexcept { x1 = y1 = 0; }
    void flush() noexcept
    {
        if (std::fabs(y1) < T(1e-18))
            y1 = 0;
    }
};

template <typename T> class VADist
{
public:
    enum Mode : int { Overdrive = 0, Distortion, HardClip, Rectify, Quantise, Resample, kModes };

    VADist(int mode_ = 0, T drive_ = T(0.5))
        : mode(mode_)
        , drive(drive_)
    {
    }

    void reset(const T& rate) noexcept
    {
        if (rate != m_sampleRate) {
            m_sampleRate = rate;
            m_inverseRate = T(1) / rate;
            setHPc(T(80) / rate);
            setHPd(T(600) / rate);
            setLPd(T(1400) / rate);
            m_inputHighpass.clear();
            m_shaperLowpass.clear();
            m_shaperHighpass.clear();
        }
        m_controlCountdown = 0;
        m_gainBase = T(0.25);
        m_signMask = 0;
        m_cleanGain = m_clampedDrive = m_shaperGain = m_biasAdd = m_biasOffset = T(0);
        m_directWeight = m_heldWeight = m_rectifyGain = m_holdPhase = m_holdIncrement = m_heldValue = T(0);
        ++m_appliedMode;
    }

    void setHPc(T w) noexcept { m_inputHighpass.set(w < T(2e-4) ? T(2e-4) : w, true); }
    void setHPd(T w) noexcept { m_shaperHighpass.set(limit(w), true); }
    void setLPd(T w) noexcept { m_shaperLowpass.set(limit(w), false); }

    void render(const T& in, T& out) noexcept
    {
        if (mode != m_appliedMode)
            applyMode();
        m_inputHighpass.flush();
        m_shaperLowpass.flush();
        m_shaperHighpass.flush();
        if (m_controlCountdown-- <= 0) {
            m_controlCountdown = 32;
            m_clampedDrive = drive < T(0) ? T(0) : (drive > T(1) ? T(1) : drive);
            applyControls();
        }
        const T h = m_inputHighpass.highpass(in);
        const T u = T(0.2) * h;
        const T l = m_shaperLowpass.lowpass(u);
        const T s = masked(m_shaperGain * l + m_biasOffset) + m_biasAdd;
        const T c = std::fabs(T(1) + s) - std::fabs(s - T(1));
        const T shaped = T(0.015) * c * (T(12) - c * c);
        const T r = std::fabs(l * m_rectifyGain) + shaped;
        const T p = m_shaperHighpass.highpass(r);
        const T w = u * m_cleanGain + p;
        m_holdPhase += m_holdIncrement;
        if (m_holdPhase >= T(0.5)) {
            m_holdPhase -= T(1);
            m_heldValue = w;
        }
        out = w * m_directWeight + m_heldValue * m_heldWeight;
    }

    int mode;
    T drive;

    T holdIncrement() const noexcept { return m_holdIncrement; }

private:
    static T limit(T w) noexcept { return w < T(2e-4) ? T(2e-4) : (w > T(0.999) ? T(0.999) : w); }

    T masked(T x) const noexcept
    {
        return m_signMask ? x : T(0); // a zero mask clears every bit
    }

    void applyMode() noexcept
    {
        m_appliedMode = mode;
        T hp = 300, lp = 700;
        m_signMask = -1;
        switch (mode) {
        case Distortion:
            m_biasAdd = T(-0.05), m_biasOffset = 0, hp = 120, lp = 8000;
            break;
        case HardClip:
            m_biasAdd = 0, m_biasOffset = 0, hp = 80, lp = 16000;
            break;
        case Rectify:
            m_biasAdd = 0, m_biasOffset = 0, hp = 40, lp = 16000;
            break;
        case Quantise:
            hp = 80, lp = 16000;
            break;
        case Resample:
            m_biasAdd = T(-0.2), m_biasOffset = 0, m_signMask = 0;
            break;
        default:
            m_biasAdd = T(-0.2), m_biasOffset = 0;
            break;
        }
        setHPd(T(2) * hp * m_inverseRate);
        setLPd(T(2) * lp * m_inverseRate);
        m_shaperHighpass.clear();
        m_shaperLowpass.clear();
    }

    void applyControls() noexcept
    {
        const T g = m_clampedDrive;
        m_directWeight = T(1);
        m_heldWeight = T(0);
        m_rectifyGain = T(0);
        m_holdIncrement = T(0);
        switch (mode) {
        case Overdrive:
            m_cleanGain = T(4) - T(2.5) * g, m_shaperGain = T(100) * g * g;
            break;
        case Distortion:
            m_cleanGain = T(4) - T(3.5) * g, m_shaperGain = T(100) * g * g;
            break;
        case HardClip:
            m_cleanGain = T(4) - T(4) * g, m_shaperGain = T(500) * g * g * g * g;
            break;
        case Rectify:
            m_cleanGain = T(4) * (T(1) - g), m_shaperGain = T(0), m_rectifyGain = T(8) * g;
            break;
        case Quantise: {
            const T k = T(2.25e15) * g * g;
            m_cleanGain = T(0), m_shaperGain = T(1), m_biasAdd = k, m_biasOffset = -k, m_directWeight = T(10);
            break;
        }
        case Resample: {
            const T x = T(1) - T(2) * g;
            const T q = (m_holdK2 * x + m_holdK1) * x + T(1);
            const T q8 = q * q * q * q * q * q * q * q;
            const T inc = q8 * T(4000) * m_inverseRate;
            m_cleanGain = T(4), m_shaperGain = T(0), m_directWeight = T(0), m_heldWeight = T(1);
            m_holdIncrement = inc < T(4e-6) ? T(4e-6) : (inc > T(1) ? T(1) : inc);
            break;
        }
        default:
            m_cleanGain = m_shaperGain = m_directWeight = m_heldWeight = T(0);
            break;
        }
    }

    T m_sampleRate = T(-1);
    T m_inverseRate = T(1) / T(44100);
    int m_appliedMode = -1;
    int m_controlCountdown = 0;
    T m_gainBase = T(0.25);
    T m_cleanGain = 0, m_clampedDrive = 0, m_shaperGain = 0, m_biasAdd = 0, m_biasOffset = 0;
    T m_directWeight = 0, m_heldWeight = 0, m_rectifyGain = 0, m_holdPhase = 0, m_holdIncrement = 0, m_heldValue = 0;
    T m_holdK1 = T(0.353553390593275), m_holdK2 = T(0.0606601717798225);
    VAFirstOrder<T> m_inputHighpass, m_shaperLowpass, m_shaperHighpass;
    int m_signMask = 0;
};

// The 500 entries of the pump shape (entry 499 repeats the first run).
const std::array<float, 500>& cheapLfoPumpTable() noexcept;

template <typename T> class CheapLFO
{
public:
    enum Shape : short { Sine = 0, Tri, Saw, Square, Pump, kShapes };

    CheapLFO(T rate_ = T(0.0001), short shape = 0, T shapeParameter_ = T(0.1))
        : rate(rate_)
        , lfoShape(shape)
        , shapeParameter(shapeParameter_)
    {
        (void)cheapLfoPumpTable();
        reset();
    }

    void reset() noexcept
    {
        static constexpr T starts[] = { T(-1), T(2), T(-1), T(0), T(0) };
        if (lfoShape >= 0 && lfoShape < kShapes)
            lfoPhase = starts[lfoShape];
    }

    void render(T& out, const T& rho) noexcept
    {
        T& phi = lfoPhase;
        const T p = shapeParameter;
        T value = 0;
        switch (lfoShape) {
        case Sine:
            if (!hold && (phi += T(4) * rho) > T(2))
                phi -= T(4);
            value = (T(2) - std::fabs(phi)) * phi;
            break;
        case Tri:
            if (!hold && (phi += T(4) * rho) > T(1))
                phi -= T(4);
            value = std::fabs(std::fabs(phi) - T(2)) - T(1);
            break;
        case Saw:
            if (!hold && (phi -= rho * (T(2) + p)) < T(-1))
                phi += T(2) + p;
            value = (p > T(0) && phi >= T(1)) ? (T(2) / p) * std::fabs(phi - (T(1) + p)) - T(1) : phi;
            break;
        case Square:
            if (!hold && (phi += T(2) * rho) > T(1))
                phi -= T(2);
            if (p == T(0)) {
                value = phi > T(0) ? T(1) : T(-1);
            } else {
                if (phi > T(0) && phi < T(1) - p)
                    value = T(1);
                if (phi >= T(1) - p && phi <= T(1))
                    value = (T(2) / p) * std::fabs(phi - T(1)) - T(1);
                if (phi >= T(-1) && phi < -p)
                    value = T(-1);
                if (phi >= -p && phi <= T(0))
                    value = phi * (T(2) / p) + T(1);
            }
            break;
        case Pump: {
            if (!hold && (phi += T(4) * rho) > T(2))
                phi -= T(4);
            float x = (static_cast<float>(phi) + 2.0f) * 0.25f;
            x = std::max(0.0f, x - std::floor(x));
            const float y = 499.0f * x;
            const int i = std::min(498, static_cast<int>(y));
            const float f = y - static_cast<float>(i);
            const auto& table = cheapLfoPumpTable();
            value = static_cast<T>(
                ((1.0f - f) * table[static_cast<std::size_t>(i)] + f * table[static_cast<std::size_t>(i + 1)])
                * 7.692308f);
            break;
        }
        default:
            value = 0;
            break;
        }
        out = value * amplitude;
    }
    void render(T& out) noexcept { render(out, rate); }
    T render() noexcept
    {
        T out = 0;
        render(out, rate);
        return out;
    }

    // rate is the period in beats here.
    void setBeat(T beat) noexcept
    {
        if (rate <= T(0))
            return;
        const T m = std::fmod(beat, rate);
        switch (lfoShape) {
        case Saw:
            lfoPhase = T(1) + shapeParameter - m * (shapeParameter + T(2)) / rate;
            break;
        case Square:
            lfoPhase = T(2) * m / rate - T(1);
            break;
        case Sine:
        case Tri:
        case Pump:
            lfoPhase = T(4) * m / rate - T(2);
            break;
        default:
            break;
        }
    }

    T rate;
    T amplitude = T(1);
    int hold = 0;
    short lfoShape;
    T shapeParameter;
    T lfoPhase = T(0);
};
