#include "engine/sync/masterscore.h"

float masterScore(double audibleSeconds, bool beatOrBarSync) noexcept
{
    const float t = static_cast<float>(audibleSeconds);
    float score = t > 0.0f ? t * 1000.0f : t;
    if (beatOrBarSync)
        score *= 1000.0f;
    if (audibleSeconds > 30.0)
        score *= 1000.0f;
    return score;
}

SyncControlDefinitions::SyncSource bestMasterDeck(
    const MasterCandidate* candidates, std::size_t count, SyncControlDefinitions::SyncSource excluded) noexcept
{
    using namespace SyncControlDefinitions;
    SyncSource best = None;
    double bestScore = 0.0;
    const std::size_t decks = count < kMaxDeckSources ? count : kMaxDeckSources;
    for (std::size_t i = 0; i < decks; ++i) {
        const MasterCandidate& c = candidates[i];
        if (static_cast<std::size_t>(excluded) == i || !c.eligible)
            continue;
        const double score = masterScore(c.audibleSeconds, c.beatOrBarSync);
        if (score > bestScore) {
            bestScore = score;
            best = static_cast<SyncSource>(i);
        }
    }
    return best;
}
