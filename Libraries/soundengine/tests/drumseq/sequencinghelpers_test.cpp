// The sequencing helpers beside the drum sequencer: groove offsets and
// groove template records, pattern chains, and the part state histories,
// each through the examples their users rely on.

#include "soundengine/dsp/groovetemplate.h"
#include "soundengine/dsp/grooveoffset.h"
#include "soundengine/dsp/patternchain.h"
#include "soundengine/dsp/statehistory.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace
{

TEST(GrooveOffset, InterpolatesTowardsTheTableEntryAfterTheSixteenth)
{
    std::array<float, 16> offsets {};
    for (std::size_t i = 1; i < offsets.size(); i += 2)
        offsets[i] = 0.02f;
    GrooveOffset groove;
    groove.setGroove(offsets.data());
    EXPECT_NEAR(groove.at(0.25), 0.02, 1e-7);
    EXPECT_NEAR(groove.at(0.375), 0.01, 1e-7);
    EXPECT_NEAR(groove.at(3.875), 0.01, 1e-7) << "the last sixteenth leans towards the copy of the first";
    groove.setGroove(nullptr);
    EXPECT_NEAR(groove.at(0.25), 0.02, 1e-7) << "a null groove changes nothing";

    // A 12-sixteenth bar: beat 3 is sixteenth 0 again, and sixteenth 11
    // leans towards the table's entry 12, not towards entry 0.
    std::array<float, 16> ramp {};
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = 0.001f * static_cast<float>(i + 1);
    groove.setGroove(ramp.data());
    groove.setBarLength(3.0);
    EXPECT_EQ(groove.barLength(), 12);
    EXPECT_NEAR(groove.at(3.0), 0.001, 1e-7);
    EXPECT_NEAR(groove.at(2.875), (0.012 + 0.013) / 2, 1e-7);
}

TEST(GrooveOffset, BarLengthRoundsAndNeverReachesZero)
{
    const std::pair<double, int> rows[]
        = { { 3.999, 16 }, { 2.5, 10 }, { 4.0, 16 }, { 0.225, 1 }, { 0.1, 1 }, { 0.0, 1 }, { -3.0, 1 } };
    for (const auto& [beats, sixteenths] : rows) {
        GrooveOffset groove;
        groove.setBarLength(beats);
        EXPECT_EQ(groove.barLength(), sixteenths) << beats;
        const float offsets[16] = { 0.5f };
        groove.setGroove(offsets);
        EXPECT_TRUE(std::isfinite(groove.at(7.3))) << beats;
    }
}

// A groove template record of `events` events, `beats` long, in either byte order.
std::vector<unsigned char> grooveRecord(int events, double beats, bool bigEndian, int gap = 3)
{
    std::vector<unsigned char> record(static_cast<std::size_t>(GRV::kHeaderBytes + gap + events * GRV::kEventBytes));
    const auto put64 = [&](std::size_t at, std::int64_t value) {
        for (int i = 0; i < 8; ++i) {
            const auto byte = static_cast<unsigned char>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xff);
            record[at + static_cast<std::size_t>(bigEndian ? 7 - i : i)] = byte;
        }
    };
    record[39] = 0xAB;
    record[40] = 0xCD;
    put64(53, static_cast<std::int64_t>(beats * GRV::kTicksPerBeat));
    put64(61, events);
    record[72] = static_cast<unsigned char>(gap);
    for (int i = 0; i < events; ++i) {
        const std::size_t at = static_cast<std::size_t>(GRV::kHeaderBytes + gap + i * GRV::kEventBytes);
        const std::int64_t grid = static_cast<std::int64_t>(i) * 960000;
        put64(at, grid - 240000);
        put64(at + 8, grid + 240000);
        put64(at + 16, grid + 48000);
        record[at + (bigEndian ? 33 : 32)] = static_cast<unsigned char>(i == 0 ? 127 : 64);
    }
    return record;
}

TEST(GrooveTemplate, DecodesBothByteOrdersAlike)
{
    for (const bool bigEndian : { false, true }) {
        std::vector<unsigned char> record = grooveRecord(4, 4.0, bigEndian);
        GRV grv(record.data(), static_cast<long>(record.size()));
        ASSERT_TRUE(grv.decode()) << bigEndian;
        EXPECT_EQ(record[0], 0xAB);
        EXPECT_EQ(record[1], 0xCD);
        EXPECT_FLOAT_EQ(grv.lengthInBeats(), 4.0f);
        ASSERT_EQ(grv.eventCount(), 4);
        EXPECT_FLOAT_EQ(grv.event(0).velocity, 1.0f);
        EXPECT_FLOAT_EQ(grv.event(1).velocity, 64.0f / 127.0f);
        EXPECT_FLOAT_EQ(grv.event(3).windowStart, 2.75f);
        EXPECT_FLOAT_EQ(grv.event(3).time, 3.05f);
        EXPECT_FLOAT_EQ(grv.event(3).windowEnd, 3.25f);
        EXPECT_FLOAT_EQ(grv.event(4).time, 0.0f) << "outside the table";
    }
    const unsigned char ticks[8] = { 0, 0, 0, 0, 0, 0x0E, 0xA6, 0x00 };
    EXPECT_FLOAT_EQ(GRV::bigEndian960kTicksToBeats(ticks, true), 1.0f);
}

