#pragma once
// Per-band display curves for waveform values: the low band passes unchanged,
// mid and high go through their own normalised exponential curves.

#include "trackdata/values/tribandvalues.h"

#include "soundengine/dsp/inoutcurves.h"

class TriBandInOutCurve
{
public:
    TriBandInOutCurve(float midStrength, float midGainDb, float highStrength, float highGainDb);

    TriBandFloat mapInput(const TriBandFloat& input) const;

private:
    ulvoInOutCurves::NormExponential m_mid;
    ulvoInOutCurves::NormExponential m_high;
};

// The first triple of a block through the first curve, the second through the second.
class WaveformBlockInOutCurve
{
public:
    // The waveform views' curves.
    WaveformBlockInOutCurve();

    WaveformBlockFloat mapInput(const WaveformBlockFloat& input) const;

private:
    TriBandInOutCurve m_first;
    TriBandInOutCurve m_second;
};
