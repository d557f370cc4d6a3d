#include "client/VantorOutputRouting.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace
{

TEST(OutputRouting, ListsPairsOfTheDeviceChannels)
{
    EXPECT_EQ(outputChannelList(6), QStringList({ "Audio Output 1/2", "Audio Output 3/4", "Audio Output 5/6" }));
    EXPECT_EQ(outputChannelList(5), QStringList({ "Audio Output 1/2", "Audio Output 3/4" }));
    EXPECT_EQ(outputChannelList(1), QStringList({ "Audio Output 1" }));
    EXPECT_EQ(outputChannelList(0), QStringList({ "No Output channels available" }));
    EXPECT_EQ(outputChannelList(-3), QStringList({ "No Output channels available" }));
}

TEST(OutputRouting, PairRule)
{
    std::array<float, 8> samples {};
    std::array<float*, 8> channels {};
    for (std::size_t i = 0; i < channels.size(); ++i)
        channels[i] = &samples[i];
    struct Case {
        int index;
        int count;
        int left; // -1: null
        int right;
    };
    const std::vector<Case> cases {
        { 0, 1, 0, 0 }, // one channel takes both sides
        { 5, 1, 0, 0 },
        { 3, 4, 2, 3 }, // pair 3 of 2 pairs is pair 1
        { 1, 6, 2, 3 },
        { 2, 5, 0, 1 }, // the odd fifth channel is never used
        { -1, 4, 2, 3 }, // a non-negative remainder
        { 0, 0, -1, -1 },
    };
    for (const Case& c : cases) {
        float* pair[2] = { &samples[7], &samples[7] };
        assignChannelOut(c.index, channels.data(), c.count, pair);
        EXPECT_EQ(pair[0], c.left < 0 ? nullptr : channels[c.left]) << c.index << " of " << c.count;
        EXPECT_EQ(pair[1], c.right < 0 ? nullptr : channels[c.right]) << c.index << " of " << c.count;
    }
}

struct Outputs {
    explicit Outputs(int count)
    {
        for (int i = 0; i < count; ++i)
            pointers.push_back(&samples[i]);
    }
    std::array<float, 16> samples {};
    std::vector<float*> pointers;
};

TEST(OutputRouting, ZoneOutputTakesOutputsSevenAndEightAndTheFourthDeckYields)
{
    const VantorRoutingLayout layout { 4, true, true };
    VantorRoutingChoices choices;
    choices.cuePair = 1;
    Outputs outputs(8);
    VantorRoute route;
    routeOutputs(layout, choices, outputs.pointers.data(), 8, route);
    EXPECT_EQ(route.master[0], outputs.pointers[0]);
    EXPECT_EQ(route.cue[0], outputs.pointers[2]);
    EXPECT_EQ(route.zone[0], outputs.pointers[6]);
    EXPECT_EQ(route.zone[1], outputs.pointers[7]);
    EXPECT_EQ(route.channelOutputs[6], outputs.pointers[6]);

    choices.zoneOutActive = true;
    routeOutputs(layout, choices, outputs.pointers.data(), 8, route);
    EXPECT_EQ(route.zone[0], outputs.pointers[6]);
    EXPECT_EQ(route.channelOutputs[6], nullptr);
    EXPECT_EQ(route.channelOutputs[7], nullptr);
    EXPECT_EQ(route.channelOutputs[5], outputs.pointers[5]);
}

TEST(OutputRouting, ZoneOutputFollowsTheMainPairWithFewOutputs)
{
    const VantorRoutingLayout layout { 4, false, true };
    VantorRoutingChoices choices;
    choices.masterPair = 2;
    Outputs outputs(6);
    VantorRoute route;
    routeOutputs(layout, choices, outputs.pointers.data(), 6, route);
    EXPECT_EQ(route.master[0], outputs.pointers[4]);
    EXPECT_EQ(route.zone[0], outputs.pointers[4]);
    EXPECT_EQ(route.zone[1], outputs.pointers[5]);
    EXPECT_EQ(route.cue[0], nullptr); // no cue channel
    EXPECT_EQ(route.channelOutputs[5], outputs.pointers[5]);
    EXPECT_EQ(route.channelOutputs[6], nullptr);
}

TEST(OutputRouting, CopiesOnlyTheDecksChannelOutputs)
{
    const VantorRoutingLayout layout { 2, false, false };
    VantorRoutingChoices choices;
    Outputs outputs(8);
    VantorRoute route;
    routeOutputs(layout, choices, outputs.pointers.data(), 8, route);
    EXPECT_EQ(route.channelOutputs[3], outputs.pointers[3]);
    EXPECT_EQ(route.channelOutputs[4], nullptr);
    EXPECT_EQ(route.zone[0], nullptr);
}

} // namespace
