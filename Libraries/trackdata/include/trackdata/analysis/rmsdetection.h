#pragma once
// Nine octave bands (32.5 Hz to 8317.5 Hz) measured as RMS over windows of
// samples. The bands filter the same input side by side; each keeps its
// filter state from call to call.

#include "trackdata/analysis/biquad.h"

#include <array>
#include <cstdint>

// The consumer of one window's nine band values; it may change them in place.
class RmsInterface
{
public:
    virtual ~RmsInterface();
    virtual void insertRMS(std::int64_t position, float* rms) = 0;
};

class RmsDetection
{
public:
    static constexpr int kBandCount = 9;

    explicit RmsDetection(float sampleRate);

    // Filters `count` samples (at least 1) in every band, stores each band's
    // RMS and hands the nine values to the consumer (when there is one).
    void processBlock(std::uint32_t count, const float* samples, std::int64_t position, RmsInterface* consumer);
    // The same for one band alone, without the consumer.
    void processBandRms(int band, std::uint32_t count, const float* samples);

    float rms(int band) const { return m_rms[band]; }
    const float* rmsValues() const { return m_rms.data(); }
    const std::array<float, kBandCount>& centerFrequencies() const { return m_centerFrequencies; }
    // A copy of one band's section with its current state.
    Biquad::Bandpass section(int band) const;
    // The share of white noise's power one band passes (its impulse
    // response's energy).
    double noiseGain(int band) const;

private:
    // The bank kept band-interleaved (three lanes of four, the last three
    // lanes idle) so that the nine sections run side by side; each band does
    // exactly the arithmetic of Biquad::processBandpass, in the same order.
    static constexpr int kLanes = 12;
    alignas(16) float m_b0[kLanes] = {};
    alignas(16) float m_a1[kLanes] = {};
    alignas(16) float m_a2[kLanes] = {};
    alignas(16) float m_w1[kLanes] = {};
    alignas(16) float m_w2[kLanes] = {};
    std::array<float, kBandCount> m_centerFrequencies;
    std::array<float, kBandCount> m_rms {};
};
