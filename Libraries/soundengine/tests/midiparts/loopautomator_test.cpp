// The loop automator's playback: lane patterns from their data block, the
// values each lane sends to its patch's automation lane and the frames they
// arrive at, key modes, speed, the block's sanitising and a clean render.
#include "arprig.h"

#include "soundengine/framework/zqpartfactory.h"
#include "soundengine/framework/zqpatch.h"
#include "soundengine/parts/midi/loopautomator.h"

#include "ulvo/realtimescope.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace
{

using LA = LoopAutomator;

struct AutoValue {
    long frame;
    int lane;
    float value;
};

// The part under a real patch (whose automation lanes it drives) over a
// child that records what the part passes on.
struct AutomatorRig {
    explicit AutomatorRig(float rate = 44100.0f, double tempo = 120.0)
        : patch(nullptr, &stream)
        , nodes(2)
    {
        stream.setSampleRate(rate);
        (void)stream.setTempo(tempo);
        stream.setMaxFrames(8192);
        values.reserve(1 << 16);
        patch.assignments().setAutoLaneTap(&AutomatorRig::tap, this);
        nodes[0].chain = new ZqPartChain;
        nodes[0].chain->part = std::make_unique<LA>(&patch, &stream);
        nodes[0].children = 1;
        nodes[1].chain = new ZqPartChain;
        nodes[1].chain->part = std::make_unique<midiparts::Recorder>();
        nodes[1].chain->receivesMidi = true;
        nodes[1].chain->category = ZqPartChain::Instrument;
        EXPECT_TRUE(part().setData(ZqMidiPart::kNodeData, nodes.data(), 0));
        part().reset(&stream);
    }
    ~AutomatorRig() { patch.assignments().setAutoLaneTap(nullptr, nullptr); }

    static void tap(void* context, int lane, float value) noexcept
    {
        auto* rig = static_cast<AutomatorRig*>(context);
        if (rig->values.size() < rig->values.capacity())
            rig->values.push_back({ rig->recorder().rendered, lane, value });
    }
    LA& part() { return static_cast<LA&>(*nodes[0].chain->part); }
    midiparts::Recorder& recorder() { return static_cast<midiparts::Recorder&>(*nodes[1].chain->part); }

    void render(long frames, long block = 512)
    {
        for (long done = 0; done < frames; done += block) {
            const long n = std::min(block, frames - done);
            long flags = 0;
            float* none[2] = {};
            part().render(none, none, n, flags, 0);
            (void)stream.updateCurrentBeat(static_cast<int>(n));
        }
    }
    void note(int key, int velocity = 100)
    {
        const qkMidiMessage m { 0x90, static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(velocity), 0 };
        (void)part().midi(m);
    }
    void off(int key)
    {
        const qkMidiMessage m { 0x80, static_cast<std::uint8_t>(key), 0x40, 0 };
        (void)part().midi(m);
    }
    void choose(long index, int integer)
    {
        const qkParameterInfo* info = part().getParameterInfo(index);
        ASSERT_NE(info, nullptr);
        part().setParameter(index, info->type->int2value(integer));
    }
    bool load(const LA::Patterns& patterns)
    {
        std::vector<unsigned char> block(LA::kBlockBytes);
        LA::encodeBlock(patterns, block.data());
        return part().setData(LA::kPatternData, block.data(), static_cast<long>(block.size()));
    }
    std::vector<AutoValue> lane(int l) const
    {
        std::vector<AutoValue> out;
        for (const AutoValue& v : values)
            if (v.lane == l)
                out.push_back(v);
        return out;
    }

    qkStreamInfo stream;
    ZqPatch patch;
    std::vector<ZqPartChainNode> nodes;
    std::vector<AutoValue> values;
};

LA::SeqPatt lanePattern(std::initializer_list<std::pair<int, float>> steps, int loopStart = 0, int loopEnd = 16,
    int ramp = 0, int flags = 0, int resolution = 2)
{
    LA::SeqPatt p;
    p.resolution = resolution;
    p.loopStart = loopStart;
    p.loopEnd = loopEnd;
    p.ramp = ramp;
    p.flags = flags;
    for (const auto& [step, value] : steps) {
        p.steps[static_cast<std::size_t>(step)].flags = 1;
        p.steps[static_cast<std::size_t>(step)].value = value;
    }
    p.hasValues = p.anyValue() ? 1 : 0;
    return p;
}

float unit(float v)
{
    return v * 0.005f + 0.5f;
}

TEST(LoopAutomator, RegisteredAsAMidiPartWithItsParameterTable)
{
    ZqPartFactory factory(&ZqPartFactory::registerAllParts);
    ZqPartChain chain;
    factory.create(&chain, "LoopAutomator", nullptr, nullptr);
    ASSERT_NE(chain.part, nullptr);
    EXPECT_NE(dynamic_cast<LA*>(chain.part.get()), nullptr);
    EXPECT_EQ(factory.partCategory("LoopAutomator"), 1);
    LA part;
    EXPECT_EQ(part.numParameters(), 56);
    EXPECT_EQ(part.getNumParameters(false), 14);
    EXPECT_STREQ(part.getParameterInfo(0)->displayName, "Modul Active");
    EXPECT_STREQ(part.getParameterInfo(13)->name, "Speed");
    EXPECT_STREQ(part.getParameterInfo(27)->displayName, "Lane 12 Run Mode");
    EXPECT_STREQ(part.getParameterInfo(39)->name, "LaneKey12");
    EXPECT_NEAR(part.getParameter(33), 0.455f, 1e-6);
    EXPECT_STREQ(part.getParameterInfo(55)->name, "RESET_NONSAVEABLE_PARAMS");
    long size = 0;
    const char* name = part.getData(LA::kLaneNameData + 11, size);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "Param 12");
    EXPECT_EQ(size, 9);
    ASSERT_NE(part.getData(LA::kResetNonSaveableData, size), nullptr);
    EXPECT_EQ(size, 1);
}

