// The MIDI tracker hands its messages to the callback stamped with the
// frames rendered before their block.
#include "modeltestsupport.h"
#include "soundengine/framework/zqnoteon.h"
#include "soundengine/parts/synths/miditracker.h"

#include "ulvo/realtimescope.h"

#include <array>

using namespace modeltest;

namespace
{

struct Seen {
    std::array<unsigned char, 64> status {};
    std::array<int, 64> frame {};
    int count = 0;
};

void record(void* data, const unsigned char* message, int frame)
{
    auto* seen = static_cast<Seen*>(data);
    if (seen->count < 64) {
        seen->status[static_cast<std::size_t>(seen->count)] = message[0];
        seen->frame[static_cast<std::size_t>(seen->count)] = frame;
        ++seen->count;
    }
}

} // namespace

TEST(MIDITracker, StampsMessagesWithTheFramesBeforeTheirBlock)
{
    Stream stream;
    MIDITracker tracker(nullptr, &stream.info);
    const unsigned char noteOn[4] = { 0x90, 60, 100, 0 };
    EXPECT_EQ(tracker.midi(noteOn), 0); // no callback yet
    Seen seen;
    tracker.setCallback(&record, &seen);
    Outputs out;
    const long blocks[] = { 512, 100, 33, 512 };
    int before = 0;
    for (const long frames : blocks) {
        const unsigned char cc[4] = { 0xB0, 7, 90, 0 };
        const unsigned char bend[4] = { 0xE0, 0, 64, 0 };
        EXPECT_EQ(tracker.midi(noteOn), 1);
        EXPECT_EQ(tracker.midi(ZqNoteOn::fromMidi(64, 90).bytes()), 1);
        EXPECT_EQ(tracker.midi(cc), 1);
        EXPECT_EQ(tracker.midi(bend), 1);
        const int first = seen.count - 4;
        for (int i = first; i < seen.count; ++i)
            EXPECT_EQ(seen.frame[static_cast<std::size_t>(i)], before) << i;
        out.left.assign(static_cast<std::size_t>(frames), 0.25f);
        float* buffers[2] = { out.left.data(), out.left.data() };
        long flags = 0;
        tracker.render(buffers, buffers, frames, flags, 0);
        EXPECT_EQ(out.left.front(), 0.25f); // the buffers are left alone
        before += static_cast<int>(frames);
    }
    EXPECT_EQ(tracker.frameCount(), before);
    EXPECT_EQ(seen.status[1], 0x10);
}

TEST(MIDITracker, PassesOnlyItsStatusesOnTheFirstChannel)
{
    Stream stream;
    MIDITracker tracker(nullptr, &stream.info);
    Seen seen;
    tracker.setCallback(&record, &seen);
    const struct {
        unsigned char status;
        long taken;
    } rows[]
        = { { 0x91, 0 }, { 0x81, 0 }, { 0xA0, 0 }, { 0xD0, 0 }, { 0x30, 0 }, { 0x80, 1 }, { 0x60, 1 }, { 0xE0, 1 } };
    for (const auto& r : rows) {
        const unsigned char message[4] = { r.status, 60, 0, 0 };
        EXPECT_EQ(tracker.midi(message), r.taken) << int(r.status);
    }
    EXPECT_EQ(seen.count, 3);
    EXPECT_EQ(tracker.getNumParameters(true), 1);
    EXPECT_STREQ(tracker.getParameterInfo(0)->name, "Dummy");
}

TEST(MIDITracker, NeitherRenderNorMidiAllocates)
{
    Stream stream;
    MIDITracker tracker(nullptr, &stream.info);
    Seen seen;
    tracker.setCallback(&record, &seen);
    const unsigned char noteOn[4] = { 0x90, 60, 100, 0 };
    float* none[2] = { nullptr, nullptr };
    long flags = 0;
    ulvo::RealtimeScope::Counts counts;
    {
        const ulvo::RealtimeScope scope;
        for (int i = 0; i < 100; ++i) {
            (void)tracker.midi(noteOn);
            tracker.render(none, none, kBlock, flags, 0);
        }
        counts = scope.counts();
    }
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.lockWaits, 0);
    EXPECT_EQ(counts.logCalls, 0);
    EXPECT_EQ(tracker.frameCount(), 100 * kBlock);
}
