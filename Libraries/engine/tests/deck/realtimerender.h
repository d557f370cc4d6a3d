#pragma once
// Renders driven track decks on an audio thread of their own, inside a realtime scope.

#include "engine/deck/trackdeckdriver.h"

#include "ulvo/realtimescope.h"

#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

namespace decktest
{

// Renders `blocks` blocks of every deck inside a realtime scope, then lets each
// deck's idle side run; returns what the audio thread allocated, locked and logged.
inline ulvo::RealtimeScope::Counts renderInScope(
    std::vector<std::unique_ptr<TrackDeckDriver>>& decks, int blocks, unsigned int blockFrames = 512)
{
    ulvo::RealtimeScope::Counts counts;
    const std::size_t deckCount = decks.size();
    std::vector<float> buffers(2 * deckCount * blockFrames, 0.0f);
    std::thread audio([&] {
        ulvo::RealtimeScope scope;
        for (int b = 0; b < blocks; ++b) {
            for (std::size_t d = 0; d < deckCount; ++d) {
                float* pair[2] = { buffers.data() + 2 * d * blockFrames, buffers.data() + (2 * d + 1) * blockFrames };
                long status = 0;
                decks[d]->deck().audio(0, nullptr, 2, pair, blockFrames, status, 0);
            }
        }
        counts = scope.counts();
    });
    audio.join();
    for (auto& deck : decks)
        deck->idle();
    return counts;
}

} // namespace decktest
