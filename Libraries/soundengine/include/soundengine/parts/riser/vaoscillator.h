#pragma once
// The riser's band-limited oscillator: hard-synced, cross-modulated and
// seven-voice detuned saws, and synced, cross-modulated, pulse-width and
// detuned squares. Every discontinuity is smoothed with a tabulated
// band-limited step added into a sixteen-sample correction ring, so the
// output runs eight samples behind the phases (the saw ramps are shifted
// back by the same amount). Double precision throughout; rendering
// allocates, locks and logs nothing.

#include <array>
#include <cstdint>

// A uniform draw rand()-style: a 31-bit value × 1/32768 in single precision
// (0 .. 65536; callers use the fraction). Lock-free, shared by the process.
float randup() noexcept;
// A uniform draw in [0, 1) from the same lock-free generator.
double randomUnit() noexcept;

class VAOscillator
{
public:
    enum Type : std::int64_t {
        SawSync = 0,
        SawXMod,
        SawMulti,
        SquareSync,
        SquareXMod,
        SquarePWM,
        SquareMulti,
        kTypes,
    };
    static constexpr int kStepTableSize = 1025;
    static constexpr double kMaxPulseWidth = 0.494;
    static constexpr double kMinFrequency = 2e-6;
    static constexpr double kMaxFrequency = 0.498;

    // The band-limited step minus one, 64 points per sample over 16 samples.
    static const std::array<double, kStepTableSize>& linBLstep() noexcept;

    VAOscillator(double frequency = 0.1, std::int64_t type = 0, double shape = 0.0, double phase = 0.0);

    void reset() noexcept;
    void render(double& out, double frequency) noexcept;
    void render(double& out) noexcept { render(out, frequency); }
    double render() noexcept
    {
        double out = 0.0;
        render(out, frequency);
        return out;
    }

    // Written by the owner between samples.
    double frequency;
    double shape;
    std::int64_t type;
    double phaseOffset;
    std::int64_t controlCountdown = 0;

    // Read by tests.
    double pulseWidth() const noexcept { return m_pulseWidth; }
    double increment(int i) const noexcept { return m_increment[static_cast<std::size_t>(i)]; }
    double phase(int i) const noexcept { return m_phase[static_cast<std::size_t>(i)]; }

private:
    void initialise() noexcept;
    void refreshControls(double frequency) noexcept;
    void addStep(double height, double f) noexcept;
    void addEdge(bool rising, double f) noexcept;
    void setDetune(double d) noexcept;
    double takeCorrection() noexcept;

    double m_appliedPhaseOffset;
    std::int64_t m_appliedType = -1;
    std::array<double, 7> m_phase {};
    std::array<double, 7> m_increment {};
    std::array<double, 7> m_sign {};
    double m_pulseThreshold = 0.5;
    double m_pulseWidth = 0.0;
    double m_modulationBase = 0.0;
    bool m_high = false;
    double m_level = -0.5;
    std::array<double, 16> m_ring {};
    std::int64_t m_ringPos = 0;
};
