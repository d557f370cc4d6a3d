#pragma once
// A steady pulse heard over the whole track, where its windows alone tell
// it from noise no better than noise itself (a beat under loud hiss): the
// onsets' power spectrum over the whole track, each frequency against the
// spectrum's own level around it (what noise gives there), summed over the
// harmonics of a family's slowest member. Noise spreads over every
// frequency and stays near its own level however long it plays; a pulse
// that keeps its tempo gathers into lines that rise further above it the
// longer it plays, at every harmonic of its beat. Where the noise is louder
// still, its fluctuations in every band drown the beat in the onsets' sum,
// while the band that carries the beat (a kick's low one) still shows its
// lines alone: each band is judged by itself too. Under noise louder than
// a whole mix no band may carry it alone; the family that stands out among
// each band's others in several bands at once is then taken.

#include "trackdata/analysis/onsetenvelope.h"
#include "trackdata/analysis/pulseanalysis.h"
#include "trackdata/analysis/tempoestimation.h"

#include <vector>

namespace SteadyPulse
{

// The onsets of at most this much of the track are judged (seconds): the
// spectrum of five minutes holds 2 MB. Each band's onsets are kept as far.
constexpr double kLongestSeconds = OnsetEnvelope::kBandSeconds;
// How far a family's harmonics must rise above the spectrum's level (their
// excess, summed and divided by the square root of their count) for the
// track to have a steady pulse, in the onsets' sum or in one band alone.
// In the sum, white and pink noise and dither stay below 16, pads that
// change chords now and then below 21; a half-time beat under pink noise 4
// to 8 dB down reaches 26 to 80 over a minute. In a band alone, noise,
// dither and a worn record's crackle stay below 20, such pads below 22 and
// recordings without a beat below 21; a kick and snare under pink noise 10
// to 12 dB above them by RMS reach 90 to 160 in the kick's band. A pad's
// tremolo keeps time as steadily as a beat (up to 25 in the sum, 36 in a
// band): only its hits, which strike nothing, tell it from one.
constexpr float kLeastStrength = 25.0f;
// Where no band reaches it: how far a family must stand out among a band's
// others (their median and spread) to count in it, and how far its excess
// over that, summed over the bands, must reach. White and pink noise and
// dither reach at most 6.7 (a family stands out in one band or two); a
// mix's beat under pink noise 10 dB above it reaches 10 to 40 over a minute
// in the kick's, snare's and hats' bands together. Pads whose swells keep
// time reach 65 alone (kept beatless by their hits) and 19 under noise,
// whose hits strike anything: there they stand out in no low band.
constexpr float kStandingOutInABand = 2.0f;
constexpr float kLeastAgreement = 10.0f;

struct Line {
    float bpm = 0.0f; // the family's member in the octave
    float strength = 0.0f;
};

// The family whose harmonics rise furthest (0 BPM for too short a track),
// at the tempo where its lines peak.
Line strongest(const std::vector<float>& strength, double framesPerSecond, const Range<float>& octave);

// The pulse of the strongest family over the whole track, of the onsets'
// sum or else of a band alone, found where it reaches kLeastStrength.
Pulse pulse(const OnsetEnvelope& envelope, const Range<float>& octave);

} // namespace SteadyPulse
