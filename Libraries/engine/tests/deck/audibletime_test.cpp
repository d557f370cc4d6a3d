#include "transportstatetexts.h"

#include "engine/deck/deckcontrol.h"
#include "engine/mixer/deckaudibletimecalculator.h"
#include "engine/mixer/mixercontrol.h"
#include "engine/transport/playcuecontrol.h"

#include "library/track/itrackdatafactory.h"

#include "state/statemap.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using deckcontroltest::kTransportPausedText;
using deckcontroltest::kTransportPlayingText;

TEST(DeckAudibleTimeCalculator, CountsPlayingBlocksAndRestartsAfterAStop)
{
    // Each step: the deck's state, a rate to set first (0: keep), the blocks
    // and their frames, then the audible time expected.
    struct Step {
        bool playing;
        double rate;
        int blocks;
        unsigned frames;
        double expected;
    };
    struct Row {
        const char* name;
        std::vector<Step> steps;
    };
    const Row rows[] = {
        { "100 blocks of 512 at 48 kHz", { { true, 48000.0, 100, 512, 100.0 * 512.0 / 48000.0 } } },
        { "a stop resets at the next block",
            { { true, 48000.0, 10, 480, 0.1 }, { false, 0.0, 1, 480, 0.0 }, { true, 0.0, 1, 480, 0.01 } } },
        { "no rate ignores every block", { { true, 0.0, 50, 512, 0.0 } } },
        { "a broken rate is no rate", { { true, -1.0, 5, 512, 0.0 } } },
        { "0 frames change nothing", { { true, 48000.0, 1, 4800, 0.1 }, { false, 0.0, 3, 0, 0.1 } } },
        { "a new rate counts from then on", { { true, 48000.0, 1, 4800, 0.1 }, { true, 96000.0, 1, 4800, 0.15 } } },
    };
    for (const Row& row : rows) {
        const ulvo::refptr<StateMap> map(new StateMap(new TranslatorFactory, nullptr, true));
        map->captureIdleThreadId();
        const ulvo::refptr<DeckControl> deck(new DeckControl(nullptr, map.get(), EnginePreferences(map.get()), 0));
        deck->setupTrackDeck(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        const ulvo::refptr<PlayCueControl> transport = deck->trackDeckControl()->playCueControl();
        ASSERT_TRUE(transport);
        const ulvo::refptr<DeckAudibleTimeCalculator> calculator(new DeckAudibleTimeCalculator(0, nullptr, deck));
        for (const Step& step : row.steps) {
            ASSERT_TRUE(transport->deserializeStateMachine(step.playing ? kTransportPlayingText : kTransportPausedText))
                << row.name;
            ASSERT_EQ(deck->isPlaying(), step.playing) << row.name;
            if (step.rate != 0.0)
                calculator->setSampleRate(step.rate);
            for (int b = 0; b < step.blocks; ++b)
                calculator->audio(step.frames);
            EXPECT_NEAR(calculator->audibleTime(), step.expected, 1e-9) << row.name;
        }
        deck->cleanForDestruction(true);
    }
}

} // namespace