// Values at steps 0 and 8 with a ramp: a tick every trunc(0.25 × frames per
// beat / 4) frames, four per step, moving linearly, then back over 8 steps.
TEST(LoopAutomator, RampTicksMoveLinearlyBetweenValueSteps)
{
    for (const long block : { 64L, 512L, 1024L, 1378L }) {
        AutomatorRig rig;
        LA::Patterns patterns {};
        patterns[0] = lanePattern({ { 0, -100.0f }, { 8, 100.0f } }, 0, 16, 1);
        ASSERT_TRUE(rig.load(patterns));
        rig.render(22050 * 4, block);
        const std::vector<AutoValue> got = rig.lane(0);
        const long tick = static_cast<long>(0.25 * 22050.0 / 4.0);
        ASSERT_GE(got.size(), 66u) << block;
        for (std::size_t k = 0; k <= 32; ++k) {
            EXPECT_EQ(got[k].frame, static_cast<long>(k) * tick) << block << " tick " << k;
            EXPECT_NEAR(got[k].value, static_cast<float>(k) / 32.0f, 1e-4) << k;
        }
        // Step 8 starts the way back at its own frame, then ticks down.
        EXPECT_NEAR(static_cast<double>(got[33].frame), 44100.0, 1.0) << block;
        EXPECT_NEAR(got[33].value, 1.0f, 1e-6);
        EXPECT_EQ(got[34].frame, got[33].frame + tick);
        EXPECT_NEAR(got[34].value, 1.0f - 1.0f / 32.0f, 1e-4);
    }
}

