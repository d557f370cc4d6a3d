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
// each band's others in several bands at once is then taken, in the bands'
// onsets or else in their power. Whichever way, a beat's hits rise within
// milliseconds, so that its lines reach the faster harmonics too, where a
// pad's swell lifts none.

#include "trackdata/analysis/onsetenvelope.h"
#include "trackdata/analysis/pulseanalysis.h"
#include "trackdata/analysis/tempoestimation.h"

#include <cstdint>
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
// whose hits strike anything: there their low bands hold only the noise, in
// which a family stands out at most 1.9, while a beat's kick or bass lifts
// one of them above 3.
constexpr float kStandingOutInABand = 2.0f;
constexpr float kLeastAgreement = 10.0f;
constexpr float kStandingOutInALowBand = 3.0f;
// Where the bands' onsets agree on none: the same in the bands' power.
// Noise louder than the whole mix rises in every window, so that a kick's
// rise is lost among its rises, but the kick still adds its power at every
// beat: its lines rise in the power's spectrum where the onsets' hold none.
// White and pink noise, dither and crackle reach at most 18 there, a beat
// under pink noise 12 dB above the mix 23 to 170. A pad's swells under
// pink noise reach 58, in the band of its lowest notes too; only a kick
// fills the two lowest bands (to about 90 Hz), where such pads stand out at
// most 2.3 and heard beats 5.1 to 15, on the beat's harmonics or, for a
// kick struck once or twice a bar, on the bar's.
constexpr float kLeastPowerAgreement = 20.0f;
constexpr float kPowerStandingOutInALowBand = 5.0f;
// Its hits must strike it in the bands that carry it: those it stands out
// in as far as a kick's band must, not every band it stands out in a
// little. Noise may swell in one band alone: on a worn record the wow's
// pitch swings lift the hiss above 6 kHz at twice its rate (a family there
// standing out 11 to 28, sharply too, and in the band below up to 10), and
// the clicks' hits struck it in the low bands, where the family stood out
// 2.2 to 3.6 by chance; the noise above 6 kHz strikes nothing.
constexpr float kPowerCarriedInABand = kPowerStandingOutInALowBand;
// Noise reaches that agreement by a family standing out a little in many
// bands, never by one kick's band: there white, pink and dither noise
// (alone, under hiss, crackle or a worn record's wear) and pads under loud
// noise stand out at most 5.6. A kick that stands out further still in its
// own band (a hip-hop groove under pink noise 12 dB above the mix: 8.5,
// where the bands together agree only 11) is heard on its own; the bands
// then need agree only half as far. Pads alone, under a soft hiss or on a
// worn record stand out there up to 10, kept beatless by their hits as
// before.
constexpr float kLeastPowerAgreementWithAKick = 10.0f;
constexpr float kPowerKickStandingOutAlone = 8.0f;
// Under pink noise 8 to 12 dB above a whole mix a real kick and bass line
// can be lost in the kick's bands (standing out 0.4 to 4.7 there), while
// the hats' or a snare's band still carries the beat: its power's lines
// stand out there on the beat's harmonics and on those from kSharpFromHz on
// alike (both 12.3 to 21.5 on such tracks). A pad's loops and swells stand
// out in a band that way at most 10.1 (alone, under a soft hiss, and under
// pink noise as loud as it and louder): they swell, or stand out sharply
// only in bands where they stand out little. Where no kick's band stands
// out, a family standing out so far in one band counts as well.
constexpr float kPowerSharplyInOneBand = 12.0f;
// Where the kick is lost and no band stands out that sharply, the hats
// and cymbals may still carry the beat in the highest band (above about
// 5.9 kHz), where pink noise is no louder than in any other octave and a
// pad's partials are faint: a beat's family stands out there 12.3 to 21 on
// its harmonics (its sharp ones 4.9 to 11, less than kPowerSharplyInOneBand
// asks), a pad's swells and loops at most 9.7 alone and 5.5 under pink
// noise as loud as it and louder.
constexpr float kPowerInTheHighestBand = 12.0f;
// A hit rises within milliseconds, so that its lines reach the harmonics
// from 6 Hz on; a pad's throb swells over a good part of a beat and lifts
// none of them. The bands together must agree on those harmonics as far as
// kLeastSharpAgreement (heard beats reach 3.1 to 70, a throbbing chord
// under pink noise at most 0.2), a band alone reach kLeastSharpStrength
// there (heard beats 9.7 to 140, the throbbing chord 5.2).
constexpr double kSharpFromHz = 6.0;
constexpr float kLeastSharpAgreement = 3.0f;
constexpr float kLeastSharpStrength = 8.0f;

// The octave bands that carry a line, one bit a band (band 0 the lowest).
constexpr std::uint16_t kEveryBand = (1u << OnsetEnvelope::kBandCount) - 1u;

struct Line {
    float bpm = 0.0f; // the family's member in the octave
    float strength = 0.0f;
    std::uint16_t bands = kEveryBand;
};

// The family whose harmonics rise furthest (0 BPM for too short a track),
// at the tempo where its lines peak.
Line strongest(const std::vector<float>& strength, double framesPerSecond, const Range<float>& octave);

// How the onsets' sum keeps the family of a tempo over the whole track.
struct InTheSum {
    float strength = 0.0f; // how far its lines rise
    float sharp = 0.0f; // how far they rise from kSharpFromHz on
    // Its lines rise kLeastStrength.
    bool kept() const { return strength >= kLeastStrength; }
    // As a played beat does: kept, and from kSharpFromHz on they rise
    // kLeastSharpStrength (a tremolo's smooth throb lifts the slow harmonics
    // alone).
    bool sharpened() const { return kept() && sharp >= kLeastSharpStrength; }
};
InTheSum inTheSum(const OnsetEnvelope& envelope, float bpm);
// A pulse heard over the whole track is read at its member nearest 120
// BPM, but a one drop's kick and rim fall on the third beat alone, the bass
// answering them, so that read at twice its tempo its pattern repeats every
// other bar only. The power then rises at the odd harmonics of two of those
// bars in the bands of the kick's top, the bass and the snare's body
// (kFirstDropBand to kLastDropBand, about 65 to 260 Hz) together, as a four
// on the floor's, a half-time beat's and a break's do not (their bars
// alike). Under pink noise 10 and 12 dB above the mix one drops and reggae
// at 67-83 stand out there 3.1 to 23 in two of those bands or more, beats
// at 116-170 at most 2.3 in any. A phrase of two bars in 4/4 alternates
// too, but in one of those bands at most: a sub-bass or kick phrase lies in
// the lowest bands, chords or a lead above 500 Hz.
constexpr int kFirstDropBand = 1;
constexpr int kLastDropBand = 3;
constexpr float kAlternatingInABand = 3.0f;
constexpr int kAlternatingBands = 2;
// Whether the bars of `bpm` (four beats a bar) alternate over the whole
// track in the drop's bands' power: in kAlternatingBands of them standing
// out as far as kAlternatingInABand.
bool barsAlternate(const OnsetEnvelope& envelope, float bpm);

// The pulse of the strongest family over the whole track, of the onsets'
// sum or else of a band alone, found where it reaches kLeastStrength.
// `bands` (when given) receives the bands that carry it: those its hits
// must strike it in.
Pulse pulse(const OnsetEnvelope& envelope, const Range<float>& octave, std::uint16_t* bands = nullptr);

} // namespace SteadyPulse
