#pragma once
// The vocoder part: the spectral envelope of a modulator (one input channel)
// imposed on a carrier (the other), the mono result on both outputs. Both
// engines run at a reduced rate (the rate over int(rate / 22000), at least
// 1) between warped five-pole anti-alias and reconstruction low-passes, with
// a high-band path for sibilance beside them:
// - Digital: order-48 linear prediction of the modulator over two streams of
//   720-sample windowed blocks half a block apart; each block's carrier runs
//   through the all-pole lattice of its coefficients and the two streams
//   overlap-add (720 reduced-rate samples of latency).
// - Analog: 4 to 24 two-stage band-pass channels of carrier and modulator,
//   the carrier bands weighted by the modulator bands' envelope followers.
//
// Threads. setParameter stores single values (relaxed atomics) and raises
// the pending flag; render re-derives the band bank from them at the start
// of its next block and allocates, locks and logs nothing. The lattice is
// sized once at construction for its one order and row.

#include "soundengine/dsp/analysis/smallfilters.h"
#include "soundengine/framework/zqeffect.h"

#include <array>
#include <atomic>

class Vocoder : public ZqEffect
{
public:
    enum Parameter : int {
        kModulator = 0,
        kMode,
        kBands,
        kLowBand,
        kHighBand,
        kLogLin,
        kResonance,
        kAttack,
        kRelease,
        kFormant,
        kModMix,
        kModHigh,
        kVocMix,
        kVocHigh,
        kCarMix,
        kParameters, // 15
    };
    static constexpr int kMaxBands = 24;
    static constexpr int kBlock = 720;
    static constexpr int kOrder = 48;
    // A switch to Analog clears the four blocks over this many reduced-rate
    // samples, kBlock / kBlockClearSteps entries each.
    static constexpr int kBlockClearSteps = 45;

    // One band-pass channel: two state-variable stages each for carrier and
    // modulator, and the modulator's envelope follower.
    struct Band {
        float fc = 0.0f, fc95 = 0.0f;
        float c1band = 0.0f, c1low = 0.0f, c2band = 0.0f, c2low = 0.0f;
        float q = 0.0f;
        float fm = 0.0f, fm95 = 0.0f;
        float m1band = 0.0f, m1low = 0.0f, m2band = 0.0f, m2low = 0.0f;
        float envelope = 0.0f, attack = 0.0f, release = 0.0f;

        // Zeroes the eight filter states and the envelope.
        void mute() noexcept;
    };

    // The reduction factor of a rate: int(rate / 22000), at least 1 (below
    // 22 kHz the engines run at the full rate).
    static int reductionFactor(float sampleRate) noexcept;
    // `count` values of `in` read at steps of 1 / k with linear
    // interpolation; reads past the block take zeros.
    static void resampleFormant(const float* in, float* out, int count, float k) noexcept;

    Vocoder(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~Vocoder() override;

    void setParameter(long index, float value) override;
    void reset(qkStreamInfo* info) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;

    // Rendering thread: re-derives the band bank and the filters' cutoffs.
    void update() noexcept;
    // One analysis and synthesis block: the (formant-resampled) analysis
    // block's prediction filters `carrier` in place from a zero state.
    void lpc(const float* analysis, float* carrier, int count, int order) noexcept;

    // State (tests).
    int decimation() const noexcept { return m_decimation; }
    float formantFactor() const noexcept { return m_formant.load(std::memory_order_relaxed); }
    float releaseCoeff() const noexcept { return m_release.load(std::memory_order_relaxed); }
    bool digital() const noexcept { return m_digital.load(std::memory_order_relaxed); }
    int modulatorChannel() const noexcept { return m_modulatorRight.load(std::memory_order_relaxed) ? 1 : 0; }
    int bandCount() const noexcept { return m_bandCount; }
    const Band& band(int i) const noexcept { return m_band[static_cast<std::size_t>(i)]; }
    bool lastAnalysisResampled() const noexcept { return m_lastResampled; }

private:
    float digitalSample(float lowModulator, float lowCarrier) noexcept;
    float analogSample(float lowModulator, float lowCarrier) noexcept;
    void clearBlocksStep() noexcept;

    // Control side: single values the rendering side reads.
    std::atomic<bool> m_modulatorRight { false };
    std::atomic<bool> m_digital { false };
    std::atomic<float> m_trackerCoeff { 0.0f };
    std::atomic<float> m_attack { 0.0f };
    std::atomic<float> m_release { 0.0f };
    std::atomic<float> m_formant { 1.0f };
    std::atomic<float> m_modMix { 0.0f }, m_modHigh { 0.0f }, m_vocMix { 0.0f }, m_vocHigh { 0.0f }, m_carMix { 0.0f };
    std::atomic<bool> m_pending { true };

    // Rendering side.
    int m_decimation = 1;
    int m_countdown = 1;
    bool m_renderDigital = false;
    int m_bandCount = 14;
    int m_sizedBands = 0;
    float m_bandGain = 0.0f;
    float m_tracker = 0.0f;
    float m_highEnvelope = 0.0f;
    float m_held = 0.0f;
    float m_previousModulator = 0.0f, m_previousCarrier = 0.0f;
    float m_offset = 1e-8f;
    WarpedLowpass5pole m_modulatorFilter, m_carrierFilter, m_outputFilter;
    std::array<Band, kMaxBands> m_band {};

    std::array<float, kBlock> m_carrier1 {}, m_carrier2 {}, m_analysis1 {}, m_analysis2 {};
    std::array<float, kBlock> m_window {};
    std::array<float, kBlock> m_work {};
    int m_position1 = 0, m_position2 = kBlock / 2;
    std::array<float, kOrder> m_coefficients {};
    float m_latticeGain = 0.0f;
    LatticeFilter m_lattice;
    bool m_lastResampled = false;

    int m_bandsToClear = 0;
    int m_blockStepsToClear = 0;
};
