#pragma once
// The onset strength of a track, one value per pair of RMS windows (about
// 315 a second): how far each band's RMS rises above its decaying envelope,
// in log units, summed over the nine bands. A rise of the whole spectrum (a
// drum hit) counts in every band it reaches; a level that holds or decays
// counts nothing, and levels below the floor (dither, silence) count
// nothing. Each band's own rise is kept beside the sum. It sits between the
// RMS windows and their consumer: every window is examined, then passed on
// unchanged.

#include "trackdata/analysis/rmsdetection.h"

#include <array>
#include <cstdint>
#include <vector>

class OnsetEnvelope : public RmsInterface
{
public:
    static constexpr int kWindowsPerFrame = 2;
    // About -80 dB: quieter bands hold no onsets.
    static constexpr float kFloor = 1.0e-4f;

    // `windowSize` in samples; `decay` is the envelope's factor per window.
    OnsetEnvelope(float sampleRate, std::uint32_t windowSize, float decay);

    void setConsumer(RmsInterface* consumer) { m_consumer = consumer; }
    void insertRMS(std::int64_t position, float* rms) override;

    // Frame k covers the samples from k * samplesPerFrame() on.
    const std::vector<float>& strength() const { return m_strength; }
    // The same rise in one band alone, over the first kBandSeconds (as much
    // as the steady pulse judges): where loud noise fills every band, the
    // band that carries the beat (a kick's low one) still stands out alone.
    static constexpr int kBandCount = RmsDetection::kBandCount;
    static constexpr double kBandSeconds = 300.0;
    const std::vector<float>& bandStrength(int band) const { return m_bandStrength[static_cast<std::size_t>(band)]; }
    // Each band's power (its windows' mean square, summed over the frame)
    // over as long: a kick under noise louder than it lifts its band's
    // power at every beat though no window rises above the noise's own.
    const std::vector<float>& bandPower(int band) const { return m_bandPower[static_cast<std::size_t>(band)]; }
    double samplesPerFrame() const { return m_samplesPerFrame; }
    double framesPerSecond() const { return m_sampleRate / m_samplesPerFrame; }

private:
    double m_sampleRate;
    double m_samplesPerFrame;
    float m_decay;
    RmsInterface* m_consumer = nullptr;
    std::array<float, kBandCount> m_envelope;
    std::vector<float> m_strength;
    std::array<std::vector<float>, kBandCount> m_bandStrength;
    std::array<std::vector<float>, kBandCount> m_bandPower;
    std::size_t m_bandFrames;
};
