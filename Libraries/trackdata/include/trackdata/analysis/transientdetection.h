#pragma once
// Onset detection over the nine band RMS values: the track is cut into
// windows of 1/630 s, each window's band values go to the consumer, and a
// band whose RMS jumps above twice its decaying envelope adds an RmsEvent.

#include "trackdata/analysis/rmsdetection.h"
#include "trackdata/analysis/rmsevent.h"
#include "trackdata/analysis/rmswindows.h"

#include <array>
#include <cstdint>

class ITransientDetection
{
public:
    virtual ~ITransientDetection();
    // Feeds `count` samples; `position` is the number of samples fed before.
    virtual void processRMSOnBufferFromPosition(
        const float* samples, std::uint64_t count, std::uint64_t position, RmsInterface* consumer)
        = 0;
    virtual std::uint32_t windowSize() const = 0;
    const RmsEventCollection& rmsEvents() const { return m_events; }

protected:
    RmsEventCollection m_events;
};

class UlvoTransientDetection : public ITransientDetection
{
public:
    static constexpr float kEnvelopeFloor = 0.004f;
    static constexpr float kTriggerRatio = 2.0f;

    explicit UlvoTransientDetection(float sampleRate);

    // The first window of the track and the first window of every later call
    // are completed in the carry; they reach the consumer at the position of
    // the sample after them and are not checked for onsets.
    void processRMSOnBufferFromPosition(
        const float* samples, std::uint64_t count, std::uint64_t position, RmsInterface* consumer) override;
    std::uint32_t windowSize() const override { return m_windows.windowSize(); }

    // The onset check of all bands on the current band values.
    void processEventDetection(std::uint64_t position);
    // The onset check of all bands on the window's values `rms` (nine).
    void detectOn(std::uint64_t position, const float* rms);
    // A trigger of the band: the event is added (or raises the band's event
    // of the last 100 ms), the envelope takes the value and the band's last
    // trigger becomes the position.
    void trigger(float rms, std::uint64_t position, std::uint32_t band);
    // Adds the event, or raises the band's event of the last 100 ms.
    void addRmsEvent(float rms, std::uint64_t position, std::uint32_t band);

    const RmsDetection& rmsDetection() const { return m_windows.rmsDetection(); }
    float envelope(int band) const { return m_envelope[band]; }
    float minimumEventDistance() const { return m_minimumDistance; }
    // The factor an envelope decays by per window (60 ms time constant).
    float decayPerWindow() const { return m_decay; }

private:
    static constexpr int kBands = RmsDetection::kBandCount;

    float m_sampleRate;
    RmsWindows m_windows;
    float m_minimumDistance;
    float m_decay;
    std::array<float, kBands> m_envelope;
    std::array<std::int64_t, kBands> m_lastTrigger;
};
