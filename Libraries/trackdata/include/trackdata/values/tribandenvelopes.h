#pragma once
// Per-band envelope followers for waveform values: one follower per band, each
// with its own attack and release times.

#include "trackdata/values/tribandvalues.h"

#include "soundengine/dsp/envelopes.h"

class TriBandEnv
{
public:
    // Followers with coefficients 1 (they copy their input) until times are set.
    explicit TriBandEnv(float sampleRate);

    // Per-band times in milliseconds.
    void setAttack(const TriBandFloat& ms);
    void setRelease(const TriBandFloat& ms);

    // One step of each band's follower with that band's input.
    TriBandFloat processSamples(const TriBandFloat& input);

private:
    ulvoEnvelopes::FirstOrderEnvelope m_low;
    ulvoEnvelopes::FirstOrderEnvelope m_mid;
    ulvoEnvelopes::FirstOrderEnvelope m_high;
};

// The first triple of a block through the first followers, the second through the second.
class WaveformBlockEnvelope
{
public:
    explicit WaveformBlockEnvelope(float sampleRate);

    void setAttack(const WaveformBlockFloat& ms);
    void setRelease(const WaveformBlockFloat& ms);
    WaveformBlockFloat processSamples(const WaveformBlockFloat& input);

private:
    TriBandEnv m_first;
    TriBandEnv m_second;
};
