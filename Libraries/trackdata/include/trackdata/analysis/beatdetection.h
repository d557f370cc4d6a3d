#pragma once
// The beat analysis of one track: samples stream through the transient
// detection; after the last block the tempo and the first downbeat come out.
//
// Only the parts of the track with a beat take part (PulseAnalysis): their
// onsets give the tempo family, which the beat candidates refine in the
// octave [min, 2 * min) and round; then the octave inside the user's
// [min, max] that the beat candidates support best, preferring the dance
// band as a DJ reads it (TempoOctave::chooseAsDjReads), is reported, and the
// downbeat is found at that tempo. Where no beat rises across the octave
// bands, or none that their hits strike, the onsets of notes (NoteOnsets)
// are judged the same way: a tune or a bass line played at an even level
// has its beat there, struck by the bands' hits or by the notes themselves
// (where nothing else strikes a beat, by notes played legato too).
// A beat the bands hear that fewer hits than one a beat strike is played
// softly, and its notes rise in time too: a pad's swells recur in the bands
// as a beat does, its chord changes strike it, but no note rises in time.
// A track without a beat has no tempo. The
// clicks of a worn record are bridged first (CrackleRepair): the onsets and
// the RMS windows handed on are those of the repaired samples. The onsets
// are found once the track has ended, at its own level (LevelledOnsets), so
// a quiet copy reads as its loud one.

#include "trackdata/analysis/beatcandidates.h"
#include "trackdata/analysis/cracklerepair.h"
#include "trackdata/analysis/levelledonsets.h"
#include "trackdata/analysis/noteonsets.h"
#include "trackdata/analysis/onsetenvelope.h"
#include "trackdata/analysis/pulseanalysis.h"
#include "trackdata/analysis/quietonsets.h"
#include "trackdata/analysis/statuscallback.h"
#include "trackdata/analysis/tempoestimation.h"
#include "trackdata/analysis/transientdetection.h"

#include <cstdint>
#include <memory>

class BeatDetection
{
public:
    static constexpr float kLowestMinimumBpm = 1.0f;
    static constexpr float kHighestMinimumBpm = 1000.0f;

    // The minimum is clamped to [1, 1000]; a maximum below 2 * min (0 by
    // default) reports the one-octave estimate itself, told at or under that
    // maximum wherever a member of the family lies there (a family between
    // the maximum and 2 * min has none: it reads its member there).
    BeatDetection(float sampleRate, float minBpm, float maxBpm = 0.0f);
    ~BeatDetection();

    std::uint32_t getWindowSize() const { return m_onsetsAtLevel->windowSize(); }
    void processRMSOnBufferFromPosition(
        const float* samples, std::uint32_t count, std::uint32_t position, RmsInterface* consumer);

    // bpm always; downbeat only when the callback lets the analysis go on.
    // False when the track has no beat: bpm and downbeat are then 0.
    bool estimateBeatGrid(float& bpm, float& downbeat, StatusCallbackInterface& statusCallback) const;

    // The one-octave tempo of the last estimate, before the octave choice.
    float octaveEstimate() const { return m_octaveEstimate; }
    const Range<float>& range() const { return m_range; }
    const Range<float>& allowedRange() const { return m_allowed; }
    // The onsets of the samples so far, found at the track's level.
    const ITransientDetection& transientDetection() const { return m_onsetsAtLevel->transients(); }
    const QuietOnsets& quietOnsets() const { return m_onsetsAtLevel->quietOnsets(); }
    const OnsetEnvelope& onsetEnvelope() const { return m_onsetsAtLevel->onsetEnvelope(); }
    const NoteOnsets& noteOnsets() const { return *m_noteOnsets; }
    // The parts with a beat found by the last estimate.
    const Pulse& pulse() const { return m_pulse; }

    // A whole number when the tempo lies within kWholeNumberReach of it;
    // from there out to kWholeNumberPull it is drawn toward it less and
    // less. Two readings a hair apart (a copy of a track and its copy 36 dB
    // down) stay a hair apart: a plain snap moved one onto the whole number
    // and left the other 0.02 BPM off it.
    static constexpr float kWholeNumberReach = 0.02f;
    static constexpr float kWholeNumberPull = 0.1f;
    static float roundBpm(float bpm);
    // The first estimate's snap, onto the whole number within
    // kWholeNumberReach only: the octave choice and the refinement that
    // start from it were set on it.
    static float snappedEstimate(float bpm);
    // A downbeat within 18 ms of a whole beat moves onto it, then into the first bar.
    float roundDownbeat(float downbeat, float bpm) const;
    // The downbeat of the beat line at `beats`: centred on the candidates
    // around it, then onto a whole beat when that lies within 5 ms; without
    // candidates in reach of the line, rounded as by roundDownbeat. In the
    // first bar.
    float placedDownbeat(const BeatCandidates& candidates, float bpm, float beats) const;

private:
    // A downbeat within `distance` samples of a whole beat moves onto it, then into the first bar.
    float snapped(float downbeat, float bpm, float distance) const;
    // The range the octave of `bpm` is told in: the user's own [min, max]
    // where a member of its family lies inside, else m_allowed (a range
    // narrower than an octave holds no member of some families).
    const Range<float>& toldRange(float bpm) const;

    float m_sampleRate;
    Range<float> m_range;
    Range<float> m_allowed;
    Range<float> m_asked;
    CrackleRepair m_crackle;
    std::unique_ptr<LevelledOnsets> m_onsetsAtLevel;
    std::unique_ptr<NoteOnsets> m_noteOnsets;
    float m_snapDistance;
    float m_centredSnapDistance;
    mutable float m_octaveEstimate = 0.0f;
    mutable Pulse m_pulse;
};
