#pragma once
// The stereo width part, in three modes: "Adjust" scales the side signal in
// three bands (split at 280 Hz and 3.6 kHz), "Comb" builds a pseudo-stereo
// side from a delayed, band-weighted mid, and "Phase" runs the two channels
// through different chains of three first-order all-passes. In every mode
// the right channel can be delayed by up to 8 ms (a fractional, gliding
// delay) and a level and pan trim is applied. A mode change fades the
// output down, switches and fades it up again.
//
// The types of Low, Mid and High follow the mode (a frequency in Phase
// mode, a percentage otherwise) in this part's own records, so two parts in
// different modes never see each other's types.
//
// Threads. setParameter writes targets as single atomic values and raises
// the changing flag; render glides every value to its target per frame and
// allocates, locks and logs nothing. The delay line is sized on the control
// side (prepare, or reset before the part is placed).

#include "soundengine/dsp/floatbuffer.h"
#include "soundengine/framework/zqeffect.h"

#include <atomic>

// An all-pass corner from 63 Hz to 16 kHz whose top reads "Off".
class qkParameterTypeWidthAllpass : public qkParameterTypeExp
{
public:
    qkParameterTypeWidthAllpass();
    void value2string(char* buffer, float value) const override;
    void units2string(char* buffer, float value) const override;
};

class StereoWidth : public ZqEffect
{
public:
    enum Parameter : int {
        kMode = 0,
        kWidth,
        kLow,
        kMid,
        kHigh,
        kDelay,
        kLevelTrim,
        kPanTrim,
        kParameters, // 8
    };
    enum Mode : int { kAdjust = 0, kComb, kPhase };

    StereoWidth(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~StereoWidth() override;

    void prepare(float sampleRate) override;
    void reset(qkStreamInfo* info) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;
    void setParameter(long index, float value) override;
    const qkParameterInfo* getParameterInfo(long index) override;

    // The all-pass coefficient of a corner value at a ratio of it.
    float apfFreq(float value, float ratio) const noexcept;

    // Tests: the mode in effect, the delay target in frames, the line
    // length, and the left and right all-pass coefficient targets of a band.
    int modeInEffect() const noexcept { return m_modeInEffect; }
    float delayTarget() const noexcept { return m_delayTarget.load(std::memory_order_relaxed); }
    long lineLength() const noexcept { return m_length; }
    float allpassTarget(int band, int side) const noexcept
    {
        return m_target[kAllpass + 2 * band + side].load(std::memory_order_relaxed);
    }

private:
    // The gliding values: band gains (Low, Mid, High), output gains (left,
    // right), the comb's mid gain, all-pass coefficients (left, right per band).
    enum Value : int { kBandGain = 0, kOutLeft = 3, kOutRight, kMidGain, kAllpass, kValues = kAllpass + 6 };

    void setBand(int band) noexcept;
    void setDelay() noexcept;
    void setTrim() noexcept;
    void snap() noexcept;
    bool computeSteps(long frames) noexcept;

    qkParameterInfo m_bandRecord[3];
    qkParameterInfo m_phaseRecord[3];

    std::atomic<int> m_modeRequested { kAdjust };
    std::atomic<bool> m_changing { false };
    std::atomic<float> m_target[kValues] {};
    std::atomic<float> m_delayTarget { 0.0f };
    std::atomic<float> m_rightRatio { 1.0f };

    // Rendering side.
    int m_modeInEffect = kAdjust;
    float m_value[kValues] {};
    float m_step[kValues] {};
    float m_delay = 0.0f;
    float m_c3600 = 0.0f, m_c280 = 0.0f;
    float m_a = 0.0f, m_b = 0.0f; // band splitter
    float m_chain[2][4] {}; // per chain: the last input, the last outputs of its three stages
    FloatBuffer m_line;
    long m_length = 1;
    long m_write = 0;
};