// Ping-pong over 0..4 plays 0,1,2,3,3,2,1,0,0,1 one step length apart,
// whichever block sizes the turns fall in.
TEST(LoopAutomator, PingPongTurnsRoundRepeatingTheEndSteps)
{
    for (const long block : { 64L, 512L, 1000L, 1024L, 5512L }) {
        AutomatorRig rig;
        LA::Patterns patterns {};
        patterns[2] = lanePattern({ { 0, 0.0f }, { 1, 10.0f }, { 2, 20.0f }, { 3, 30.0f } }, 0, 4, 0, 1);
        ASSERT_TRUE(rig.load(patterns));
        rig.render(22050 * 3, block);
        const std::vector<AutoValue> got = rig.lane(2);
        const std::vector<int> expected { 0, 1, 2, 3, 3, 2, 1, 0, 0, 1, 2, 3 };
        ASSERT_GE(got.size(), expected.size()) << block;
        for (std::size_t k = 0; k < expected.size(); ++k) {
            EXPECT_NEAR(got[k].value, unit(10.0f * expected[k]), 1e-6) << block << " event " << k;
            EXPECT_NEAR(static_cast<double>(got[k].frame), k * 5512.5, 4.0) << block << " event " << k;
        }
    }
}

TEST(LoopAutomator, KeyTrigPlaysOnceToTheLoopEndAndKeyHeldStopsOnItsOwnNoteOff)
{
    AutomatorRig rig;
    LA::Patterns patterns {};
    patterns[0] = lanePattern({ { 0, 0.0f }, { 1, 10.0f }, { 2, 20.0f }, { 3, 30.0f } }, 0, 4);
    patterns[1] = lanePattern({ { 0, 50.0f }, { 2, 60.0f } }, 0, 4);
    ASSERT_TRUE(rig.load(patterns));
    rig.choose(LA::kLaneMode1, LA::kKeyTrig);
    rig.choose(LA::kLaneMode1 + 1, LA::kKeyHeld);
    rig.render(22050);
    EXPECT_TRUE(rig.values.empty());
    EXPECT_FALSE(rig.part().laneRunning(0));

    rig.note(12); // lane 1's key "C-1"
    rig.render(5512);
    rig.off(12); // does not stop a "Key Trig" lane
    rig.note(12); // striking it again while it runs does nothing
    rig.render(22050 * 3);
    const std::vector<AutoValue> trig = rig.lane(0);
    ASSERT_EQ(trig.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_NEAR(trig[k].value, unit(10.0f * static_cast<float>(k)), 1e-6);
    EXPECT_FALSE(rig.part().laneRunning(0));

    rig.note(13); // lane 2's key "C#-1"
    rig.render(11025 * 3);
    EXPECT_TRUE(rig.part().laneRunning(1));
    rig.off(14); // another note's off leaves it running
    rig.render(512);
    EXPECT_TRUE(rig.part().laneRunning(1));
    const std::size_t before = rig.lane(1).size();
    EXPECT_GE(before, 2u);
    rig.note(13, 0); // a note-on with velocity 0 is its off
    rig.render(22050 * 2);
    EXPECT_FALSE(rig.part().laneRunning(1));
    EXPECT_EQ(rig.lane(1).size(), before);
}

TEST(LoopAutomator, SpeedWholeNoteRunsFourTimesAsFastAsQuarterNote)
{
    const auto spacing = [](int speedChoice) {
        AutomatorRig rig;
        rig.choose(LA::kSpeed, speedChoice);
        LA::Patterns patterns {};
        patterns[0] = lanePattern({ { 0, 0.0f }, { 1, 10.0f }, { 2, 20.0f }, { 3, 30.0f } }, 0, 4);
        EXPECT_TRUE(rig.load(patterns));
        rig.render(44100 * 2, 256);
        const std::vector<AutoValue> got = rig.lane(0);
        EXPECT_GE(got.size(), 9u);
        return got.size() < 9 ? 0.0 : static_cast<double>(got[8].frame - got[0].frame) / 8.0;
    };
    const double whole = spacing(0);
    const double quarter = spacing(2);
    EXPECT_NEAR(quarter, 5512.5, 1.0);
    EXPECT_NEAR(whole * 4.0, quarter, 4.0);
}

TEST(LoopAutomator, ActiveOffSendsNoAutomationAndPassesMidiOn)
{
    AutomatorRig rig;
    rig.choose(LA::kActive, 0);
    LA::Patterns patterns {};
    patterns[0] = lanePattern({ { 0, 0.0f }, { 4, 10.0f } });
    ASSERT_TRUE(rig.load(patterns));
    rig.note(60);
    rig.render(44100);
    EXPECT_TRUE(rig.values.empty());
    ASSERT_EQ(rig.recorder().messages.size(), 1u);
    EXPECT_EQ(rig.recorder().messages[0].bytes[1], 60);
    // On again: the "Constnt" lanes start.
    rig.choose(LA::kActive, 1);
    rig.render(44100);
    EXPECT_FALSE(rig.values.empty());
}

TEST(LoopAutomator, StartStopByLaneNumberAndStopAll)
{
    AutomatorRig rig;
    LA::Patterns patterns {};
    patterns[0] = lanePattern({ { 0, 0.0f } });
    patterns[3] = lanePattern({ { 0, 0.0f } });
    ASSERT_TRUE(rig.load(patterns));
    rig.render(512);
    EXPECT_TRUE(rig.part().laneRunning(0));
    EXPECT_TRUE(rig.part().laneRunning(3));
    const std::int32_t lane3 = 3;
    ASSERT_TRUE(rig.part().setData(LA::kStartStopData, &lane3, 4));
    rig.render(512);
    EXPECT_FALSE(rig.part().laneRunning(3));
    EXPECT_TRUE(rig.part().laneRunning(0));
    EXPECT_LT(rig.part().getParameter(LA::kLaneActive1 + 3), 0.5f);
    long size = 0;
    const char* running = rig.part().getData(LA::kRunningData, size);
    ASSERT_EQ(size, 12);
    EXPECT_EQ(running[0], 1);
    EXPECT_EQ(running[3], 0);
    ASSERT_TRUE(rig.part().setData(LA::kStartStopData, &lane3, 4));
    rig.render(512);
    EXPECT_TRUE(rig.part().laneRunning(3));
    ASSERT_TRUE(rig.part().setData(LA::kStopAllData, nullptr, 0));
    rig.render(512);
    EXPECT_FALSE(rig.part().laneRunning(0));
    EXPECT_FALSE(rig.part().laneRunning(3));
}

// --- the pattern block -------------------------------------------------------------------------

TEST(LoopAutomatorBlock, TheEarlierLayoutLoadsToTheSamePatterns)
{
    LA::Patterns patterns {};
    patterns[0] = lanePattern({ { 0, -40.0f }, { 5, 77.5f } }, 2, 12, 1, 1, 4);
    patterns[11] = lanePattern({ { 31, 100.0f } }, 0, 32, 0, 2, 6);
    std::vector<unsigned char> block(LA::kBlockBytes);
    LA::encodeBlock(patterns, block.data());
    std::vector<unsigned char> old(LA::kOldBlockBytes, 0xEE);
    for (int l = 0; l < LA::kLanes; ++l) {
        std::memcpy(&old[static_cast<std::size_t>(l * 796)], &block[static_cast<std::size_t>(l * 284)], 28);
        for (int s = 0; s < 32; ++s) {
            const std::size_t from = static_cast<std::size_t>(l * 284 + 28 + s * 8);
            const std::size_t to = static_cast<std::size_t>(l * 796 + 28 + s * 24);
            std::memcpy(&old[to], &block[from], 4);
            std::memcpy(&old[to + 20], &block[from + 4], 4);
        }
    }
    LA part;
    ASSERT_TRUE(part.setData(LA::kPatternData, old.data(), static_cast<long>(old.size())));
    long size = 0;
    const char* back = part.getData(LA::kPatternData, size);
    ASSERT_EQ(size, LA::kBlockBytes);
    EXPECT_EQ(std::memcmp(back, block.data(), block.size()), 0);
}

TEST(LoopAutomatorBlock, BadSizesAreRefusedAndBadLanesReset)
{
    LA part;
    std::vector<unsigned char> bytes(9551, 0);
    for (const long size : { 0L, 3407L, 3409L, 5000L, 9551L })
        EXPECT_FALSE(part.setData(LA::kPatternData, bytes.data(), size)) << size;
    EXPECT_FALSE(part.setData(LA::kPatternData, nullptr, 3408));

    struct Case {
        const char* what;
        LA::SeqPatt lane;
    };
    const Case cases[] = {
        { "resolution 9", lanePattern({ { 0, 1.0f } }, 4, 8, 1, 1, 9) },
        { "ramp 2", lanePattern({ { 0, 1.0f } }, 4, 8, 2, 1, 3) },
        { "loop end 40", lanePattern({ { 0, 1.0f } }, 4, 40, 1, 1, 3) },
        { "start at end", lanePattern({ { 0, 1.0f } }, 8, 8, 1, 1, 3) },
        { "start after end", lanePattern({ { 0, 1.0f } }, 9, 3, 1, 1, 3) },
        { "negative start", lanePattern({ { 0, 1.0f } }, -1, 3, 1, 1, 3) },
    };
    for (const Case& c : cases) {
        LA::Patterns patterns {};
        patterns[5] = c.lane;
        std::vector<unsigned char> block(LA::kBlockBytes);
        LA::encodeBlock(patterns, block.data());
        ASSERT_TRUE(part.setData(LA::kPatternData, block.data(), LA::kBlockBytes)) << c.what;
        const LA::SeqPatt got = part.editedPatterns()[5];
        EXPECT_EQ(got.resolution, 2) << c.what;
        EXPECT_EQ(got.ramp, 0) << c.what;
        EXPECT_EQ(got.loopStart, 0) << c.what;
        EXPECT_EQ(got.loopEnd, 16) << c.what;
        EXPECT_EQ(got.flags, 1) << c.what; // flags are kept
    }
}

// A lane whose header would loop for ever plays in bounded time; so do
// tempos that stall or race.
TEST(LoopAutomatorBlock, HostileHeadersAndTemposEndEveryBlock)
{
    for (const double tempo : { 0.0, 1.0e9, 120.0 }) {
        AutomatorRig rig(44100.0f, tempo);
        LA::Patterns patterns {};
        for (int l = 0; l < LA::kLanes; ++l)
            patterns[static_cast<std::size_t>(l)]
                = lanePattern({ { 0, 1.0f }, { 1, -1.0f }, { 31, 5.0f } }, 0, 32, l % 2, l % 3 == 0 ? 1 : 0, l % 7);
        std::vector<unsigned char> block(LA::kBlockBytes);
        LA::encodeBlock(patterns, block.data());
        // An end below the start and a NaN value in lane 0.
        const std::int32_t start = 20;
        const std::int32_t end = 3;
        std::memcpy(block.data() + 20, &start, 4);
        std::memcpy(block.data() + 24, &end, 4);
        const float nan = std::nanf("");
        std::memcpy(block.data() + 28 + 4, &nan, 4);
        ASSERT_TRUE(rig.part().setData(LA::kPatternData, block.data(), LA::kBlockBytes));
        const auto began = std::chrono::steady_clock::now();
        rig.render(44100, 512);
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10)) << tempo;
        const LA::SeqPatt lane0 = rig.part().livePatterns()[0];
        EXPECT_EQ(lane0.loopStart, 0);
        EXPECT_EQ(lane0.loopEnd, 16);
        for (const AutoValue& v : rig.values)
            EXPECT_TRUE(std::isfinite(v.value));
    }
}

