#pragma once
// The first downbeat of a track once its tempo is known: the beat phase
// where the beat candidates gather, moved onto the earliest candidate when
// that lies in phase, within a bar of four beats.

#include "trackdata/analysis/beatcandidates.h"

#include <cstdint>

namespace DownbeatEstimation
{

// A position with the weight of the candidates on its beats and its bars.
struct PositionTriple {
    float position = 0.0f;
    float beatScore = 0.0f;
    float barScore = 0.0f;
};

float estimate(const BeatCandidates& candidates, float bpm);
float estimateBeat(const BeatCandidates& candidates, const BpmBeatCandidates& bpmCandidates, std::uint32_t beatLength,
    float tolerance);
float estimateDownbeat(const BeatCandidates& candidates, std::uint32_t beatLength, float tolerance, float beat);
float candidatesHistogramPeak(const BeatCandidatesSet& set, std::uint32_t beatLength);
PositionTriple candidatesMean(const BeatCandidatesSet& set, std::uint32_t beatLength, float beatPhase, float tolerance);
PositionTriple firstStrongEvent(const BeatCandidatesSet& set, std::uint32_t beatLength, float tolerance);
PositionTriple firstEvent(const BeatCandidatesSet& set, std::uint32_t beatLength, float tolerance);
PositionTriple firstBassEvent(const BeatCandidatesSet& set, std::uint32_t beatLength, float tolerance);
float checkPositionQuality(const BeatCandidatesSet& set, std::uint32_t beatLength, float position, float tolerance);
bool positionsAreClose(float a, float b, float period, float tolerance);
float getClosestWrappedLocation(float x, float reference, float period);

} // namespace DownbeatEstimation
