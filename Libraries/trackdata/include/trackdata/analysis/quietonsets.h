#pragma once
// Onsets down to a lower level than the transient detection's: the same
// per-band test (a window's RMS above twice the band's decaying envelope)
// with an envelope floor 12 dB lower. The transient detection's floor is an
// absolute level, and in a quiet mix it hides the soft hits that tell a
// tempo from its octave (hi-hats on the eighths of a ballad). These onsets
// serve only that choice; the tempo and downbeat keep their own events.
//
// It sits between the RMS windows and their consumer: every window is
// examined, then passed on unchanged.

#include "trackdata/analysis/rmsdetection.h"
#include "trackdata/analysis/rmsevent.h"

#include <array>
#include <cstdint>

class QuietOnsets : public RmsInterface
{
public:
    static constexpr float kEnvelopeFloor = 0.001f;
    static constexpr float kTriggerRatio = 2.0f;

    // The decay per window and the minimum distance are the transient
    // detection's: a band's trigger within `minimumDistance` samples of its
    // previous one adds nothing.
    QuietOnsets(float decay, float minimumDistance);

    // The consumer the windows go on to (none: they stop here).
    void setConsumer(RmsInterface* consumer) { m_consumer = consumer; }
    void insertRMS(std::int64_t position, float* rms) override;

    // Locations, bands and RMS of the onsets so far (bpm and distance 0).
    const RmsEventCollection& events() const { return m_events; }

private:
    static constexpr int kBands = RmsDetection::kBandCount;

    float m_decay;
    float m_minimumDistance;
    RmsInterface* m_consumer = nullptr;
    std::array<float, kBands> m_envelope;
    std::array<std::int64_t, kBands> m_lastTrigger;
    RmsEventCollection m_events;
};