TEST(LoopAutomatorBlock, LaneNamesWithinSixtyOneCharacters)
{
    LA part;
    const std::string longName(126, 'x');
    EXPECT_TRUE(part.setData(LA::kLaneNameData, longName.c_str(), static_cast<long>(longName.size() + 1)));
    long size = 0;
    EXPECT_STREQ(part.getData(LA::kLaneNameData, size), "Param 1");
    // Not NUL-terminated within its size: we terminate it.
    const char raw[5] = { 'B', 'a', 's', 's', '!' };
    EXPECT_TRUE(part.setData(LA::kLaneNameData + 2, raw, 4));
    EXPECT_STREQ(part.getData(LA::kLaneNameData + 2, size), "Bass");
    EXPECT_EQ(size, 5);
}

TEST(LoopAutomatorRealtime, RenderAndMidiAllocateLockAndLogNothingAfterTheFirstBlock)
{
    AutomatorRig rig;
    LA::Patterns patterns {};
    for (int l = 0; l < LA::kLanes; ++l)
        patterns[static_cast<std::size_t>(l)]
            = lanePattern({ { 0, -100.0f }, { 3, 40.0f }, { 9, 100.0f } }, 0, 12, 1, l % 2);
    ASSERT_TRUE(rig.load(patterns));
    rig.choose(LA::kLaneMode1 + 11, LA::kKeyHeld);
    rig.render(512);
    ulvo::RealtimeScope::Counts counts;
    {
        const ulvo::RealtimeScope scope;
        rig.render(44100, 512);
        rig.note(23);
        rig.render(22050, 64);
        rig.off(23);
        rig.render(22050, 1024);
        counts = scope.counts();
    }
    EXPECT_GT(rig.values.size(), 500u);
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook | ulvo::RealtimeScope::LockHook)) {
        EXPECT_TRUE(counts.clean()) << counts.allocations << " " << counts.lockWaits << " " << counts.logCalls;
    }
}

