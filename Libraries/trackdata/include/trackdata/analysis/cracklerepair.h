#pragma once
// The clicks of a worn record bridged before the onsets are looked for. A
// click is an impulse of a few samples, up to as loud as the music's peaks,
// that reaches every band at once: to the onset detection it is a hit in
// all bands, and a dozen of them a second at random drown the beat. A
// click shows as a run of sample-to-sample steps far larger than those of
// the music on both sides of it, shorter than kLongestClickSeconds; the
// samples of such a run are replaced by the straight line between its ends.
// A drum's attack is followed by its body and a hat's by its noise, whose
// steps stay large: they are left as they are. So is a metronome's click: a
// click is bridged only where clicks come thick, more than
// kLeastClicksPerSecond over the last kRateSeconds (crackle: 8 to 30 a
// second), not one a beat. The blocks are repaired in
// place, with no delay: a run that reaches the last kContextSeconds of a
// block, whose end is not heard yet, is left too.

#include <cstdint>
#include <deque>
#include <vector>

class CrackleRepair
{
public:
    static constexpr double kLongestClickSeconds = 0.003;
    // The music on either side a step is measured against, and the gap left
    // between it and the step (the click's own samples).
    static constexpr double kContextSeconds = 0.010;
    static constexpr double kGapSeconds = 0.003;
    // A step this many times the mean step of the music on both sides of it
    // belongs to a click: the clicks loud enough to be taken for hits. The
    // attacks of rim shots and hats stay well below it.
    static constexpr float kStepRatio = 20.0f;
    // Steps below this (about -66 dB of full scale) are no click: dither,
    // silence. In a track whose peaks so far lie below kLoudPeak the least
    // step is as far below them (down to 48 dB lower), so that a quiet
    // copy of a worn record keeps the repairs of its loud copy.
    static constexpr float kLeastStep = 5.0e-4f;
    static constexpr float kLoudPeak = 0.25f;
    static constexpr double kRateSeconds = 2.0;
    static constexpr double kLeastClicksPerSecond = 4.0;

    explicit CrackleRepair(float sampleRate);

    // The block with its clicks bridged (the samples themselves where none
    // was); valid until the next call, and while the samples are.
    const float* process(const float* samples, std::uint64_t count);
    // Clicks bridged so far.
    std::uint64_t repaired() const { return m_repaired; }

private:
    std::size_t m_context;
    std::size_t m_gap;
    std::size_t m_longest;
    std::size_t m_merge;
    float m_last = 0.0f;
    float m_peak = 0.0f;
    // The steps' sizes of the last samples before the block.
    std::vector<float> m_history;
    std::vector<float> m_steps;
    std::vector<double> m_sums;
    std::vector<float> m_out;
    std::uint64_t m_repaired = 0;
    // The sample positions of the last clicks found, oldest first, and the
    // samples seen before the block.
    std::deque<std::uint64_t> m_recent;
    std::uint64_t m_position = 0;
    std::uint64_t m_rateSpan;
    std::size_t m_leastRecent;
};