TEST(GrooveTemplate, RefusesAShortRecordAndLeavesIt)
{
    std::vector<unsigned char> record = grooveRecord(4, 4.0, false);
    const std::vector<unsigned char> original = record;
    GRV cut(record.data(), static_cast<long>(record.size() - 1));
    EXPECT_FALSE(cut.decode());
    EXPECT_EQ(record, original);
    EXPECT_EQ(cut.eventCount(), 0);
    GRV header(record.data(), 40);
    EXPECT_FALSE(header.decode());
    GRV none(nullptr, 1000);
    EXPECT_FALSE(none.decode());
}

TEST(PatternChain, FifoAndPatternOrder)
{
    PatternChain chain;
    EXPECT_EQ(chain.getNextPattern(3), 3) << "empty: the pattern asked about";
    EXPECT_EQ(chain.numChainPatterns(), 0);
    for (const int p : { 5, 2, 9 })
        chain.addPatternToChain(p);
    const std::pair<int, int> fifo[] = { { 5, 2 }, { 2, 9 }, { 9, 5 }, { 0, 5 } };
    for (const auto& [from, next] : fifo)
        EXPECT_EQ(chain.getNextPattern(from), next) << from;
    chain.setFifo(false);
    const std::pair<int, int> ordered[] = { { 5, 9 }, { 9, 2 }, { 2, 5 } };
    for (const auto& [from, next] : ordered)
        EXPECT_EQ(chain.getNextPattern(from), next) << from;
    chain.setFifo(true);
    chain.togglePatternInChain(2);
    EXPECT_EQ(chain.getNextPattern(5), 9);
    chain.togglePatternInChain(2);
    chain.addPatternToChain(5);
    EXPECT_EQ(chain.getNextPattern(9), 2) << "5 moved to the end: 9, 2, 5";
    EXPECT_EQ(chain.getNextPattern(2), 5);
    EXPECT_EQ(chain.getNextPattern(5), 9);
    ASSERT_EQ(chain.numChainPatterns(), 3);
    const int* listed = chain.chainedPatterns();
    EXPECT_EQ(std::vector<int>(listed, listed + 3), (std::vector<int> { 2, 5, 9 }));
    // Indexes outside the slots are ignored.
    for (const int bad : { -1, 16, 1000 }) {
        chain.addPatternToChain(bad);
        chain.togglePatternInChain(bad);
        chain.takePatternFromChain(bad);
        EXPECT_EQ(chain.getNextPattern(bad), bad);
    }
    EXPECT_EQ(chain.numChainPatterns(), 3);
    chain.resetChain();
    EXPECT_EQ(chain.numChainPatterns(), 0);
    chain.setMaxPattern(4);
    chain.addPatternToChain(9);
    EXPECT_EQ(chain.numChainPatterns(), 0);
}

using State = std::array<std::int32_t, 4>;

State state(int value)
{
    return { value, value * 2, value * 3, value * 4 };
}

struct SteppedClock {
    double now = 1000.0;
    StateHistory::Clock clock()
    {
        return [this] { return now; };
    }
};

TEST(StateHistory, UndoRedoAndTheRestoredStateBecomingNewest)
{
    SteppedClock time;
    StateHistory history(3, sizeof(State));
    history.setClock(time.clock());
    for (int i = 1; i <= 3; ++i) {
        history.addState(state(i).data(), i, i * 10, false);
        time.now += 3;
    }
    EXPECT_EQ(history.getNumStates(), 3);
    State out {};
    ASSERT_TRUE(history.getStateBackward(out.data()));
    EXPECT_EQ(out, state(2));
    ASSERT_TRUE(history.getStateBackward(out.data()));
    EXPECT_EQ(out, state(1));
    EXPECT_FALSE(history.getStateBackward(out.data()));
    ASSERT_TRUE(history.getStateForward(out.data()));
    EXPECT_EQ(out, state(2));
    EXPECT_TRUE(history.redoAvailable());

    // S2 goes over S3, then S4 comes in and S1 drops out of the full ring.
    history.addState(state(4).data(), 4, 40, false);
    EXPECT_EQ(history.getNumStates(), 3);
    const State expected[] = { state(4), state(2), state(2) };
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(history.getState(out.data(), i));
        EXPECT_EQ(out, expected[i]) << i;
    }
    EXPECT_EQ(history.getStateUser(0), 40);
    EXPECT_EQ(history.getStateUser(7), 0);
    ASSERT_TRUE(history.getStateBackward(out.data()));
    EXPECT_EQ(out, state(2));
}