// An edit on the control side reaches render at the next block: a lane that
// gains its first value starts, one that loses its last stops.
TEST(LoopAutomatorEditing, EditsReachRenderWhole)
{
    AutomatorRig rig;
    rig.render(2048);
    EXPECT_FALSE(rig.part().laneRunning(4));
    const std::int32_t draw[7] = { 13, 4, 0, 60, 0, 0, 0 };
    ASSERT_TRUE(rig.part().setData(LA::kEditData, draw, sizeof draw));
    EXPECT_EQ(rig.part().livePatterns()[4].hasValues, 0); // not yet: render takes it
    rig.render(512);
    EXPECT_TRUE(rig.part().laneRunning(4));
    rig.render(22050 * 4);
    ASSERT_FALSE(rig.lane(4).empty());
    EXPECT_NEAR(rig.lane(4).front().value, unit(60.0f), 1e-6);
    const std::int32_t erase[7] = { 3, 4, 0, 0, 0, 0, 0 };
    ASSERT_TRUE(rig.part().setData(LA::kEditData, erase, sizeof erase));
    rig.render(512);
    EXPECT_FALSE(rig.part().laneRunning(4));
}

// An editor thread edits, loads and undoes while the audio thread renders:
// render never waits, and the live patterns end equal to the edited ones.
TEST(LoopAutomatorEditing, EditsFromAnotherThreadWhileRendering)
{
    AutomatorRig rig;
    rig.render(512);
    std::atomic<bool> running { true };
    ulvo::RealtimeScope::Counts counts;
    std::thread audio([&] {
        const ulvo::RealtimeScope scope;
        for (int block = 0; running.load() || block < 200; ++block)
            rig.render(256, 256);
        counts = scope.counts();
    });
    long size = 0;
    const char* model = rig.part().getData(LA::kModelData, size);
    NewUndoableSequencerDataModel* undo = nullptr;
    std::memcpy(&undo, model, sizeof undo);
    for (int i = 0; i < 3000; ++i) {
        const std::int32_t draw[7] = { 13, i % 9, (i * 7) % 32, (i * 13) % 201 - 100, 0, 0, 0 };
        (void)rig.part().setData(LA::kEditData, draw, sizeof draw);
        const std::int32_t command[7] = { 5 + i % 3, i % 12, 0, 0, 0, 0, 0 };
        (void)rig.part().setData(LA::kEditData, command, sizeof command);
        if (i % 50 == 0)
            undo->doUndoStep();
        if (i % 16 == 0)
            std::this_thread::yield();
    }
    running.store(false);
    audio.join();
    rig.render(512);
    const LA::Patterns edited = rig.part().editedPatterns();
    EXPECT_EQ(std::memcmp(&edited, &rig.part().livePatterns(), sizeof edited), 0);
    if (ulvo::RealtimeScope::hooksInstalled(ulvo::RealtimeScope::AllocationHook | ulvo::RealtimeScope::LockHook)) {
        EXPECT_EQ(counts.allocations, 0);
        EXPECT_EQ(counts.lockWaits, 0);
    }
}

