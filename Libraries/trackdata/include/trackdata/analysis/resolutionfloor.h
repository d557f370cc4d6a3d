#pragma once
// The noise a 16-bit file holds under its music: rounding every sample to
// the nearest step, after the triangular dither two steps wide that a
// quieter copy is made with, leaves a quarter of a step's square in every
// sample, spread evenly over the spectrum. A copy 36 dB down holds that
// noise under music 36 dB quieter; raised to the loud copy's level for its
// onsets, its noise stands 36 dB higher there (some 60 dB under the music)
// and rises a little in every band every frame, where a loud copy's silence
// and fading tails rise by nothing: the windows' recurrence and the notes'
// rises then differ between the copies throughout. The onset functions take
// that noise's power out of the power they measure, kTimes over (the power
// of noise over a window of a few milliseconds varies about its mean; taken
// out more times over, a quiet copy loses more of the music's faint tails
// than its loud copy holds), so that far less of it is left to rise. It is
// the file's own resolution, not a level found in the music: a loud file's
// lies some 96 dB under full scale, far under the onsets' floors.

namespace ResolutionFloor
{

constexpr double kStep = 1.0 / 32768.0;
constexpr double kPowerPerSample = 0.25 * kStep * kStep;
constexpr double kTimes = 2.0;

// The noise's own power in a measure that passes `noiseGain` of white
// noise's power, on samples raised by `gain`.
constexpr double noisePower(double noiseGain, double gain)
{
    return kPowerPerSample * noiseGain * gain * gain;
}

// The power taken out of such a measure.
constexpr double removedPower(double noiseGain, double gain)
{
    return kTimes * noisePower(noiseGain, gain);
}

} // namespace ResolutionFloor
