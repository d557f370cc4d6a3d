#include "trackdata/analysis/beatcandidates.h"

#include "trackdata/analysis/analysisunits.h"

#include <algorithm>

namespace
{

// How far apart the bands of one struck hit may start.
constexpr float kAttackMs = 15.0f;

bool byPosition(const BeatCandidate& a, std::uint64_t p)
{
    return a.position < p;
}

} // namespace

BeatCandidatesSet::const_iterator BeatCandidatesSet::lowerBound(std::uint64_t p) const
{
    return std::lower_bound(m_entries.begin(), m_entries.end(), p, byPosition);
}

BeatCandidatesSet::const_iterator BeatCandidatesSet::upperBound(std::uint64_t p) const
{
    return std::upper_bound(m_entries.begin(), m_entries.end(), p,
        [](std::uint64_t value, const BeatCandidate& c) { return value < c.position; });
}

BeatCandidate* BeatCandidatesSet::find(std::uint64_t position)
{
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), position, byPosition);
    return it != m_entries.end() && it->position == position ? &*it : nullptr;
}

void BeatCandidatesSet::insert(const BeatCandidate& candidate)
{
    if (m_entries.empty() || m_entries.back().position < candidate.position) {
        m_entries.push_back(candidate);
        return;
    }
    m_entries.insert(std::lower_bound(m_entries.begin(), m_entries.end(), candidate.position, byPosition), candidate);
}

BpmBeatCandidates::BpmBeatCandidates(float bpm)
    : m_bpm(bpm)
{
}

BpmBeatCandidates::BpmBeatCandidates(float bpm, float sampleRate)
    : m_bpm(bpm)
    , m_beatLength(analysis::beatLength32(bpm, sampleRate))
{
}

float BpmBeatCandidates::calculateCorrelation(std::uint64_t lastLocation, int shift, std::uint64_t& bestOffset) const
{
    bestOffset = 0;
    float best = 0.0f;
    const std::uint64_t L = m_beatLength;
    if (L == 0)
        return 0.0f;
    const std::uint64_t step = L >> shift;
    const std::uint64_t half = step / 4 + 1;
    if (step == 0)
        return 0.0f;
    for (std::uint64_t offset = 0; offset < L; offset += step) {
        float score = 0.0f;
        if (offset <= lastLocation) {
            for (std::uint64_t p = offset; p <= lastLocation; p += L) {
                const auto a = m_candidates.lowerBound(p <= half ? 0 : p - half);
                // Entries are bar phases: once no entry lies beyond this
                // window, none lies beyond any later one.
                if (a == m_candidates.end())
                    break;
                const auto b = m_candidates.upperBound(p + half);
                if (a != b && b != m_candidates.end()) {
                    for (auto e = a; e != b; ++e)
                        score += static_cast<float>(e->count) * e->rms;
                }
            }
        }
        if (score > best) {
            best = score;
            bestOffset = offset;
        }
    }
    return best;
}

BeatCandidates::BeatCandidates(const RmsEventCollection& events, float sampleRate)
    : m_sampleRate(sampleRate)
{
    if (events.empty())
        return;
    const std::uint64_t window = static_cast<std::uint64_t>(sampleRate * 55.0f * 0.001f);
    // A hit's bands start together; a higher band later in the window is a
    // second hit (a clap's late burst, a flam) and leaves the hit where it is.
    const std::uint64_t attack = static_cast<std::uint64_t>(sampleRate * kAttackMs * 0.001f);
    auto it = events.begin();
    BeatCandidate group { it->location, it->location, 1u << it->band, 1, it->rms };
    std::uint64_t start = it->location;
    std::uint32_t topBand = it->band;
    for (++it; it != events.end(); ++it) {
        if (it->location - group.location > window) {
            group.position = group.location;
            m_candidates.insert(group);
            group = BeatCandidate { it->location, it->location, 1u << it->band, 1, it->rms };
            start = it->location;
            topBand = it->band;
            continue;
        }
        group.bands |= 1u << it->band;
        group.count += 1;
        group.rms += it->rms;
        if (it->band > topBand && it->location - start <= attack) {
            group.location = it->location;
            topBand = it->band;
        }
    }
}

void BeatCandidates::setCandidate(BeatCandidate& candidate, const BeatCandidate& entry)
{
    candidate.bands = entry.bands;
    candidate.count = entry.count;
    candidate.rms = entry.rms;
}

void BeatCandidates::addCandidate(BeatCandidate& candidate, const BeatCandidate& entry)
{
    candidate.bands |= entry.bands;
    candidate.count += entry.count;
    candidate.rms += entry.rms;
}

bool BeatCandidates::windowHasSupport(std::uint64_t lo, std::uint64_t hi) const
{
    // Some candidate in [lo, hi] and some at or beyond hi.
    const auto first = m_candidates.lowerBound(lo);
    if (first == m_candidates.end() || first->position > hi)
        return false;
    return m_candidates.lowerBound(hi) != m_candidates.end();
}

bool BeatCandidates::adjacentBarContainsCandidates(
    std::uint64_t location, std::uint32_t barLength, std::uint32_t tolerance) const
{
    if (windowHasSupport(location + barLength - tolerance, location + barLength + tolerance))
        return true;
    // Below zero the subtraction wraps beyond every position and fails.
    return windowHasSupport(location - barLength - tolerance, location - barLength + tolerance);
}

BpmBeatCandidates BeatCandidates::getCandidatesForBpm(float bpm, int shift) const
{
    BpmBeatCandidates result(bpm, m_sampleRate);
    const std::uint32_t beatLength = result.beatLength();
    const std::uint32_t tolerance = beatLength >> shift;
    const std::uint32_t bar = 4u * beatLength;
    if (bar == 0)
        return result;
    BeatCandidatesSet& set = result.getCandidates();
    for (const BeatCandidate& c : m_candidates) {
        if (!adjacentBarContainsCandidates(c.position, bar, tolerance))
            continue;
        std::uint64_t phase = c.position % bar;
        if (tolerance > 0)
            phase -= phase % tolerance;
        if (BeatCandidate* entry = set.find(phase)) {
            addCandidate(*entry, c);
            entry->location = c.location;
        } else {
            set.insert(BeatCandidate { c.location, phase, c.bands, c.count, c.rms });
        }
    }
    return result;
}
