#pragma once
// Measures a track's maximum RMS while it is analysed: the largest square root
// of the 100 ms-smoothed signal power over the whole track.

#include "ulvo/refcounted.h"

#include "soundengine/dsp/envelopes.h"

class LoudnessAnalyzer : public ulvo::refcounted
{
public:
    // The maximum of a new analyser (silence never goes below it).
    static constexpr float kMaxRmsMinimumValue = 0.00001f;
    // The maximum assumed for a track before its analysis has measured one.
    static constexpr float kMaxRmsDefaultValue = 0.3f;

    explicit LoudnessAnalyzer(float sampleRate);
    ~LoudnessAnalyzer() override;

    // Measures one buffer of mono samples and raises the stored maximum.
    void process(const float* samples, unsigned long count);
    // The same measure for this buffer alone; the smoothing carries on, the
    // stored maximum stays.
    float processBlockMaxRms(const float* samples, unsigned long count);
    float maxRms() const { return m_maxRms; }

private:
    ulvoEnvelopes::FirstOrderEnvelope m_envelope;
    float m_maxRms = kMaxRmsMinimumValue;
};