// Every value lands on the frame the closed form gives: step k of a lane at
// k × step length × frames per beat, over tempos, rates and block sizes (one
// of them a divisor of the step, so block boundaries fall on due frames).
TEST(LoopAutomatorTiming, ValuesLandOnTheClosedFormFrames)
{
    for (const double tempo : { 90.0, 120.0, 174.0 }) {
        for (const float rate : { 44100.0f, 48000.0f }) {
            const double framesPerBeat = rate * 60.0 / tempo;
            const long stepFrames = static_cast<long>(framesPerBeat * 0.125);
            for (const long block : { 64L, 512L, 1024L, stepFrames }) {
                AutomatorRig rig(rate, tempo);
                LA::Patterns patterns {};
                LA::SeqPatt& lane = patterns[7];
                lane.resolution = 0; // 1/8 beat
                lane.loopEnd = 32;
                for (int s = 0; s < 32; s += 1 + s % 3)
                    lane.steps[static_cast<std::size_t>(s)] = { 1, static_cast<float>(s) };
                lane.hasValues = 1;
                ASSERT_TRUE(rig.load(patterns));
                rig.render(static_cast<long>(framesPerBeat * 8.0), block);
                const std::vector<AutoValue> got = rig.lane(7);
                ASSERT_GE(got.size(), 20u);
                for (const AutoValue& v : got) {
                    const double step = (v.value - 0.5f) / 0.005f;
                    const double inLoop = std::round(step) * 0.125 * framesPerBeat;
                    const double loops = std::round((v.frame - inLoop) / (framesPerBeat * 4.0));
                    const double expected = loops * framesPerBeat * 4.0 + inLoop;
                    EXPECT_NEAR(static_cast<double>(v.frame), expected, 1.5)
                        << tempo << " BPM " << rate << " Hz block " << block << " step " << step;
                }
            }
        }
    }
}

