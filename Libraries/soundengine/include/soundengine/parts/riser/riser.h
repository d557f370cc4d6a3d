#pragma once
// One channel of the riser synth: four band-limited oscillators (three chord
// voices and the lead), a noise signal its owner supplies, a tone filter, a
// resonant main filter, a distortion and two LFOs, with seventeen sweeps
// that turn the owner's rise position 0..1 into pitch, levels, cutoffs,
// noise colour, LFO settings and drive. Double precision unless a step says
// otherwise; rendering allocates, locks and logs nothing.

#include "soundengine/parts/riser/vafilter.h"
#include "soundengine/parts/riser/vaoscillator.h"

#include <array>
#include <cstdint>

// What a voice asks its owner for once per sample: the noise player's value
// at a playback ratio and morph for one channel.
class RiserNoiseSource
{
public:
    virtual float getNoiseSignal(double rateFactor, float morph, int channel) noexcept = 0;

protected:
    ~RiserNoiseSource() = default;
};

// The process-wide white-noise generator (a shared two-word state).
class RiserNoise
{
public:
    static constexpr std::int32_t kSeed1 = static_cast<std::int32_t>(0xEFCDAB89u);
    static constexpr std::int32_t kSeed2 = 0x67452301;
    void render(double& out) noexcept;
    double render() noexcept
    {
        double out = 0.0;
        render(out);
        return out;
    }
    // Back to the two seeds (tests).
    static void restart() noexcept;
};

// One parameter's movement along the rise.
class RiserSweep
{
public:
    enum Kind { Linear, SquaredMultiplied, SquaredAdded, Semitones, Frequency };
    RiserSweep() = default;
    // Points the sweep at its voice's position and LFO values.
    void wire(const double* position_, const double* lfo1_, const double* lfo2_) noexcept
    {
        position = position_;
        lfo1 = lfo1_;
        lfo2 = lfo2_;
    }

    // The plain value at the current position (curve applied, no LFO).
    double plain() noexcept;
    // The value of one evaluation kind; `minimum`/`maximum` are the
    // exponential range of the frequency kind, `rate` the sample rate.
    double evaluate(Kind kind, double minimum = 1.0, double maximum = 1.0, double rate = 44100.0) noexcept;

    const double* position = nullptr;
    const double* lfo1 = nullptr;
    const double* lfo2 = nullptr;
    double start = 0.0;
    double end = 1.0;
    double curve = 0.0;
    double depth = 0.0;
    int lfoSelect = 0;
    bool inverted = false;
    bool curveDirty = true;
    bool pointersDirty = true;

    // k and ln(k + 1) of the curve last computed (tests).
    double steepness() const noexcept { return m_k; }

private:
    double bend(double p) const noexcept;
    double modulation() const noexcept { return lfoSelect == 0 ? *lfo1 : *lfo2; }
    void refresh() noexcept;

    double m_curveCache = -1.0;
    const double* m_endPointer = nullptr;
    const double* m_startPointer = nullptr;
    double m_k = 0.2;
    double m_logK = 0.0;
    float m_curveF = 0.0f;
};

class Riser
{
public:
    static constexpr int kSweeps = 17;
    static constexpr int kExpTableSize = 17000;

    Riser();
    virtual ~Riser();
    Riser(const Riser&) = delete;
    Riser& operator=(const Riser&) = delete;

    void reset(const double& sampleRate) noexcept;
    void render(double& out, float* sweepValues, int reuseValues, float sampleRate) noexcept;
    float render(float* sweepValues, int reuseValues, float sampleRate) noexcept;

    // e^x for 0 <= x < 16.998 from the shared table.
    static double getExp(double x) noexcept;
    // Builds the shared table once (every constructor calls it).
    static void fillExpTable();
    static const float* expTable() noexcept;
    // 1 / B(F): the loudness compensation of the lead at F Hz (at least 200).
    static float loudnessCompensation(float hz) noexcept;

    double position = 0.0;
    RiserNoise noise;
    std::array<VAOscillator, 4> osc;
    std::array<double, 3> fixedFrequency { 0.01, 0.01, 0.01 };
    std::array<double, 3> keyRatio { 1.0, 1.0, 1.0 };
    std::array<double, 3> gain { 0.0, 0.0, 0.0 };
    bool oscillatorsOnly = false;
    bool keyTrack = false;
    VAFilter mainFilter { 0, 1.0, 0.0 };
    VADist<float> distortion { 0, 0.5f };
    bool noiseToFilter = true;
    bool leadToFilter = false;
    bool chordsToFilter = false;
    VAFilter toneFilter { 0, 1.0, 0.0 };
    CheapLFO<double> lfo1 { 0.0001, 0, 0.1 };
    CheapLFO<double> lfo2 { 0.0001, 0, 0.1 };
    double lfo1Value = 0.0;
    double lfo2Value = 0.0;
    std::array<RiserSweep, kSweeps> sweeps;
    float noiseLevel = 0.0f;
    float leadLevel = 0.0f;
    float chordLevel = 0.0f;
    double sampleRate = 44100.0;
    RiserNoiseSource* owner = nullptr;
    int channel = 0;

    // Evaluates the sweeps into the 17 slots.
    void evaluateSweeps(float* values, float rate) noexcept;
};
