#include "playback/deck/source/memorysampleprovider.h"
#include "playback/deck/source/directiontranslator.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

using ulvoDj::PlayDirection;

struct Switch {
    PlayDirection direction;
    double position;
};

struct TranslationCase {
    const char* name;
    std::vector<Switch> switches;
    double jumpTo; // < 0: none
    double expectedMirror;
    PlayDirection expectedDirection;
    // track position -> virtual position
    std::vector<std::pair<double, double>> toVirtual;
};

PlayDirection unknownDirection()
{
    return static_cast<PlayDirection>(7);
}

} // namespace

TEST(DirectionTranslator, MapsTrackPositionsToVirtualOnesAndBack)
{
    const TranslationCase cases[] = {
        { "new", {}, -1.0, 0.0, PlayDirection::Forward, { { 0.0, 0.0 }, { 1000.0, 1000.0 }, { -2.0, -2.0 } } },
        { "backward from 1000", { { PlayDirection::Backward, 1000.0 } }, -1.0, 1000.0, PlayDirection::Backward,
            { { 1000.0, 1000.0 }, { 990.0, 1010.0 }, { 900.0, 1100.0 } } },
        { "a second backward keeps the mirror",
            { { PlayDirection::Backward, 1000.0 }, { PlayDirection::Backward, 500.0 } }, -1.0, 1000.0,
            PlayDirection::Backward, { { 990.0, 1010.0 } } },
        { "forward while forward", { { PlayDirection::Forward, 300.0 } }, -1.0, 0.0, PlayDirection::Forward,
            { { 300.0, 300.0 }, { 12.5, 12.5 } } },
        { "forward again ends the mirror", { { PlayDirection::Backward, 1000.0 }, { PlayDirection::Forward, 900.0 } },
            -1.0, 1000.0, PlayDirection::Forward, { { 900.0, 900.0 }, { 1100.0, 1100.0 } } },
        { "an unknown direction is only stored", { { PlayDirection::Backward, 1000.0 }, { unknownDirection(), 50.0 } },
            -1.0, 1000.0, unknownDirection(), { { 990.0, 1010.0 } } },
        { "backward after an unknown one mirrors anew",
            { { unknownDirection(), 50.0 }, { PlayDirection::Backward, 400.0 } }, -1.0, 400.0, PlayDirection::Backward,
            { { 390.0, 410.0 } } },
        { "a jump while backward re-centres", { { PlayDirection::Backward, 1000.0 } }, 700.0, 700.0,
            PlayDirection::Backward, { { 700.0, 700.0 }, { 690.0, 710.0 } } },
        { "a jump while forward is not seen", {}, 700.0, 700.0, PlayDirection::Forward, { { 690.0, 690.0 } } },
        { "backward after a forward jump mirrors at the switch", { { PlayDirection::Backward, 200.0 } }, -1.0, 200.0,
            PlayDirection::Backward, { { 190.0, 210.0 } } },
    };
    for (const TranslationCase& c : cases) {
        DirectionTranslator t;
        for (const Switch& s : c.switches)
            t.setDirection(s.direction, s.position);
        if (c.jumpTo >= 0.0)
            t.initiateJumpTo(c.jumpTo);
        EXPECT_EQ(t.direction(), c.expectedDirection) << c.name;
        EXPECT_DOUBLE_EQ(t.mirrorPosition(), c.expectedMirror) << c.name;
        for (const auto& [track, virt] : c.toVirtual) {
            EXPECT_DOUBLE_EQ(t.toVirtualPosition(track), virt) << c.name << " at " << track;
            EXPECT_DOUBLE_EQ(t.fromVirtualPosition(virt), track) << c.name << " back from " << virt;
        }
    }
}

TEST(DirectionTranslator, BackwardTranslationsUndoEachOther)
{
    DirectionTranslator t;
    t.setDirection(PlayDirection::Backward, 1234.567);
    for (double x = -50.0; x < 5000.0; x += 17.25)
        EXPECT_DOUBLE_EQ(t.fromVirtualPosition(t.toVirtualPosition(x)), x);
}

TEST(ElastiqueSampleProvider, KeepsOneTranslatorAndReadsZerosBeforeTheStart)
{
    std::vector<float> left(100, 0.5f);
    std::vector<float> right(100, -0.5f);
    const auto provider = std::make_shared<MemorySampleProvider>(left, right, 44100.0);
    DirectionTranslator* const first = provider->directionTranslator();
    ASSERT_NE(first, nullptr);

    // The stretch reader starts two frames before a jump target at 0.
    float frame[2] = { 1.0f, 1.0f };
    provider->readFrame(-2, 2, frame);
    EXPECT_EQ(frame[0], 0.0f);
    EXPECT_EQ(frame[1], 0.0f);
    float a[4];
    float b[4];
    float* channels[2] = { a, b };
    provider->readSamples(channels, 2, -2, 4);
    EXPECT_EQ(a[0], 0.0f);
    EXPECT_EQ(a[1], 0.0f);
    EXPECT_EQ(a[2], 0.5f);
    EXPECT_EQ(b[3], -0.5f);

    provider->setDirection(PlayDirection::Backward, 50.0);
    EXPECT_EQ(provider->directionTranslator(), first);
    EXPECT_EQ(first->direction(), PlayDirection::Backward);
    // Virtual 140 is track -40: before the start.
    provider->readInterpolatedFrame(140.0, 2, frame);
    EXPECT_EQ(frame[0], 0.0f);
    provider->readInterpolatedFrame(60.0, 2, frame);
    EXPECT_EQ(frame[0], 0.5f);
}
