// The arpeggiator: its patterns, latch and pedal, scale and octave folding,
// the held-note limit, the step light, free and synced timing to the frame,
// pass-through while inactive, and a clean audio thread.
#include "arprig.h"

#include "soundengine/parts/midi/arpeggiator.h"

#include "ulvo/realtimescope.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <tuple>

using namespace midiparts;
using Arp = Arpeggiator;

namespace
{

constexpr int C4 = 60, E4 = 64, G4 = 67;

std::vector<int> firstNotes(const Recorder& recorder, std::size_t n)
{
    std::vector<int> notes = recorder.notes();
    if (notes.size() > n)
        notes.resize(n);
    return notes;
}

TEST(Arpeggiator, TableAndFactoryRow)
{
    Rig<Arp> rig;
    EXPECT_EQ(rig.part().numParameters(), 8);
    const char* names[] = { "Active", "Rate", "Latch", "Retrig", "Mode", "Octaves", "Sync", "Scale" };
    for (long i = 0; i < 8; ++i)
        EXPECT_STREQ(rig.part().getParameterInfo(i)->name, names[i]);
    EXPECT_EQ(rig.part().getParameterInfo(Arp::kRate)->type->value2int(0.67f), 6); // 1/16 note
    EXPECT_EQ(rig.part().getParameterInfo(Arp::kRetrig)->type->value2int(0.5f), 1); // 1st Note
    EXPECT_DOUBLE_EQ(Arp::stepLength(6), 0.25);
    EXPECT_DOUBLE_EQ(Arp::stepLength(2), static_cast<double>(2.0f / 3.0f));
}

struct PatternCase {
    int mode;
    int octaves;
    std::vector<int> expected;
};

TEST(Arpeggiator, PatternsOverTwoOctaves)
{
    const std::vector<PatternCase> cases = {
        { Arp::kUp, 2, { 60, 64, 67, 72, 76, 79, 60, 64 } },
        { Arp::kDown, 2, { 79, 76, 72, 67, 64, 60, 79, 76 } },
        { Arp::kUpAndDown, 2, { 60, 64, 67, 72, 76, 79, 76, 72, 67, 64, 60, 64 } },
        { Arp::kUpThenDown, 2, { 60, 64, 67, 72, 76, 79, 79, 76, 72, 67, 64, 60, 60, 64 } },
        { Arp::kPlayOrder, 1, { 67, 60, 64, 67, 60 } },
    };
    for (const PatternCase& c : cases) {
        Rig<Arp> rig;
        rig.choose(Arp::kMode, c.mode);
        rig.choose(Arp::kOctaves, c.octaves);
        rig.render(512);
        if (c.mode == Arp::kPlayOrder) {
            rig.note(G4);
            rig.note(C4);
            rig.note(E4);
        } else {
            rig.note(C4);
            rig.note(E4);
            rig.note(G4);
        }
        rig.render(5512 * static_cast<long>(c.expected.size()));
        EXPECT_EQ(firstNotes(rig.recorder(), c.expected.size()), c.expected) << "mode " << c.mode;
    }
}

TEST(Arpeggiator, ChordWalksTheInversions)
{
    Rig<Arp> rig;
    rig.choose(Arp::kMode, Arp::kChord);
    rig.choose(Arp::kOctaves, 2);
    rig.note(C4);
    rig.note(E4);
    rig.note(G4);
    rig.render(5512 * 6);
    // Plain, first and second inversion, an octave up, and back down.
    std::vector<int> notes = firstNotes(rig.recorder(), 18);
    ASSERT_EQ(notes.size(), 18u);
    for (std::size_t k = 0; k < 18; k += 3)
        std::sort(notes.begin() + static_cast<long>(k), notes.begin() + static_cast<long>(k) + 3);
    const std::vector<int> sortedExpected = { 60, 64, 67, 64, 67, 72, 67, 72, 76, 72, 76, 79, 67, 72, 76, 64, 67, 72 };
    EXPECT_EQ(notes, sortedExpected);
}

TEST(Arpeggiator, UnsyncedSixteenthsEvery5512FramesWithHalfGate)
{
    for (const long block : { 1L, 64L, 512L, 1024L, 2756L }) {
        Rig<Arp> rig;
        rig.note(C4);
        rig.note(E4);
        rig.render(44100, block);
        const auto ons = rig.recorder().noteOns();
        const auto offs = rig.recorder().noteOffs();
        ASSERT_GE(ons.size(), 8u) << block;
        for (std::size_t k = 0; k < ons.size(); ++k) {
            // Each half step is truncated on its own: 2 x 2756 frames.
            EXPECT_EQ(ons[k][0], 5512 * static_cast<long>(k)) << block << " " << k;
            if (k < offs.size()) {
                EXPECT_EQ(offs[k][0], ons[k][0] + 2756) << block << " " << k;
            }
        }
    }
}

TEST(Arpeggiator, SyncedNoteOnsFallOnTheStepGrid)
{
    for (const double tempo : { 90.0, 120.0, 174.0 }) {
        for (const float rate : { 44100.0f, 48000.0f }) {
            for (const long block : { 64L, 512L, 1024L }) {
                Rig<Arp> rig(rate, tempo);
                rig.choose(Arp::kSync, 1);
                rig.choose(Arp::kRate, 3); // 1/8 note
                rig.note(C4);
                const double framesPerBeat = rate * 60.0 / tempo;
                rig.render(static_cast<long>(framesPerBeat * 4), block);
                const auto ons = rig.recorder().noteOns();
                const auto offs = rig.recorder().noteOffs();
                ASSERT_GE(ons.size(), 7u);
                for (std::size_t k = 0; k < ons.size(); ++k) {
                    const double due = 0.5 * static_cast<double>(k) * framesPerBeat;
                    EXPECT_NEAR(static_cast<double>(ons[k][0]), due, 1.0) << tempo << " " << rate << " " << block;
                    if (k < offs.size()) {
                        EXPECT_NEAR(static_cast<double>(offs[k][0]), due + 0.25 * framesPerBeat, 1.0);
                    }
                }
            }
        }
    }
}

TEST(Arpeggiator, SyncedStartWaitsForTheNextGridPoint)
{
    Rig<Arp> rig;
    rig.choose(Arp::kSync, 1);
    rig.render(1000); // the song is past beat 0 now
    rig.note(C4);
    rig.render(22050);
    const auto ons = rig.recorder().noteOns();
    ASSERT_FALSE(ons.empty());
    EXPECT_NEAR(static_cast<double>(ons[0][0]), 5512.5, 1.0);
}

TEST(Arpeggiator, LatchAndTheSustainPedal)
{
    {
        Rig<Arp> rig;
        rig.choose(Arp::kLatch, 1);
        rig.note(C4);
        rig.note(E4);
        rig.render(5512);
        rig.off(C4);
        rig.off(E4);
        rig.render(5512 * 4);
        EXPECT_EQ(rig.part().runState(), Arp::kRunning) << "released notes keep playing";
        rig.note(G4); // a new chord: the released notes go
        rig.render(5512 * 3);
        const std::vector<int> notes = rig.recorder().notes();
        EXPECT_EQ(std::vector<int>(notes.end() - 3, notes.end()), (std::vector<int> { 67, 67, 67 }));
        rig.off(G4);
        rig.choose(Arp::kLatch, 0);
        rig.render(5512 * 2);
        EXPECT_EQ(rig.part().runState(), Arp::kIdle) << "Latch off with all keys up stops";
        EXPECT_EQ(rig.part().soundingCount(), 0);
    }
    {
        Rig<Arp> rig;
        rig.note(C4);
        rig.cc(64, 127);
        rig.off(C4);
        rig.render(5512 * 3);
        EXPECT_EQ(rig.part().runState(), Arp::kRunning) << "the pedal latches";
        for (const Recorder::Message& m : rig.recorder().messages)
            EXPECT_FALSE(m.bytes[0] == 0xB0 && m.bytes[1] == 64 && m.bytes[2] == 127) << "the pedal is not passed on";
        rig.cc(64, 0);
        rig.render(5512 * 2);
        EXPECT_EQ(rig.part().runState(), Arp::kIdle);
    }
}

TEST(Arpeggiator, ScaleAndOctaveFolding)
{
    Rig<Arp> rig;
    rig.choose(Arp::kScale, 2); // "cm"
    rig.note(E4);
    rig.render(5512 * 2);
    EXPECT_EQ(firstNotes(rig.recorder(), 1), std::vector<int> { 63 });

    const std::vector<std::tuple<int, int, std::vector<int>>> folds = {
        { 120, 3, { 120, 120, 120 } }, // 132 and 144 fold down to 120
        { 127, 2, { 127, 127 } },
    };
    for (const auto& [note, octaves, expected] : folds) {
        Rig<Arp> r;
        r.choose(Arp::kOctaves, octaves);
        r.note(note);
        r.render(5512 * static_cast<long>(expected.size()));
        EXPECT_EQ(firstNotes(r.recorder(), expected.size()), expected) << note;
    }
    // Major on C# moves D (off the scale) up; the edges of the range: 128 becomes 126, -1 becomes 2.
    const std::vector<std::tuple<int, int, int>> corrections = {
        { 3, 62, 63 }, // "C#"
        { 3, 61, 61 }, { 13, 127, 126 }, // "F#": G up to G#, beyond the range
        { 18, 0, 2 }, // "g#m": C down to B, below the range
        { 2, 127, 127 }, // "cm": G is on the scale
    };
    for (const auto& [scale, note, expected] : corrections) {
        Rig<Arp> r;
        r.choose(Arp::kScale, scale);
        r.render(64);
        EXPECT_EQ(r.part().correctedNote(note), expected) << scale << " " << note;
    }
}

TEST(Arpeggiator, SeventeenthNoteIsIgnored)
{
    Rig<Arp> rig;
    for (int k = 0; k < 17; ++k)
        rig.note(40 + k);
    EXPECT_EQ(rig.part().heldNotes().count(), 16);
    rig.render(5512 * 17);
    for (const int note : rig.recorder().notes())
        EXPECT_NE(note, 56);
    // Inactive, the 17th is neither held nor dropped silently by the list: it passes on.
    Rig<Arp> off;
    off.choose(Arp::kActive, 0);
    for (int k = 0; k < 17; ++k)
        off.note(40 + k);
    EXPECT_EQ(off.part().heldNotes().count(), 16);
    EXPECT_EQ(off.recorder().noteOns().size(), 17u);
}

TEST(Arpeggiator, StepLightAndCounter)
{
    Rig<Arp> rig;
    long size = 0;
    auto light = [&] {
        const char* data = rig.part().getData(Arp::kStepLightData, size);
        float v = 0.0f;
        std::memcpy(&v, data, sizeof v);
        return v;
    };
    auto counter = [&] {
        std::int32_t v = 0;
        std::memcpy(&v, rig.part().getData(Arp::kStepCounterData, size), sizeof v);
        return v;
    };
    EXPECT_EQ(counter(), -1);
    rig.note(C4);
    rig.render(100);
    EXPECT_EQ(counter(), 0);
    EXPECT_FLOAT_EQ(light(), 1.0f);
    rig.off(C4);
    rig.render(5512);
    EXPECT_EQ(rig.part().runState(), Arp::kIdle);
    for (const float expected : { 0.7f, 0.4f, 0.1f, 0.0f, 0.0f })
        EXPECT_NEAR(light(), expected, 1e-5f);
    EXPECT_EQ(rig.part().getData(qkFourCC("what"), size), nullptr);
    EXPECT_EQ(size, 0);
}

TEST(Arpeggiator, InactivePassesThroughAndSwitchingOnStartsClean)
{
    Rig<Arp> rig;
    rig.choose(Arp::kActive, 0);
    rig.render(512);
    rig.note(C4);
    rig.note(G4);
    rig.off(G4);
    rig.render(512);
    ASSERT_EQ(rig.recorder().noteOns().size(), 2u);
    ASSERT_EQ(rig.recorder().noteOffs().size(), 1u);
    EXPECT_EQ(rig.part().heldNotes().count(), 1);
    rig.recorder().messages.clear();
    rig.choose(Arp::kActive, 1);
    rig.render(512);
    const auto& m = rig.recorder().messages;
    ASSERT_GE(m.size(), 3u);
    EXPECT_EQ(std::vector<int>({ m[0].bytes[0], m[0].bytes[1], m[0].bytes[2] }), (std::vector<int> { 0xB0, 64, 0 }));
    EXPECT_EQ(std::vector<int>({ m[1].bytes[0], m[1].bytes[1], m[1].bytes[2] }), (std::vector<int> { 0xB0, 123, 0 }));
    EXPECT_EQ(m[2].bytes[0], 0x10);
    EXPECT_EQ(m[2].bytes[1], C4);
    EXPECT_EQ(m[2].frame, 1024) << "the first step plays at the block start";
    // Off again: the held notes are handed on as ordinary notes.
    rig.recorder().messages.clear();
    rig.choose(Arp::kActive, 0);
    rig.render(512);
    ASSERT_FALSE(rig.recorder().noteOns().empty());
    EXPECT_EQ(rig.recorder().noteOns().back()[1], C4);
    EXPECT_EQ(rig.part().runState(), Arp::kIdle);
}

TEST(Arpeggiator, ControllersAndStopEndTheRun)
{
    Rig<Arp> rig;
    rig.note(C4);
    rig.render(1000);
    rig.cc(123, 0);
    rig.render(5512);
    EXPECT_EQ(rig.part().runState(), Arp::kIdle);
    EXPECT_EQ(rig.part().soundingCount(), 0);
    rig.note(E4);
    rig.render(1000);
    EXPECT_TRUE(rig.part().setData(Arp::kStopData, nullptr, 0));
    rig.render(5512);
    EXPECT_EQ(rig.part().runState(), Arp::kIdle);
    EXPECT_EQ(rig.recorder().noteOns().size(), rig.recorder().noteOffs().size());
}

TEST(Arpeggiator, HostileTemposAndRatesEndEveryBlock)
{
    for (const double tempo : { 0.0, 1.0e9 }) {
        Rig<Arp> rig(44100.0f, tempo);
        rig.choose(Arp::kSync, 1);
        rig.note(C4);
        rig.render(4096, 512);
        EXPECT_LE(rig.recorder().noteOns().size(), 8193u);
    }
}

TEST(Arpeggiator, RenderAndMidiAreRealtimeClean)
{
    Rig<Arp> rig;
    rig.recorder().record = false;
    rig.choose(Arp::kMode, Arp::kRandom);
    rig.choose(Arp::kOctaves, 4);
    rig.render(512);
    ulvo::RealtimeScope::Counts counts;
    {
        const ulvo::RealtimeScope scope;
        for (int k = 0; k < 16; ++k)
            rig.note(40 + 3 * k);
        rig.render(44100, 512);
        rig.cc(64, 127);
        for (int k = 0; k < 16; ++k)
            rig.off(40 + 3 * k);
        rig.render(22050, 256);
        rig.cc(64, 0);
        rig.render(22050, 1024);
        counts = scope.counts();
    }
    EXPECT_GT(rig.recorder().received, 20);
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook | ulvo::RealtimeScope::LockHook)) {
        EXPECT_TRUE(counts.clean()) << counts.allocations << " " << counts.lockWaits << " " << counts.logCalls;
    }
}

} // namespace

