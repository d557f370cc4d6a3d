#pragma once
// The stereo-linked feed-forward compressor part: a peak, RMS or opto
// detector on a side chain with low and high sensitivity shelves, a peak
// envelope that falls back to an adaptive floor, a 17-point static curve that
// morphs between five knee shapes, attack/release smoothing of the gain, an
// output trim, a gain-reduction meter ('metr') and the curve read-out ('KNEE').
//
// Threads. setParameter and getData come from the control side: they write
// coefficients (atomics) and publish a rebuilt gain table whole (two tables
// and an atomic index). render keeps its states to itself and publishes the
// lowest gain of each block atomically; it allocates, locks and logs nothing.

#include "soundengine/framework/zqeffect.h"

#include <array>
#include <atomic>

class Compressor : public ZqEffect
{
public:
    enum Parameter : int {
        kMode = 0,
        kKnee,
        kThreshold,
        kRatio,
        kAttack,
        kRelease,
        kLowSens,
        kHighSens,
        kOutput,
        kPunch,
        kAdapt,
        kAdaptRate,
        kParameters, // 12; the first 9 are public
    };
    static constexpr long kPublicParameters = 9;
    static constexpr long kKneeId = 0x4B4E4545; // 'KNEE' (13 is taken as the same id)
    static constexpr long kKneeNumberId = 13;
    static constexpr long kMeterId = 0x6D657472; // 'metr'
    static constexpr int kCurvePoints = 17;
    static constexpr int kGainEntries = 32;

    // The output levels in dB (relative to the threshold) of the five knee
    // shapes for the inputs -18, -15, ... +30 dB (relative to the threshold).
    static const float kneePresets[5][kCurvePoints];

    Compressor(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~Compressor() override;

    void setParameter(long index, float value) override;
    const char* getData(long id, long& size) override;
    void reset(qkStreamInfo* info) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;

    // The published gain table and curve (control side, for checks).
    float gainEntry(int i) const noexcept;
    float curvePoint(int i) const noexcept { return m_curve[static_cast<std::size_t>(i)]; }
    bool sideChainActive() const noexcept { return m_eqActive.load(std::memory_order_relaxed); }
    // The side chain's four states (render side, for checks).
    std::array<float, 4> sideChainStates() const noexcept { return { m_lowL, m_lowR, m_highL, m_highR }; }
    float appliedGain() const noexcept { return m_gain; }

private:
    enum Coefficient : int {
        kLowCoeff = 0,
        kLowGain,
        kHighCoeff,
        kHighGain,
        kThresholdFactor,
        kDetectorCoeff,
        kPunchCoeff,
        kAttackCoeff,
        kReleaseCoeff,
        kAdaptAmount,
        kAdaptRateCoeff,
        kOutputTarget,
        kCoefficients
    };

    void derive(long index) noexcept;
    void applyModePresets();
    void rebuildCurve() noexcept;
    float coeff(Coefficient c) const noexcept { return m_coeff[c].load(std::memory_order_relaxed); }
    void publishMeter(float lowest) noexcept;

    std::atomic<float> m_coeff[kCoefficients] {};
    std::atomic<bool> m_opto { false };
    std::atomic<bool> m_eqActive { false };
    // Entries are atomics: a renderer still reading the spare table while it
    // is rebuilt sees old or new gains, never torn ones.
    std::array<std::array<std::atomic<float>, kGainEntries>, 2> m_gainTables {};
    std::atomic<int> m_gainTable { 0 };
    std::array<float, kCurvePoints> m_curve {};
    // Lowest gain since the last 'metr' read; 2 when nothing was processed.
    std::atomic<float> m_meterMinimum { 2.0f };
    float m_meterValue = 1.0f;

    // Rendering thread only.
    float m_lowL = 0.0f, m_lowR = 0.0f, m_highL = 0.0f, m_highR = 0.0f;
    float m_detector = 0.0f;
    float m_envelope = 0.0f;
    float m_adaptive = 0.0f;
    float m_gain = 1.0f;
    float m_outputCurrent = 1.0f;
};