// A drag on a selection scales each value from the press; revert brings back
// the loaded steps; the scroll waits out its countdown.
TEST(LoopAutomatorEditing, SelectionDragRevertAndScroll)
{
    AutomatorRig rig;
    LA::Patterns patterns {};
    patterns[0] = lanePattern({ { 0, 50.0f }, { 1, -20.0f } });
    ASSERT_TRUE(rig.load(patterns));
    const auto edit = [&](int command, int a = 0, int b = 0, int c = 0, int d = 0, int e = 0, int f = 0) {
        const std::int32_t block[7] = { command, a, b, c, d, e, f };
        EXPECT_TRUE(rig.part().setData(LA::kEditData, block, sizeof block));
    };
    edit(33); // select lane 1
    edit(12, 0, 0, 100, 0, 0); // press inside the selection at c0 = 100
    edit(11, 0, 0, 110, 0, 0, 0); // 10 further: s - trunc(10 × s × 0.01 × 1.93)
    edit(4);
    LA::Patterns now = rig.part().editedPatterns();
    EXPECT_FLOAT_EQ(now[0].steps[0].value, 41.0f);
    EXPECT_FLOAT_EQ(now[0].steps[1].value, -17.0f);
    edit(22); // revert the selection to the loaded steps
    now = rig.part().editedPatterns();
    EXPECT_FLOAT_EQ(now[0].steps[0].value, 50.0f);
    EXPECT_FLOAT_EQ(now[0].steps[1].value, -20.0f);

    edit(19, 0, 0, 1); // scroll on
    edit(19, 0, 0, 1); // within the countdown: ignored
    EXPECT_NEAR(rig.part().getParameter(LA::kViewLane) * 8.0f, 1.0f, 1e-4);
    rig.render(4410 + 512);
    edit(19, 0, 0, 0); // back
    EXPECT_NEAR(rig.part().getParameter(LA::kViewLane) * 8.0f, 0.0f, 1e-4);
    long size = 0;
    rig.render(22050);
    const char* cad = rig.part().getData(LA::kCadCounterData, size);
    ASSERT_EQ(size, 4);
    std::int32_t counter = 0;
    std::memcpy(&counter, cad, 4);
    EXPECT_EQ(counter, 9); // set to 10 by the last value, lowered by the request
}

