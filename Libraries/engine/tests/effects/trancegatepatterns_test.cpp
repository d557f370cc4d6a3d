#include "soundengine/parts/effects/trancegatepatterns.h"
#include "engine/effects/vantortrancegate.h"

#include <gtest/gtest.h>

#include "soundengine/framework/qkstreaminfo.h"

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{

using Patterns = TranceGatePatterns;

std::vector<std::uint8_t> record(std::uint8_t steps, std::uint8_t fill = 75, std::size_t size = Patterns::kRecordSize)
{
    std::vector<std::uint8_t> r(size, fill);
    if (!r.empty())
        r[0] = steps;
    return r;
}

std::vector<std::uint8_t> bytesOf(Patterns& store, long id)
{
    long length = -1;
    const char* data = store.getData(id, length);
    if (!data)
        return {};
    return std::vector<std::uint8_t>(data, data + length);
}

std::int32_t intOf(Patterns& store, long id)
{
    long length = 0;
    const char* data = store.getData(id, length);
    EXPECT_EQ(length, 4) << id;
    std::int32_t v = 0;
    if (data && length == 4)
        std::memcpy(&v, data, 4);
    return v;
}

TEST(TranceGatePatterns, ThePresetsAre32RecordsOf161BytesInUpperCaseHex)
{
    for (int p = 0; p < Patterns::kPatterns; ++p) {
        const std::string text = Patterns::presetText(p);
        ASSERT_EQ(text.size(), 322u) << Patterns::presetName(p);
        EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF"), std::string::npos) << Patterns::presetName(p);
    }
    Patterns store;
    store.loadPresetPatterns();
    const struct {
        int pattern;
        int steps;
    } counts[] = { { 0, 16 }, { 8, 4 }, { 14, 28 }, { 15, 8 }, { 18, 12 }, { 31, 16 } };
    for (const auto& c : counts)
        EXPECT_EQ(store.record(c.pattern)[0], c.steps) << Patterns::presetName(c.pattern);
    // "L/R Pan" alternates hard left and hard right.
    const auto lr = store.record(7);
    EXPECT_EQ(lr[5], 0);
    EXPECT_EQ(lr[10], 150);
    // "LL/RR Pan" plays 4 steps but stores 16, step 8 with damping 0.
    const std::vector<std::uint8_t> stored = bytesOf(store, Patterns::kFirstRecordId + 8);
    ASSERT_EQ(stored.size(), 161u);
    EXPECT_EQ(stored[0], 4);
    EXPECT_EQ(stored[1 + 5 * 7 + 2], 0);
    EXPECT_EQ(stored[1 + 5 * 7 + 4], 150);
    EXPECT_EQ(stored[1 + 5 * 16 + 4], 75);
}

TEST(TranceGatePatterns, WritesByIdFollowTheTable)
{
    Patterns store;
    EXPECT_EQ(store.changeCounter(), 1);
    EXPECT_EQ(store.record(3)[0], 16);
    // 13..44: a record over the start, with the user flag.
    std::vector<std::uint8_t> r = record(5, 30);
    EXPECT_TRUE(store.setData(13 + 3, r.data(), static_cast<long>(r.size())));
    EXPECT_TRUE(store.isUserPattern(3));
    EXPECT_EQ(bytesOf(store, 13 + 3), r);
    EXPECT_EQ(bytesOf(store, 50 + 3), r);
    EXPECT_EQ(store.changeCounter(), 2);
    // A shorter write covers only its bytes.
    const std::uint8_t head[] = { 7, 1, 2 };
    EXPECT_TRUE(store.setData(13 + 3, head, 3));
    EXPECT_EQ(store.record(3)[2], 2);
    EXPECT_EQ(store.record(3)[3], 30);
    // One byte (or none): back to the default record, no user flag.
    EXPECT_TRUE(store.setData(13 + 3, head, 1));
    EXPECT_FALSE(store.isUserPattern(3));
    EXPECT_TRUE(bytesOf(store, 13 + 3).empty());
    EXPECT_EQ(store.record(3), (TranceGatePatterns().record(3)));
    EXPECT_EQ(store.changeCounter(), 4);

    // 48 and 49 act on the current pattern.
    store.selectPattern(2);
    EXPECT_EQ(store.changeCounter(), 5);
    store.selectPattern(2);
    EXPECT_EQ(store.changeCounter(), 5);
    const std::uint8_t eight = 8;
    EXPECT_TRUE(store.setData(48, &eight, 1));
    EXPECT_EQ(intOf(store, 48), 8);
    EXPECT_TRUE(store.isUserPattern(2));
    EXPECT_TRUE(store.setData(49, nullptr, 0));
    EXPECT_EQ(intOf(store, 47), 7);
    store.setCurrentStep(5);
    EXPECT_EQ(intOf(store, 46), 5);

    // 'DVCC' loads the presets, clears the flags and leaves the counter.
    EXPECT_TRUE(store.setData(0x44564343, nullptr, 0));
    EXPECT_TRUE(store.presetsLoaded());
    EXPECT_FALSE(store.isUserPattern(2));
    EXPECT_EQ(store.changeCounter(), 7);
}

TEST(TranceGatePatterns, BadWritesAreRefusedAndChangeNothing)
{
    Patterns store;
    store.loadPresetPatterns();
    const auto before = store.record(0);
    const std::vector<std::uint8_t> tooLong = record(16, 75, 162);
    const std::vector<std::uint8_t> noSteps = record(0);
    const std::vector<std::uint8_t> tooMany = record(33);
    const std::uint8_t zero = 0, thirtyThree = 33, thirtyTwo = 32;
    const struct {
        const char* what;
        long id;
        const void* data;
        long length;
    } bad[] = {
        { "162 bytes", 13, tooLong.data(), 162 },
        { "162 bytes, last id", 44, tooLong.data(), 162 },
        { "first byte 0", 13, noSteps.data(), 161 },
        { "first byte 33", 13, tooMany.data(), 161 },
        { "null bytes", 13, nullptr, 20 },
        { "step count 0", 48, &zero, 1 },
        { "step count 33", 48, &thirtyThree, 1 },
        { "step count without bytes", 48, nullptr, 0 },
        { "unknown id 12", 12, noSteps.data(), 161 },
        { "unknown id 45", 45, noSteps.data(), 161 },
        { "unknown id 50", 50, noSteps.data(), 161 },
        { "unknown four-character id", 0x41424344, nullptr, 0 },
    };
    for (const auto& b : bad) {
        EXPECT_FALSE(store.setData(b.id, b.data, b.length)) << b.what;
        EXPECT_EQ(store.record(0), before) << b.what;
        EXPECT_FALSE(store.isUserPattern(0)) << b.what;
    }
    EXPECT_EQ(store.changeCounter(), 1);
    EXPECT_TRUE(store.setData(48, &thirtyTwo, 1));
    EXPECT_EQ(store.stepCount(), 32);
    // Reads of unknown ids answer nothing.
    for (const long id : { 12L, 45L, 82L, 0x44564343L }) {
        long length = -1;
        EXPECT_EQ(store.getData(id, length), nullptr) << id;
        EXPECT_EQ(length, 0) << id;
    }
}

TEST(TranceGatePatterns, ThePatternParameterNamesThePresetsOnceLoaded)
{
    VantorTranceGateAlgo fresh;
    const qkParameterInfo* info = fresh.getParameterInfo(0);
    ASSERT_TRUE(info && info->type);
    EXPECT_EQ(info->type->numSteps(), 31);
    EXPECT_EQ(info->type->getMin(), 1);
    int items = 0;
    EXPECT_EQ(info->type->getItemText(items), nullptr);

    VantorTranceGateAlgo loaded;
    EXPECT_TRUE(loaded.setData(0x44564343, nullptr, 0));
    info = loaded.getParameterInfo(0);
    const char* const* names = info->type->getItemText(items);
    ASSERT_EQ(items, 32);
    EXPECT_STREQ(names[0], "Straight");
    EXPECT_STREQ(names[31], "Tech 6");
    // Per instance: the other algorithm's descriptor did not change.
    EXPECT_EQ(fresh.getParameterInfo(0)->type->getItemText(items), nullptr);
    EXPECT_STREQ(loaded.getParameterInfo(13)->name, "Pattern1");
    EXPECT_STREQ(loaded.getParameterInfo(44)->name, "Pattern32");
    EXPECT_EQ(loaded.getParameterInfo(44)->type, nullptr);
}

TEST(TranceGatePatterns, RandomWritesNeverLeaveAStepCountTheClockCannotUse)
{
    VantorTranceGateAlgo algo;
    qkStreamInfo info;
    info.setTempo(174.0);
    algo.reset(&info);
    std::mt19937 generator(21);
    std::vector<float> left(64, 0.25f), right(64, -0.25f);
    float* channels[2] = { left.data(), right.data() };
    double beat = -3.0;
    for (int write = 0; write < 3000; ++write) {
        std::vector<std::uint8_t> bytes(generator() % 170);
        for (std::uint8_t& b : bytes)
            b = static_cast<std::uint8_t>(generator());
        const long id = 10 + static_cast<long>(generator() % 75);
        (void)algo.setData(id, bytes.data(), static_cast<long>(bytes.size()));
        algo.setParameter(VantorTranceGateAlgo::kPattern, static_cast<float>(generator() % 32) / 31.0f);
        const int steps = algo.patterns().stepCount();
        ASSERT_GE(steps, 1);
        ASSERT_LE(steps, 32);
        ASSERT_EQ(algo.patterns().record(algo.patterns().currentPattern())[0], steps);
        info.setCurrentBeat(beat);
        std::fill(left.begin(), left.end(), 0.25f);
        std::fill(right.begin(), right.end(), -0.25f);
        algo.setParameter(VantorTranceGateAlgo::kFilterMode, static_cast<float>(write % 5) / 4.0f);
        long flags = 0;
        algo.render(channels, channels, 64, flags, 0);
        beat += 64.0 * info.getBeatsPerFrame();
        ASSERT_TRUE(std::isfinite(left[63]) && std::isfinite(right[63]));
        // A step started before the pattern changed may lie past its end, never past a record.
        ASSERT_LT(algo.currentStep(), TranceGatePatterns::kMaxSteps);
    }
}

} // namespace