namespace
{

// A control thread moves every parameter while the audio thread plays notes
// and renders: render stays clean, and the part ends idle with nothing sounding.
TEST(ArpeggiatorThreads, ParametersFromAnotherThreadWhileRendering)
{
    Rig<Arp> rig;
    rig.render(512);
    std::atomic<bool> running { true };
    ulvo::RealtimeScope::Counts counts;
    std::thread audio([&] {
        const ulvo::RealtimeScope scope;
        for (int block = 0; running.load() || block < 200; ++block) {
            if (block % 7 == 0)
                rig.note(40 + block % 48);
            if (block % 11 == 0)
                rig.off(40 + (block - 22 + 48 * 8) % 48);
            rig.render(256, 256);
        }
        counts = scope.counts();
    });
    for (int i = 0; i < 10000; ++i) {
        const long index = i % Arp::kParameters;
        rig.part().setParameter(index, static_cast<float>((i * 37) % 101) / 100.0f);
        if (i % 16 == 0)
            std::this_thread::yield();
    }
    running.store(false);
    audio.join();
    rig.part().setParameter(Arp::kActive, 1.0f);
    rig.part().setParameter(Arp::kLatch, 0.0f);
    rig.cc(123, 0);
    rig.render(44100);
    EXPECT_EQ(rig.part().runState(), Arp::kIdle);
    EXPECT_EQ(rig.part().soundingCount(), 0);
    for (const auto& on : rig.recorder().noteOns())
        EXPECT_LE(on[1], 127);
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook | ulvo::RealtimeScope::LockHook)) {
        EXPECT_TRUE(counts.clean()) << counts.allocations << " " << counts.lockWaits << " " << counts.logCalls;
    }
}

} // namespace

