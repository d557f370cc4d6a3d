#pragma once
// Beat candidates: RMS events grouped into hits, and the hits of a trial
// tempo folded into phases within a four-beat bar and scored.

#include "trackdata/analysis/rmsevent.h"

#include <cstdint>
#include <vector>

struct BeatCandidate {
    std::uint64_t location = 0; // sample position
    std::uint64_t position = 0; // ordering key: the location, or the bar phase
    std::uint32_t bands = 0; // bit k: an event of band k contributed
    std::uint32_t count = 0; // events merged into it
    float rms = 0.0f; // sum of their RMS values
};

// Candidates ordered by ascending position, one per position.
class BeatCandidatesSet
{
public:
    using const_iterator = std::vector<BeatCandidate>::const_iterator;

    const_iterator begin() const { return m_entries.begin(); }
    const_iterator end() const { return m_entries.end(); }
    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    const BeatCandidate& front() const { return m_entries.front(); }

    // First entry with position >= p / > p.
    const_iterator lowerBound(std::uint64_t p) const;
    const_iterator upperBound(std::uint64_t p) const;
    // The entry at `position`, or null.
    BeatCandidate* find(std::uint64_t position);
    // Inserts in order; an entry of the same position must not exist.
    void insert(const BeatCandidate& candidate);

private:
    std::vector<BeatCandidate> m_entries;
};

class BpmBeatCandidates
{
public:
    BpmBeatCandidates() = default;
    explicit BpmBeatCandidates(float bpm);
    BpmBeatCandidates(float bpm, float sampleRate);

    float bpm() const { return m_bpm; }
    std::uint32_t beatLength() const { return m_beatLength; }
    const BeatCandidatesSet& getCandidates() const { return m_candidates; }
    BeatCandidatesSet& getCandidates() { return m_candidates; }
    std::size_t size() const { return m_candidates.size(); }

    // Scores how well beats at each offset (a 2^-shift beat grid) meet the
    // entries; `bestOffset` receives the winning offset.
    float calculateCorrelation(std::uint64_t lastLocation, int shift, std::uint64_t& bestOffset) const;

    // Orders by ascending BPM.
    bool operator()(const BpmBeatCandidates& a, const BpmBeatCandidates& b) const { return a.m_bpm < b.m_bpm; }

private:
    float m_bpm = 0.0f;
    std::uint32_t m_beatLength = 0;
    BeatCandidatesSet m_candidates;
};

class BeatCandidates
{
public:
    // Groups events lying within 55 ms of the group's location; a group sits
    // on the first event of its highest band starting with the hit (within
    // 15 ms of its first event). The last group is not added.
    BeatCandidates(const RmsEventCollection& events, float sampleRate);

    const BeatCandidatesSet& getAll() const { return m_candidates; }
    std::size_t size() const { return m_candidates.size(); }
    float sampleRate() const { return m_sampleRate; }

    // The candidates with bar support, folded into bar phases quantised to
    // 2^-shift beat.
    BpmBeatCandidates getCandidatesForBpm(float bpm, int shift) const;
    // Whether a candidate lies within `tolerance` of one bar later (with one
    // at or beyond that window's end) or, failing that, one bar earlier.
    bool adjacentBarContainsCandidates(std::uint64_t location, std::uint32_t barLength, std::uint32_t tolerance) const;

    static void setCandidate(BeatCandidate& candidate, const BeatCandidate& entry);
    static void addCandidate(BeatCandidate& candidate, const BeatCandidate& entry);

private:
    bool windowHasSupport(std::uint64_t lo, std::uint64_t hi) const;

    float m_sampleRate;
    BeatCandidatesSet m_candidates;
};
