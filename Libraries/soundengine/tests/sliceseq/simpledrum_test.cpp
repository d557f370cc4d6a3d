// The simple drum sequencer in process over a recording child: the table and
// the built-in beats, velocity levels, groove and triplets, solo and mute,
// host sync, the double-trigger windows, pattern keys, lane notes, the
// transport controls, chaining, packed patterns and the two display models,
// and the audio thread under an editor that keeps changing things.
#include "seqchainrig.h"
#include "soundengine/framework/qkstreaminfo.h"
#include "soundengine/framework/zqpart.h"
#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/parts/sequencers/simpledrumseqmodels.h"
#include "soundengine/parts/sequencers/simpledrumsequencer.h"
#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace simpledrumtest
{

using Seq = SimpleDrumSequencer;

class Recorder : public seqsupport::RecordingChild
{
public:
    Recorder()
        : RecordingChild(1 << 15)
    {
    }
    // The triggers of one note (0: every note) as (frame, velocity).
    std::vector<std::pair<long, int>> triggers(int note = 0) const
    {
        std::vector<std::pair<long, int>> out;
        for (const Message& m : messages) {
            if (m.bytes[0] == 0x60 && (note == 0 || m.bytes[1] == note))
                out.emplace_back(m.frame, m.bytes[2]);
        }
        return out;
    }
    int count(unsigned char b0, int b1 = -1) const
    {
        int n = 0;
        for (const Message& m : messages)
            n += m.bytes[0] == b0 && (b1 < 0 || m.bytes[1] == b1) ? 1 : 0;
        return n;
    }
};

using Rig = seqsupport::ChainRig<Seq, Recorder>;

std::vector<unsigned char> packed(Seq& seq, int pattern)
{
    long size = 0;
    const char* data = seq.getData(Seq::kPatt1 + pattern, size);
    return std::vector<unsigned char>(data, data + size);
}

TEST(SimpleDrumModel, TableAndBuiltInBeats)
{
    Rig rig;
    EXPECT_EQ(rig.seq().getNumParameters(false), 29);
    EXPECT_EQ(rig.seq().getNumParameters(true), 50);
    const struct {
        int index;
        const char* name;
        const char* label;
    } rows[] = { { 0, "Active", "Active" }, { 5, "Speed", "Speed" }, { 9, "Solo1", "Kick Solo" },
        { 23, "Mute5", "Closed Hihat Mute" }, { 32, "NoteOffResponse", "NoteOff Response " }, { 33, "Patt1", "Patt 1" },
        { 44, "Patt12", "Patt 12" }, { 45, "Patt13", "Patt 9" }, { 48, "Patt16", "Patt 12" },
        { 49, "RESET_NONSAVEABLE_PARAMS", "" } };
    for (const auto& row : rows) {
        EXPECT_STREQ(Seq::PI()[row.index].name, row.name);
        EXPECT_STREQ(Seq::PI()[row.index].displayName, row.label);
    }
    EXPECT_FLOAT_EQ(rig.seq().getParameter(Seq::kSpeed), 0.5f);
    EXPECT_FLOAT_EQ(rig.seq().getParameter(Seq::kPattChaining), 1.0f);
    const Seq::DrumPatt p = rig.seq().pattern(0);
    EXPECT_FLOAT_EQ(p.length, 4.0f);
    EXPECT_EQ(p.lanes[0].active, 1);
    EXPECT_EQ(p.lanes[5].active, 0);
    EXPECT_TRUE(p.lanes[0].steps[12].on());
    EXPECT_EQ(p.lanes[4].steps[1].velocity, 0);
    EXPECT_EQ(p.lanes[5].steps[3].velocity, 2); // an off step keeps level 2
    auto made = ZqPartFactory::builtIn().create("SimpleDrumSequencer", nullptr, &rig.stream);
    ASSERT_NE(made, nullptr);
    EXPECT_NE(dynamic_cast<Seq*>(made.get()), nullptr);
}

TEST(SimpleDrumPlayback, VelocityLevelsByDynamics)
{
    Rig rig;
    const struct {
        float dynamics;
        int soft, medium, loud;
    } rows[] = { { 0.5f, 64, 96, 127 }, { 1.0f, 1, 64, 127 }, { 0.0f, 127, 127, 127 } };
    for (const auto& row : rows) {
        rig.seq().setParameter(Seq::kDynamics, row.dynamics);
        EXPECT_EQ(rig.seq().getVelocity(0), row.soft) << row.dynamics;
        EXPECT_EQ(rig.seq().getVelocity(1), row.medium);
        EXPECT_EQ(rig.seq().getVelocity(2), row.loud);
    }
}

TEST(SimpleDrumPlayback, DefaultPatternOnItsFramesAndRingStaysSmall)
{
    Rig rig;
    rig.note(60, 90);
    int most = 0;
    for (int b = 0; b < 375; ++b) { // 2 s
        rig.render(256);
        most = std::max(most, rig.seq().pendingRecords());
        EXPECT_EQ(most, rig.seq().peakPendingRecords());
    }
    const auto kicks = rig.recorder().triggers(48);
    ASSERT_GE(kicks.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(kicks[i], std::make_pair(static_cast<long>(24000 * i), 127));
    const int levels[16] = { 127, 64, 96, 96, 127, 64, 96, 64, 127, 96, 96, 127, 127, 64, 96, 64 };
    const auto hats = rig.recorder().triggers(52);
    ASSERT_GE(hats.size(), 16u);
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_EQ(hats[i], std::make_pair(static_cast<long>(6000 * i), levels[i])) << i;
    EXPECT_LE(most, 10);
    EXPECT_EQ(most, 10);
}

TEST(SimpleDrumPlayback, GrooveAndTriplets)
{
    EXPECT_FLOAT_EQ(Rig().seq().getGroove(0.25f), 0.0833332f);
    EXPECT_NEAR(Rig().seq().getGroove(1.0f / 3.0f), 0.0555555f, 1e-6f);
    {
        Rig rig;
        rig.seq().setParameter(Seq::kGrooveDepth, 1.0f);
        rig.note(60);
        rig.render(24000);
        const auto hats = rig.recorder().triggers(52);
        ASSERT_GE(hats.size(), 3u);
        EXPECT_EQ(hats[1].first, 7999); // 0.3333332 beat
        EXPECT_EQ(hats[2].first, 12000); // the half beat on time
    }
    {
        Rig rig;
        rig.note(60);
        rig.render(24000 + 256);
        rig.seq().setParameter(Seq::kTriplets, 1.0f);
        rig.render(48000);
        std::vector<long> after;
        for (const auto& [frame, velocity] : rig.recorder().triggers(52)) {
            if (frame > 24000 + 256)
                after.push_back(frame);
        }
        ASSERT_GE(after.size(), 3u);
        // Straight steps at 6000-frame spacing give way to thirds of a beat.
        EXPECT_EQ(after[1] - after[0], 8000);
        EXPECT_EQ(after[2] - after[1], 8000);
        EXPECT_EQ(after[0] % 8000, 0);
    }
}

TEST(SimpleDrumPlayback, SoloAndMute)
{
    Rig rig;
    rig.seq().setParameter(Seq::kSolo1, 1.0f);
    rig.seq().setParameter(Seq::kMute1, 1.0f);
    long size = 0;
    const auto* states = reinterpret_cast<const std::int32_t*>(rig.seq().getData(56, size));
    ASSERT_EQ(size, 40);
    EXPECT_EQ(states[0], 4);
    EXPECT_EQ(states[9], 3);
    rig.note(60);
    rig.render(96000);
    EXPECT_TRUE(rig.recorder().triggers().empty());
    rig.seq().setParameter(Seq::kMute1, 0.0f);
    EXPECT_EQ(rig.seq().laneMuteState(0), 1);
    rig.render(96000);
    EXPECT_FALSE(rig.recorder().triggers(48).empty());
    EXPECT_TRUE(rig.recorder().triggers(52).empty());
}

TEST(SimpleDrumPlayback, HostSyncAndSmallJumps)
{
    Rig rig;
    rig.stream.setBeatsPerBar(6.0);
    (void)rig.stream.setCurrentBeat(5.0);
    rig.seq().resync(Seq::kResyncRunning | Seq::kResyncBarLength, 0.0);
    EXPECT_FLOAT_EQ(rig.seq().beatsPerBar(), 6.0f);
    rig.note(60);
    EXPECT_NEAR(rig.seq().getCurPos(), -100.0f, 1e-3f); // not shown before the first block
    rig.render(256);
    // Phase 5 of a 6-beat bar folds into beat 1 of the 4-beat pattern.
    EXPECT_NEAR(rig.seq().getCurPos(), 1.0f + 256.0f / 24000.0f, 1e-4f);
    rig.seq().resync(0, 0.01);
    EXPECT_NEAR(rig.seq().getCurPos(), 1.0f + 256.0f / 24000.0f, 1e-4f);
    // Host stop stops playback.
    rig.seq().resync(Seq::kResyncStopped, 0.0);
    EXPECT_FALSE(rig.seq().playing());
    // Bar lengths fold into 2..7.
    for (const auto& [bar, folded] : { std::pair<double, float> { 12.0, 6.0f }, { 1.0, 2.0f }, { 3.0, 3.0f } }) {
        rig.stream.setBeatsPerBar(bar);
        rig.seq().resync(Seq::kResyncBarLength, 0.0);
        EXPECT_FLOAT_EQ(rig.seq().beatsPerBar(), folded) << bar;
    }
}

// At 400 BPM a closed hi-hat step is shorter than the Normal window of 0.04 s,
// at 300 BPM longer; the window halves at Double and doubles at Half speed.
TEST(SimpleDrumPlayback, DoubleTriggerWindowsBySpeed)
{
    const struct {
        float speed;
        double tempo;
        bool repeats;
    } rows[] = { { 0.5f, 400.0, true }, { 0.5f, 300.0, false }, { 1.0f, 400.0, true }, { 1.0f, 300.0, false },
        { 0.0f, 400.0, true }, { 0.0f, 300.0, false } };
    for (const auto& row : rows) {
        Rig rig(48000.0f, row.tempo);
        rig.seq().setParameter(Seq::kSpeed, row.speed);
        rig.render(256);
        rig.note(60);
        rig.render(48000);
        const int hats = static_cast<int>(rig.recorder().triggers(52).size());
        const int offs = rig.recorder().count(0x80, 52);
        if (row.repeats) {
            EXPECT_GT(offs, 0) << row.speed << " " << row.tempo;
        } else {
            EXPECT_EQ(offs, 0) << row.speed << " " << row.tempo;
            EXPECT_GT(hats, 8);
        }
    }
}

TEST(SimpleDrumControl, LaneNotesAndSwallowedNotes)
{
    Rig rig;
    rig.recorder().messages.clear(); // the reset's All Notes Off
    rig.note(37, 70);
    ASSERT_EQ(rig.recorder().messages.size(), 1u);
    EXPECT_EQ(rig.recorder().messages[0].bytes[0], 0x10);
    EXPECT_EQ(rig.recorder().messages[0].bytes[1], 50);
    EXPECT_EQ(rig.recorder().messages[0].bytes[2], 70);
    rig.note(37, 0);
    EXPECT_EQ(rig.recorder().count(0x80), 0);
    rig.seq().setParameter(Seq::kNoteOffResponse, 1.0f);
    rig.note(37, 0);
    ASSERT_EQ(rig.recorder().count(0x80, 50), 1);
    EXPECT_EQ(rig.recorder().messages.back().bytes[2], 0x80);
    const std::size_t before = rig.recorder().messages.size();
    for (const int note : { 20, 52, 55, 59, 76, 100, 127 })
        rig.note(note, 100);
    EXPECT_EQ(rig.recorder().messages.size(), before);
    EXPECT_FALSE(rig.seq().playing());
    const struct {
        int note, lane;
    } map[] = { { 36, 0 }, { 38, 1 }, { 39, 3 }, { 41, 7 }, { 42, 4 }, { 45, 6 }, { 46, 5 }, { 49, 9 }, { 51, 8 } };
    for (const auto& row : map) {
        rig.note(row.note, 90);
        EXPECT_EQ(rig.recorder().messages.back().bytes[1], 48 + row.lane) << row.note;
    }
    rig.note(60);
    rig.render(256);
    EXPECT_TRUE(rig.seq().playing());
    const int allOff = rig.recorder().count(0xB0, 123);
    rig.note(123, 0, 0xB0);
    EXPECT_FALSE(rig.seq().playing());
    EXPECT_EQ(rig.recorder().count(0xB0, 123), allOff + 2); // All Notes Off, then the controller passed on
}

TEST(SimpleDrumControl, KeysLatchPlayAndStop)
{
    Rig rig;
    rig.note(60, 90);
    rig.render(256);
    EXPECT_TRUE(rig.seq().playing());
    rig.note(60, 0); // release
    EXPECT_TRUE(rig.seq().playing());
    rig.render(256);
    EXPECT_FALSE(rig.seq().playing());

    rig.seq().setParameter(Seq::kLatch, 1.0f);
    rig.note(61);
    rig.note(61, 0, 0x80);
    rig.render(2560);
    EXPECT_TRUE(rig.seq().playing());
    EXPECT_EQ(rig.seq().currentPattern(), 1);
    rig.seq().setParameter(Seq::kLatch, 0.0f);
    rig.render(256);
    EXPECT_FALSE(rig.seq().playing());

    // Play starts the current pattern at the next block; releases do not stop it.
    rig.seq().setParameter(Seq::kPlay, 1.0f);
    EXPECT_FLOAT_EQ(rig.seq().getParameter(Seq::kPlay), 0.0f);
    rig.render(256);
    EXPECT_TRUE(rig.seq().playing());
    rig.note(61, 0, 0x80);
    rig.render(256);
    EXPECT_TRUE(rig.seq().playing());
    long size = 0;
    const auto* tran = reinterpret_cast<const std::int32_t*>(rig.seq().getData(qkFourCC("tran"), size));
    ASSERT_EQ(size, 28);
    EXPECT_EQ(tran[1], 1);
    EXPECT_EQ(tran[3], 1);
    // Stop: stopped at the next block, twice All Notes Off for two stops, stored Stop back to 0.
    const int before = rig.recorder().count(0xB0, 123);
    rig.seq().setParameter(Seq::kStop, 1.0f);
    EXPECT_FLOAT_EQ(rig.seq().getParameter(Seq::kStop), 0.0f);
    rig.render(256);
    EXPECT_FALSE(rig.seq().playing());
    EXPECT_EQ(rig.recorder().count(0xB0, 123), before + 1);
    tran = reinterpret_cast<const std::int32_t*>(rig.seq().getData(qkFourCC("tran"), size));
    EXPECT_EQ(tran[1], 0);
    EXPECT_EQ(tran[3], 0);
    EXPECT_TRUE(rig.seq().setData(qkFourCC("stop"), nullptr, 0));
    rig.render(256);
    EXPECT_EQ(rig.recorder().count(0xB0, 123), before + 1); // not playing: nothing more to stop
}

TEST(SimpleDrumControl, ChannelTwoKeepsThePosition)
{
    for (const int status : { 0x91, 0x90 }) {
        Rig rig;
        // Without chaining a second key switches at once, even with the first held.
        rig.seq().setParameter(Seq::kPattChaining, 0.0f);
        rig.stream.setTransportRunning(true);
        rig.seq().resync(Seq::kResyncRunning, 0.0);
        rig.note(60);
        rig.render(24000 * 2 + 12000); // 2.5 beats
        (void)rig.stream.setCurrentBeat(0.75); // the host now lies elsewhere
        rig.note(61, 100, status);
        rig.render(256);
        const float expected = status == 0x91 ? 2.5f : 0.75f;
        EXPECT_NEAR(rig.seq().getCurPos(), expected + 256.0f / 24000.0f, 1e-3f) << status;
        EXPECT_EQ(rig.seq().currentPattern(), 1);
    }
}

TEST(SimpleDrumControl, ChainingPlaysTheHeldPatternsInOrder)
{
    Rig rig;
    rig.note(60);
    rig.render(12000);
    rig.note(62);
    rig.render(96000 - 12000);
    EXPECT_EQ(rig.seq().chainedMask(), 0b101u);
    rig.render(96000);
    const auto kicks = rig.recorder().triggers(48);
    std::vector<long> frames;
    for (const auto& k : kicks)
        frames.push_back(k.first);
    // Pattern 3's Kick has step 11 (2.75 beats into its pass from 96000).
    EXPECT_NE(std::find(frames.begin(), frames.end(), 162000), frames.end());
    EXPECT_EQ(std::find(frames.begin(), frames.end(), 66000), frames.end());
    int count = 0;
    const int* selected = rig.seq().multiPatternModel().getSelectedPatterns(count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(selected[0], 0);
    EXPECT_EQ(selected[1], 2);
    rig.note(60, 0);
    rig.render(256);
    EXPECT_EQ(rig.seq().chainedMask(), 0b100u);
    // Stopping empties the chain.
    rig.seq().setParameter(Seq::kStop, 1.0f);
    rig.render(256);
    EXPECT_EQ(rig.seq().chainedMask(), 0u);
}

TEST(SimpleDrumControl, PatternCommands)
{
    Rig rig;
    rig.seq().selectPattern(18);
    rig.render(256);
    EXPECT_EQ(rig.seq().currentPattern(), 0);
    EXPECT_EQ(rig.seq().chainedMask(), 0b100u);
    rig.seq().selectPattern(5);
    rig.render(256);
    EXPECT_EQ(rig.seq().currentPattern(), 5);
    EXPECT_EQ(rig.seq().chainedMask(), 0b100000u);
    for (const int bad : { -1, 40 }) {
        rig.seq().selectPattern(bad);
        rig.render(256);
        EXPECT_EQ(rig.seq().currentPattern(), 5) << bad;
    }
    rig.seq().setParameter(Seq::kPattChaining, 0.0f);
    rig.seq().selectPattern(18);
    rig.render(256);
    EXPECT_EQ(rig.seq().currentPattern(), 2);
    // Audition: id 55 with a lane; 3 bytes do nothing; "prer" of 2 bytes does nothing.
    const std::int32_t lane = 3;
    const std::size_t before = rig.recorder().messages.size();
    EXPECT_TRUE(rig.seq().setData(55, &lane, 3));
    rig.render(256);
    EXPECT_EQ(rig.recorder().messages.size(), before);
    EXPECT_TRUE(rig.seq().setData(55, &lane, 4));
    rig.render(256);
    ASSERT_EQ(rig.recorder().messages.size(), before + 1);
    EXPECT_EQ(rig.recorder().messages.back().bytes[1], 51);
    EXPECT_EQ(rig.recorder().messages.back().bytes[2], 96);
    const unsigned char two[2] = { 1, 1 };
    rig.note(60);
    rig.render(256);
    EXPECT_TRUE(rig.seq().setData(qkFourCC("prer"), two, 2));
    rig.render(256);
    EXPECT_TRUE(rig.seq().playing());
    EXPECT_TRUE(rig.seq().setData(qkFourCC("prer"), two, 1));
    rig.render(256);
    EXPECT_FALSE(rig.seq().playing());
}

TEST(SimpleDrumData, PackedPatternSizesAndRoundTrips)
{
    Rig rig;
    const std::vector<unsigned char> one = packed(rig.seq(), 0);
    EXPECT_EQ(one.size(), 372u);
    // The Kick lane: 46 bytes at offset 8.
    const unsigned char kick[46] = { 0x00, 0x00, 0x80, 0x3E, 0x10, 0, 0, 0, 1, 0, 0, 0, 0x11, 1, 0, 0, 0, 2, 0, 0, 0, 1,
        0, 0, 0, 2, 0, 0, 0, 0x11, 1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0 };
    EXPECT_EQ(std::memcmp(one.data() + 8, kick, sizeof kick), 0);
    rig.seq().clearPattern(3);
    const std::vector<unsigned char> empty = packed(rig.seq(), 3);
    ASSERT_EQ(empty.size(), 148u);
    const unsigned char head[8] = { 0x00, 0x00, 0x80, 0x40, 0, 0, 0, 0 };
    const unsigned char lane[14] = { 0x00, 0x00, 0x80, 0x3E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    EXPECT_EQ(std::memcmp(empty.data(), head, 8), 0);
    for (int l = 0; l < 10; ++l)
        EXPECT_EQ(std::memcmp(empty.data() + 8 + 14 * l, lane, 14), 0) << l;
    // Every step stored: the largest pattern.
    Seq::DrumPatt full = Seq::emptyPattern();
    for (auto& l : full.lanes) {
        for (auto& s : l.steps)
            s = Seq::DrumPattStep { 1u, 1 };
    }
    std::vector<unsigned char> big(Seq::kMaxPackedPattern);
    long length = 0;
    Seq::createPackedPattern(big.data(), full, length, false);
    EXPECT_EQ(length, Seq::kMaxPackedPattern);
    // Round trip: chunk → part → getData → fresh part → getData, byte-identical.
    Rig other;
    for (int p = 0; p < 16; ++p) {
        const auto chunk = packed(rig.seq(), p);
        ASSERT_TRUE(other.seq().setData(Seq::kPatt1 + (15 - p), chunk.data(), static_cast<long>(chunk.size())));
        EXPECT_EQ(packed(other.seq(), 15 - p), chunk) << p;
    }
    // An off step with velocity 1 is stored, and reloads with velocity 2.
    Seq::DrumPatt odd = Seq::emptyPattern();
    odd.lanes[2].steps[9].velocity = 1;
    odd.reserved = 77;
    Seq::createPackedPattern(big.data(), odd, length, false);
    EXPECT_EQ(length, 156);
    ASSERT_TRUE(rig.seq().setData(Seq::kPatt1 + 4, big.data(), length));
    EXPECT_EQ(rig.seq().pattern(4).lanes[2].steps[9].velocity, 2);
    EXPECT_EQ(rig.seq().pattern(4).reserved, 0u);
    // The byte-swapped form reads back what it wrote.
    const Seq::DrumPatt first = rig.seq().pattern(0);
    Seq::createPackedPattern(big.data(), first, length, true);
    Seq::DrumPatt swapped;
    ASSERT_TRUE(Seq::unPackPatternData(big.data(), length, swapped, true));
    EXPECT_EQ(std::memcmp(&swapped, &first, sizeof swapped), 0);
}

TEST(SimpleDrumData, BadPatternsAreRefusedAndChangeNothing)
{
    Rig rig;
    const auto chunk = packed(rig.seq(), 0);
    const auto before = packed(rig.seq(), 7);
    for (std::size_t cut = 0; cut < chunk.size(); ++cut)
        EXPECT_FALSE(rig.seq().setData(Seq::kPatt1 + 7, chunk.data(), static_cast<long>(cut))) << cut;
    EXPECT_FALSE(rig.seq().setData(Seq::kPatt1 + 7, nullptr, 372));
    for (const float length : { 0.0f, -4.0f, std::numeric_limits<float>::quiet_NaN(), 1e9f }) {
        auto bad = chunk;
        std::memcpy(bad.data(), &length, 4);
        EXPECT_FALSE(rig.seq().setData(Seq::kPatt1 + 7, bad.data(), static_cast<long>(bad.size()))) << length;
    }
    EXPECT_EQ(packed(rig.seq(), 7), before);
    // Other ids: 49 is taken, 50 goes to the base.
    EXPECT_TRUE(rig.seq().setData(49, nullptr, 0));
    long size = 0;
    const char* one = rig.seq().getData(49, size);
    ASSERT_EQ(size, 1);
    EXPECT_EQ(one[0], 1);
    EXPECT_EQ(rig.seq().getData(qkFourCC("curp"), size), nullptr);
    // Out-of-range edits are ignored.
    rig.seq().changeEventActive(16, 0, 0, true);
    rig.seq().changeEventActive(0, 10, 0, true);
    rig.seq().changeEventActive(0, 0, 500, true);
    EXPECT_EQ(packed(rig.seq(), 0), chunk);
}

TEST(SimpleDrumData, PatternModels)
{
    Rig rig;
    SimpleDrumSeqMultiPatternModel& bank = rig.seq().multiPatternModel();
    SimpleDrumSeqPatternModel& model = rig.seq().patternModel();
    const struct {
        int pattern;
        const char* name;
    } names[] = { { 0, "1 - C3" }, { 1, "2 - C#3" }, { 11, "12 - B3" }, { 12, "13 - C4" }, { 15, "16 - D#4" },
        { 16, "" }, { -1, "" } };
    for (const auto& row : names)
        EXPECT_STREQ(bank.getPatternName(row.pattern), row.name) << row.pattern;
    // Chained 5 then 2: selected in index order.
    bank.selectPattern(5, 1);
    rig.render(256);
    bank.selectPattern(2, 1);
    rig.render(256);
    int count = 0;
    const int* selected = bank.getSelectedPatterns(count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(selected[0], 2);
    EXPECT_EQ(selected[1], 5);
    // The pattern model over pattern 1.
    EXPECT_EQ(model.getNumLanes(), 10);
    EXPECT_EQ(model.getNumLaneEvents(0), 16);
    const PatternEvent e = model.getEvent(4, 1);
    EXPECT_FLOAT_EQ(e.start, 0.25f);
    EXPECT_EQ(e.flags, 1);
    ASSERT_EQ(e.attributes.size(), 1u);
    EXPECT_FLOAT_EQ(e.attributes[0], 1.0f / 3.0f);
    EXPECT_EQ(model.getLane(5).enabled, 0);
    EXPECT_FLOAT_EQ(model.getCurrentEvent(0).start, -1.0f);
    // Flag 1 toggles an on step off and an off step on; attribute 0 sets the level.
    EXPECT_TRUE(model.changeEventFlag(0, 0, 1, false));
    EXPECT_FALSE(rig.seq().pattern(0).lanes[0].steps[0].on());
    EXPECT_TRUE(model.changeEventFlag(5, 3, 1, false));
    EXPECT_TRUE(rig.seq().pattern(0).lanes[5].steps[3].on());
    EXPECT_EQ(model.getLane(5).enabled, 1);
    EXPECT_TRUE(model.changeEventAttribute(5, 3, 0, 2.0f / 3.0f));
    EXPECT_EQ(rig.seq().pattern(0).lanes[5].steps[3].velocity, 1);
    // Paste before any copy: an empty 4-beat pattern; copy then paste copies.
    bank.pastePattern(9);
    Seq::DrumPatt pasted = rig.seq().pattern(9);
    EXPECT_FLOAT_EQ(pasted.length, 4.0f);
    for (const auto& l : pasted.lanes)
        EXPECT_EQ(l.active, 0);
    bank.copyPattern(0);
    bank.pastePattern(10);
    EXPECT_EQ(packed(rig.seq(), 10), packed(rig.seq(), 0));
    bank.clearPattern(10);
    EXPECT_EQ(packed(rig.seq(), 10).size(), 148u);
    long size = 0;
    EXPECT_EQ(rig.seq().getData(67, size), reinterpret_cast<const char*>(&model));
    EXPECT_EQ(rig.seq().getData(68, size), reinterpret_cast<const char*>(&bank));
}

TEST(SimpleDrumData, AStepTurnedOnWhilePlayingSoundsOnTime)
{
    Rig rig;
    rig.note(60);
    rig.render(6000);
    // Open hi-hat (lane 5) step 10 at 2.5 beats: the lane was empty.
    rig.seq().changeEventActive(0, 5, 10, true);
    rig.render(96000 - 6000);
    const auto hits = rig.recorder().triggers(53);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].first, 60000);
}

// Ten seconds of audio on a thread of its own while the editor loads
// patterns, toggles steps and triplets, stops and plays.
TEST(SimpleDrumThreads, EditsAndTransportWhileItRenders)
{
    Rig rig;
    Seq& seq = rig.seq();
    const auto chunk = packed(seq, 3);
    std::atomic<bool> running { true };
    std::atomic<long> blocks { 0 };
    ulvo::RealtimeScope::Counts counts;
    std::thread audio = seqsupport::playOnAudioThread(seq, rig.stream, 50, 1, running, blocks, counts);
    const long tenSeconds = 48000L * 10 / 128;
    const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int step = 0;
    while ((blocks.load() < tenSeconds || step < 3000) && std::chrono::steady_clock::now() < cap) {
        switch (step++ % 6) {
        case 0:
            (void)seq.setData(Seq::kPatt1 + step % 16, chunk.data(), static_cast<long>(chunk.size()));
            break;
        case 1:
            seq.setParameter(Seq::kTriplets, static_cast<float>(step % 2));
            break;
        case 2:
            seq.changeEventActive(seq.currentPattern(), step % 10, step % 16, false);
            break;
        case 3:
            seq.setParameter(step % 4 == 0 ? Seq::kStop : Seq::kPlay, 1.0f);
            break;
        case 4:
            seq.multiPatternModel().selectPattern(step % 16, step % 2);
            break;
        default:
            seq.idle();
            (void)seq.patternModel().getEvent(step % 10, step % 16);
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    running.store(false);
    audio.join();
    EXPECT_GE(blocks.load(), tenSeconds);
    EXPECT_LE(seq.peakPendingRecords(), 10);
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook | ulvo::RealtimeScope::LockHook)) {
        EXPECT_EQ(counts.allocations, 0);
        EXPECT_EQ(counts.lockWaits, 0);
        EXPECT_EQ(counts.logCalls, 0);
    }
}

// Play and Stop act as buttons: the stored value goes back to 0 through the
// patch, on this part's own index, not on the patch's first part.
TEST(SimpleDrumControl, ButtonsResetThemselvesOnTheirOwnPartInThePatch)
{
    qkStreamInfo stream;
    stream.setSampleRate(48000.0f);
    stream.setMaxFrames(256);
    const std::string text = "<ZqPatch><ZqPart Type='Arpeggiator'/><ZqPart Type='SimpleDrumSequencer'/></ZqPatch>";
    std::unique_ptr<ZqPatch> patch
        = ZqPatch::fromText(text.c_str(), static_cast<long>(text.size()), ZqPartFactory::builtIn(), nullptr, &stream);
    ASSERT_TRUE(patch);
    ASSERT_EQ(patch->numParts(), 2);
    auto* drums = dynamic_cast<Seq*>(patch->getPartPointer(1));
    ASSERT_NE(drums, nullptr);
    qkDSP* other = patch->getPartPointer(0);
    other->setParameter(1, 0.75f);
    other->setParameter(2, 0.75f);
    const float one = other->getParameter(1);
    const float two = other->getParameter(2);
    drums->setParameter(Seq::kPlay, 1.0f);
    drums->setParameter(Seq::kStop, 1.0f);
    EXPECT_EQ(drums->getParameter(Seq::kPlay), 0.0f);
    EXPECT_EQ(drums->getParameter(Seq::kStop), 0.0f);
    EXPECT_EQ(other->getParameter(1), one);
    EXPECT_EQ(other->getParameter(2), two);
}

} // namespace simpledrumtest