namespace
{

// The parent hears 'play' 1 when a run starts and 0 when it ends, once each.
class PlayListener : public qkDSP_Parent
{
public:
    bool setData(long id, const void* data, long size) override
    {
        if (id == Arp::kPlayingData && data && size == 1)
            played.push_back(*static_cast<const unsigned char*>(data));
        return true;
    }
    std::vector<int> played;
};

TEST(Arpeggiator, TellsItsParentWhenItPlays)
{
    PlayListener parent;
    qkStreamInfo stream;
    std::vector<ZqPartChainNode> nodes(2);
    nodes[0].chain = new ZqPartChain;
    nodes[0].chain->part = std::make_unique<Arp>(&parent, &stream);
    nodes[0].children = 1;
    nodes[1].chain = new ZqPartChain;
    nodes[1].chain->part = std::make_unique<Recorder>();
    nodes[1].chain->receivesMidi = true;
    auto& arp = static_cast<Arp&>(*nodes[0].chain->part);
    ASSERT_TRUE(arp.setData(ZqMidiPart::kNodeData, nodes.data(), 0));
    arp.reset(&stream);
    long flags = 0;
    float* none[2] = {};
    const qkMidiMessage on { 0x90, 60, 100, 0 }, on2 { 0x90, 64, 100, 0 }, off { 0x80, 60, 0, 0 },
        off2 { 0x80, 64, 0, 0 };
    (void)arp.midi(on);
    (void)arp.midi(on2);
    arp.render(none, none, 6000, flags, 0);
    (void)arp.midi(off);
    (void)arp.midi(off2);
    arp.render(none, none, 6000, flags, 0);
    EXPECT_EQ(arp.runState(), Arp::kIdle);
    EXPECT_EQ(parent.played, (std::vector<int> { 1, 0 }));
}

} // namespace
