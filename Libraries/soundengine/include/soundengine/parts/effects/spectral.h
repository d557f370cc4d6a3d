#pragma once
// The spectral gate part: the left input analysed in overlapping 2048-point
// frames (three overlaps); each bin inside a band is gated (muted below a
// power), limited (pulled down above one) and smoothed with attack and
// release per frame, and can be dissolved (muted at random) by a mask
// redrawn at a set rate; bins outside the band are removed. Both outputs
// carry the processed left input.
//
// Threads. setParameter stores single values as relaxed atomics; the frames
// are sized in the constructor and prepare; reset, render and the spectrum
// callback run on the rendering thread and allocate, lock and log nothing.
// The dissolve mask is drawn from a generator of the part's own.

#include "soundengine/dsp/analysis/fft.h"
#include "soundengine/dsp/zqrandom.h"
#include "soundengine/framework/zqeffect.h"

#include <atomic>
#include <cstdint>

class Spectral : public ZqEffect, protected OverlapFFT
{
public:
    enum Parameter : int {
        kMinFreq = 0,
        kMaxFreq,
        kMinLev,
        kMaxLev,
        kAttack,
        kRelease,
        kDissolve,
        kSync,
        kRate,
        kParameters, // 9
    };
    static constexpr int kFrameSize = 2048;
    static constexpr int kOverlaps = 3;

    Spectral(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~Spectral() override;

    void prepare(float sampleRate) override;
    void reset(qkStreamInfo* info) noexcept override;
    void render(float** in, float** out, long frames, long& flags, long offset) noexcept override;
    void setParameter(long index, float value) override;

    // Rendering side (tests).
    int bandMinimum() const noexcept { return m_minIndex.load(std::memory_order_relaxed); }
    int bandMaximum() const noexcept { return m_maxIndex.load(std::memory_order_relaxed); }
    float dissolveProbability() const noexcept { return m_dissolve.load(std::memory_order_relaxed); }
    // The smoothed gain of the bin (0 .. 1023) as last updated.
    float binGain(int bin) const noexcept { return m_bins[2 * bin + 1]; }
    int maskedBins() const noexcept;
    std::int64_t spectraProcessed() const noexcept { return m_spectra; }
    std::int64_t maskDraws() const noexcept { return m_draws; }

protected:
    void processSpectrum(float* spectrum, int frameSize) noexcept override;

private:
    void apply(long index, float v) noexcept;
    bool inBand(int j, int low, int high) const noexcept;

    std::atomic<int> m_minIndex { 0 };
    std::atomic<int> m_maxIndex { 0 };
    std::atomic<float> m_minPower { 0.0f };
    std::atomic<float> m_maxPower { 1.0f };
    std::atomic<float> m_attack { 1.0f };
    std::atomic<float> m_release { 1.0f };
    std::atomic<float> m_dissolve { 0.0f };
    std::atomic<bool> m_sync { false };
    std::atomic<float> m_rate { 1.0f };

    // Rendering thread: power (even) and smoothed gain (odd) per bin.
    float m_bins[kFrameSize] = {};
    bool m_mask[kFrameSize / 2] = {};
    float m_timer = 0.0f;
    ZqRandom m_random;
    std::int64_t m_spectra = 0;
    std::int64_t m_draws = 0;
};
