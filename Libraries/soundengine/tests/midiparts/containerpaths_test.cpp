// A loop automator held by a playing piano roll (its parent, as a container
// part is): its lanes that follow the parent's loop take the roll's position
// ('curp') when they fall in and restart with the roll's loop ('lpfr'); the
// roll answers both from its render's published loop, so the automator's
// render asks it without the roll's editor lock: nothing allocated, locked
// or logged.
#include "arprig.h"

#include "soundengine/parts/midi/loopautomator.h"
#include "soundengine/parts/midi/monopianoroll.h"

#include "ulvo/realtimescope.h"

#include <cmath>
#include <cstring>

namespace
{

using LA = LoopAutomator;
using Roll = MonoPianoRoll;

// The roll over the automator, which it made its parent.
struct ContainerRig {
    ContainerRig()
        : nodes(2)
    {
        stream.setSampleRate(44100.0f);
        (void)stream.setTempo(120.0);
        stream.setMaxFrames(4096);
        nodes[0].chain = new ZqPartChain;
        nodes[0].chain->part = std::make_unique<Roll>(nullptr, &stream);
        nodes[0].children = 1;
        nodes[1].chain = new ZqPartChain;
        nodes[1].chain->part = std::make_unique<LA>(&roll(), &stream);
        nodes[1].chain->receivesMidi = true;
        EXPECT_TRUE(roll().setData(ZqMidiPart::kNodeData, nodes.data(), 0));
        roll().reset(&stream);
        automator().reset(&stream);
    }
    Roll& roll() { return static_cast<Roll&>(*nodes[0].chain->part); }
    LA& automator() { return static_cast<LA&>(*nodes[1].chain->part); }
    void render(long frames, long block = 512)
    {
        for (long done = 0; done < frames; done += block) {
            const long n = std::min(block, frames - done);
            long flags = 0;
            float* none[2] = {};
            roll().render(none, none, n, flags, 0);
            (void)stream.updateCurrentBeat(static_cast<int>(n));
        }
    }
    // What the roll answers its parts for the position in its loop; -1 for none.
    float rollPosition()
    {
        long size = 0;
        const char* answer = roll().getData(qkFourCC("curp"), size);
        float p = -1.0f;
        if (answer && size == 4)
            std::memcpy(&p, answer, 4);
        return p;
    }

    qkStreamInfo stream;
    std::vector<ZqPartChainNode> nodes;
};

} // namespace

TEST(ContainerPaths, ALoopAutomatorInAPianoRollFollowsItsPositionAndLoop)
{
    ContainerRig rig;
    // A four-beat phrase with one note.
    Roll::Phrase phrase;
    phrase.loopStart = 0.0f;
    phrase.loopEnd = 4.0f;
    phrase.count = 1;
    phrase.events[0] = Roll::templateEvent();
    phrase.events[0].position = 0.0f;
    phrase.events[0].length = 1.0f;
    phrase.events[0].note = 60;
    ASSERT_TRUE(rig.roll().setData(Roll::kPhrase1, &phrase, sizeof phrase));
    // Lane 0 follows the parent's loop over 16 beats of values.
    LA::Patterns patterns {};
    LA::SeqPatt& lane = patterns[0];
    lane.resolution = 2;
    lane.loopStart = 0;
    lane.loopEnd = 16;
    lane.flags = 2;
    for (int s = 0; s < 16; ++s) {
        lane.steps[static_cast<std::size_t>(s)].flags = 1;
        lane.steps[static_cast<std::size_t>(s)].value = static_cast<float>(s);
    }
    lane.hasValues = lane.anyValue() ? 1 : 0;
    std::vector<unsigned char> block(LA::kBlockBytes);
    LA::encodeBlock(patterns, block.data());
    ASSERT_TRUE(rig.automator().setData(LA::kPatternData, block.data(), static_cast<long>(block.size())));
    // Not playing: the roll answers no position.
    rig.render(512);
    EXPECT_EQ(rig.rollPosition(), -1.0f);
    ASSERT_TRUE(rig.roll().setData(Roll::kPlayCommand, nullptr, 0));
    // Once round the roll's loop: the lane fell in with it and restarted at its end.
    rig.render(4 * 22050 + 4096);
    ASSERT_TRUE(rig.roll().playing());
    // From then on the lane is where the roll is, block after block, across the roll's loop end.
    ulvo::RealtimeScope::Counts counts;
    bool wrapped = false;
    float previous = rig.rollPosition();
    {
        const ulvo::RealtimeScope scope;
        for (int b = 0; b < 600; ++b) {
            rig.render(512);
            const float roll = rig.rollPosition();
            const float automator = rig.automator().lanePosition(0);
            wrapped = wrapped || roll < previous;
            previous = roll;
            // Within the block the two positions were taken at (512 frames are
            // 0.023 beats), round the four-beat loop: a lane about to restart
            // with the roll counts up to its loop start from below.
            float apart = automator - roll;
            apart -= 4.0f * std::round(apart / 4.0f);
            ASSERT_NEAR(apart, 0.0f, 0.05f) << "block " << b << ": " << automator << " against " << roll;
        }
        counts = scope.counts();
    }
    EXPECT_TRUE(wrapped);
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.lockWaits, 0);
    EXPECT_EQ(counts.logCalls, 0);
}