// Inside a patch keys arrive as the engine's note records: a slice note-on
// (52 bytes) triggers its lane and reaches the children whole.
TEST(LoopAutomator, NoteRecordsTriggerKeyLanesAndPassOnWhole)
{
    AutomatorRig rig;
    LA::Patterns patterns {};
    patterns[3] = lanePattern({ { 0, 0.0f }, { 1, 10.0f } }, 0, 4);
    ASSERT_TRUE(rig.load(patterns));
    rig.choose(LA::kLaneMode1 + 3, LA::kKeyTrig);
    rig.render(512);
    EXPECT_FALSE(rig.part().laneRunning(3));
    unsigned char slice[52] = {};
    slice[0] = 0x60;
    slice[1] = 15; // lane 4's key "D#-1"
    slice[2] = 90;
    slice[51] = 0x5A;
    EXPECT_EQ(rig.part().midi(slice), 1);
    EXPECT_TRUE(rig.part().laneRunning(3));
    ASSERT_EQ(rig.recorder().messages.size(), 1u);
    EXPECT_EQ(rig.recorder().messages[0].bytes[51], 0x5A);
    rig.render(22050);
    // Struck 512 frames into the song: it plays on from step 1 to the loop end.
    ASSERT_EQ(rig.lane(3).size(), 1u);
    EXPECT_NEAR(rig.lane(3)[0].value, unit(10.0f), 1e-6);
    EXPECT_FALSE(rig.part().laneRunning(3));
}

// A start position inside a ramp resumes it there: the first value is the
// ramp's value at that step, then the ticks go on towards the next value.
TEST(LoopAutomator, StartInsideARampResumesIt)
{
    AutomatorRig rig;
    LA::Patterns patterns {};
    patterns[0] = lanePattern({ { 0, -100.0f }, { 8, 100.0f } }, 0, 16, 1);
    ASSERT_TRUE(rig.load(patterns));
    rig.render(512);
    rig.values.clear();
    const float position = 1.0f; // step 4
    ASSERT_TRUE(rig.part().setData(LA::kStartAtData, &position, 4));
    rig.render(22050);
    const std::vector<AutoValue> got = rig.lane(0);
    ASSERT_GE(got.size(), 10u);
    EXPECT_EQ(got[0].frame, 512);
    EXPECT_NEAR(got[0].value, 0.5f, 1e-4);
    const long tick = static_cast<long>(0.25 * 22050.0 / 4.0);
    EXPECT_EQ(got[1].frame, 512 + tick);
    EXPECT_NEAR(got[1].value, 0.5f + 1.0f / 32.0f, 1e-4);
}

} // namespace
