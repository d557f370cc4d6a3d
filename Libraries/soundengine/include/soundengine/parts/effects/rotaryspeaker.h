#pragma once
// The rotary speaker part: the summed input is overdriven, split by a
// crossover; the high band runs through a horn model (a resonant filter,
// then two Doppler delay taps whose delay and gain follow the horn angle),
// the low band through an amplitude-modulating drum. Both rotors accelerate
// and decelerate towards "Slow", "Stop" or "Fast", and the stopped horn
// coasts forward to its rest angle. Cabinet "A" and "B" differ in the
// pre-filter and the horn filter.
//
// Threads. setParameter stores single values as atomics, read at the next
// block or control update. The delay line and the lattice state are sized in
// prepare and reset (the owner's thread); render allocates, locks and logs
// nothing.

#include "soundengine/dsp/analysis/smallfilters.h"
#include "soundengine/dsp/floatbuffer.h"
#include "soundengine/framework/zqeffect.h"

#include <array>
#include <atomic>

// A balance of two sides, "%.0f:%.0f" of 100 - 100 v and 100 v.
class qkParameterTypeLoHiBal : public qkParameterTypeFloat
{
public:
    qkParameterTypeLoHiBal();
    void value2string(char* buffer, float value) const override;
};

class RotarySpeaker : public ZqEffect
{
public:
    enum Parameter : int {
        kSpeed = 0,
        kSlow,
        kFast,
        kXover,
        kBalance,
        kDrive,
        kWidth,
        kMix,
        kModel,
        kChorus,
        kFlaDepth,
        kChoDepth,
        kParameters, // 12
        kVisibleParameters = 9,
    };
    static const std::array<float, 60> deltab;
    static const qkParameterTypeLoHiBal& P_Balance();

    RotarySpeaker(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~RotarySpeaker() override;

    void prepare(float sampleRate) override;
    void setParameter(long index, float value) override;
    void reset(qkStreamInfo* info) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;

    // Rendering side (tests).
    float hornAngle() const noexcept { return m_hornAngle; }
    float drumAngle() const noexcept { return m_drumAngle; }
    float hornSpeed() const noexcept { return m_hornSpeed; }
    long latticeRows() const noexcept { return m_lattice.channels(); }

private:
    void apply(long index, float value) noexcept;
    void setupLattice(float sampleRate);
    void controlUpdate(float& b, float& d, float& e) noexcept;

    LatticeFilter m_lattice;
    std::array<float, 20> m_coefficients {};
    float m_latticeGain = 0.4028f;
    FloatBuffer m_line;
    int m_length = 0;

    // Control side.
    std::atomic<float> m_hornTarget { 0.0f };
    std::atomic<float> m_drumTarget { 0.0f };
    std::atomic<float> m_xover { 0.0f };
    std::atomic<float> m_balanceTarget { 0.5f };
    std::atomic<float> m_driveGainTarget { 0.0f };
    std::atomic<float> m_driveCoefficient { 0.0f };
    std::atomic<float> m_curveTarget { 0.0f };
    std::atomic<float> m_widthCoefficient { -0.15f };
    std::atomic<float> m_mixTarget { 1.0f };
    std::atomic<bool> m_modelB { false };
    std::atomic<float> m_delayDepth { 0.0f };
    std::atomic<float> m_hornDamping { 0.0f };

    // Rendering thread.
    float m_hornAngle = 0.0f, m_hornSpeed = 0.0f, m_hornAcceleration = 0.0f;
    float m_drumAngle = 0.0f, m_drumSpeed = 0.0f, m_drumAcceleration = 0.0f;
    int m_countdown = 1;
    int m_startup = 2;
    int m_write = 0;
    std::array<int, 2> m_read {};
    std::array<float, 2> m_fraction {};
    std::array<float, 2> m_readRate {};
    std::array<float, 2> m_tapGain {};
    std::array<float, 2> m_tapIncrement {};
    std::array<float, 2> m_drum {};
    std::array<float, 2> m_drumTargets {};
    float m_baseDelay = 0.0f;
    float m_driveState = 0.0f;
    float m_driveGain = 0.0f;
    float m_curve = 0.0f;
    float m_preBand = 0.0f, m_preLow = 0.0f, m_preM = 0.0f;
    float m_preA = 0.0f, m_preB = 0.0f;
    float m_xBand = 0.0f, m_xLow = 0.0f;
    float m_hornBand = 0.0f, m_hornLow = 0.0f;
    float m_mix = 1.0f;
    float m_balance = 0.5f;
};