TEST(StateHistory, MergesByKindAndTimeUnlessNoMerge)
{
    SteppedClock time;
    State out {};
    StateHistory sameKind(3, sizeof(State));
    sameKind.setClock(time.clock());
    sameKind.addState(state(1).data(), 1, 0, false);
    time.now += 10;
    sameKind.addState(state(5).data(), 1, 0, false);
    EXPECT_EQ(sameKind.getNumStates(), 1);
    ASSERT_TRUE(sameKind.getState(out.data(), 0));
    EXPECT_EQ(out, state(5));

    StateHistory quick(3, sizeof(State));
    quick.setClock(time.clock());
    quick.addState(state(1).data(), 1, 0, false);
    time.now += 1;
    quick.addState(state(2).data(), 2, 0, false);
    EXPECT_EQ(quick.getNumStates(), 1) << "within two seconds: merged";

    StateHistory apart(3, sizeof(State));
    apart.setClock(time.clock());
    apart.addState(state(1).data(), 1, 0, true);
    time.now += 1;
    apart.addState(state(2).data(), 2, 0, false);
    EXPECT_EQ(apart.getNumStates(), 2) << "noMerge on the first entry";

    // An equal state changes nothing but resets the undo depth.
    ASSERT_TRUE(apart.getStateBackward(out.data()));
    time.now += 5;
    apart.addState(state(1).data(), 7, 0, false);
    EXPECT_EQ(apart.getNumStates(), 2);
    EXPECT_FALSE(apart.redoAvailable());
}

TEST(StateHistory, AnEditAfterRedoingToTheTopIsRecorded)
{
    SteppedClock time;
    StateHistory history(4, sizeof(State));
    history.setClock(time.clock());
    history.addState(state(1).data(), 1, 0, false);
    time.now += 3;
    history.addState(state(2).data(), 2, 0, false);
    State out {};
    ASSERT_TRUE(history.getStateBackward(out.data()));
    ASSERT_TRUE(history.getStateForward(out.data()));
    time.now += 3;
    history.addState(state(3).data(), 3, 0, false);
    EXPECT_EQ(history.getNumStates(), 3);
    ASSERT_TRUE(history.getState(out.data(), 0));
    EXPECT_EQ(out, state(3));
    history.reset();
    EXPECT_EQ(history.getNumStates(), 0);
    EXPECT_FALSE(history.getState(out.data(), 0));
    history.addState(nullptr, 1, 0, false);
    EXPECT_EQ(history.getNumStates(), 0);
}

TEST(StateHistory, ComparesWholeWordsOrBytes)
{
    StateHistory words(2, 6);
    const unsigned char a[6] = { 1, 2, 3, 4, 5, 6 };
    const unsigned char b[6] = { 1, 2, 3, 4, 9, 9 };
    EXPECT_TRUE(words.same(a, b)) << "only the whole words count";
    StateHistory bytes(2, 3);
    EXPECT_FALSE(bytes.same(a, b + 1));
    EXPECT_TRUE(bytes.same(a, b));
}

TEST(StateBrowser, BackForwardAndTheInitialState)
{
    StateBrowser browser(4, sizeof(State));
    State out {};
    EXPECT_FALSE(browser.getInitialState(out.data()));
    for (int i = 1; i <= 4; ++i)
        browser.addNewState(state(i).data());
    ASSERT_TRUE(browser.getInitialState(out.data()));
    EXPECT_EQ(out, state(1)) << "the first state added is the initial one";
    for (const int expected : { 3, 2, 1 }) {
        ASSERT_TRUE(browser.browseBack(out.data()));
        EXPECT_EQ(out, state(expected));
    }
    ASSERT_TRUE(browser.browseForward(out.data()));
    EXPECT_EQ(out, state(2));
    browser.addNewState(state(5).data());
    EXPECT_EQ(browser.getBrowseDirections(true), 0);
    EXPECT_FALSE(browser.browseForward(out.data()));
    ASSERT_TRUE(browser.browseBack(out.data()));
    EXPECT_EQ(out, state(2)) << "S5 took the slot after S2";
}

TEST(StateBrowser, AFullRingBrowsesBackToItsOldestStateAndNoFurther)
{
    StateBrowser browser(3, sizeof(State));
    State out {};
    for (int i = 1; i <= 5; ++i)
        browser.addNewState(state(i).data());
    for (const int expected : { 4, 3 }) {
        ASSERT_TRUE(browser.browseBack(out.data()));
        EXPECT_EQ(out, state(expected));
    }
    EXPECT_FALSE(browser.browseBack(out.data())) << "the slot behind S3 holds S5, the newest";
    EXPECT_EQ(out, state(3));
}

} // namespace
