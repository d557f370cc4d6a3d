#include "playback/deck/position/loopregion.h"
#include "playback/deck/position/looputils.h"

#include <gtest/gtest.h>

#include <cmath>

using ulvoDj::LoopRegion;
using ulvoDj::LoopRollRegion;
using ulvoDj::PlayDirection;
namespace LoopUtils = ulvoDj::LoopUtils;

namespace
{

LoopRegion activeLoop(double s, double e, double beat, PlayDirection d)
{
    LoopRegion r(s, e);
    r.setActive(true, beat, d);
    return r;
}

} // namespace

TEST(LoopRegion, WrapsForwardAndBackwardInsideTheLoop)
{
    const struct {
        PlayDirection direction;
        double beat, expected;
        bool wrapped;
    } rows[] = {
        { PlayDirection::Forward, 8.0, 4.0, true },
        { PlayDirection::Forward, 9.5, 5.5, true },
        { PlayDirection::Forward, 7.999, 7.999, false },
        { PlayDirection::Forward, 13.0, 5.0, true },
        { PlayDirection::Backward, 4.0, 8.0, true },
        { PlayDirection::Backward, 3.5, 7.5, true },
        { PlayDirection::Backward, 4.001, 4.001, false },
    };
    for (const auto& row : rows) {
        LoopRegion r = activeLoop(4.0, 8.0, 6.0, row.direction);
        ASSERT_EQ(r.renderState(), LoopRegion::RenderState::InLoop);
        double beat = row.beat;
        EXPECT_EQ(r.process(beat, row.direction), row.wrapped) << row.beat;
        EXPECT_DOUBLE_EQ(beat, row.expected) << row.beat;
    }
}

TEST(LoopRegion, APositionPassingOverTheWholeLoopIsNotCaught)
{
    LoopRegion r = activeLoop(4.0, 8.0, 3.0, PlayDirection::Forward);
    EXPECT_EQ(r.renderState(), LoopRegion::RenderState::BeforeLoop);
    double beat = 9.0;
    EXPECT_FALSE(r.process(beat, PlayDirection::Forward));
    EXPECT_EQ(beat, 9.0);
    EXPECT_EQ(r.renderState(), LoopRegion::RenderState::AfterLoop);
    beat = 2.0;
    EXPECT_FALSE(r.process(beat, PlayDirection::Forward));
    EXPECT_EQ(r.renderState(), LoopRegion::RenderState::BeforeLoop);
    beat = 5.0;
    EXPECT_FALSE(r.process(beat, PlayDirection::Forward));
    EXPECT_EQ(r.renderState(), LoopRegion::RenderState::InLoop);
}

TEST(LoopRegion, ActivationNeedsACompleteRegionAndALengthToRender)
{
    LoopRegion onlyStart;
    ASSERT_EQ(onlyStart.setStart(4.0), LoopRegion::Refusal::None);
    onlyStart.setActive(true, 5.0, PlayDirection::Forward);
    EXPECT_FALSE(onlyStart.active());
    LoopRegion empty(4.0, 4.0);
    empty.setActive(true, 4.0, PlayDirection::Forward);
    EXPECT_TRUE(empty.active());
    EXPECT_EQ(empty.renderState(), LoopRegion::RenderState::NonActive);
    LoopRegion r = activeLoop(4.0, 8.0, 5.0, PlayDirection::Forward);
    r.unsetEnd();
    EXPECT_FALSE(r.active());
    EXPECT_EQ(r.renderState(), LoopRegion::RenderState::NonActive);
}

TEST(LoopRegion, PointsAreSwappedRefusedOrKeptAsTheRulesSay)
{
    LoopRegion r;
    ASSERT_EQ(r.setEnd(8.0), LoopRegion::Refusal::None);
    ASSERT_EQ(r.setStart(9.0), LoopRegion::Refusal::None);
    EXPECT_EQ(r.start(), 8.0);
    EXPECT_EQ(r.end(), 9.0);
    const LoopRegion before = r;
    EXPECT_EQ(r.setStartAndEnd(5.0, 4.0), LoopRegion::Refusal::StartAfterEnd);
    EXPECT_EQ(LoopRegion::refusalText(LoopRegion::Refusal::StartAfterEnd, 0.0), "LoopRegion start > end !!!!");
    EXPECT_EQ(r, before);
    EXPECT_EQ(r.setStart(NAN), LoopRegion::Refusal::StartBroken);
    EXPECT_EQ(r.setEnd(INFINITY), LoopRegion::Refusal::EndBroken);
    EXPECT_EQ(r.setStartAndEnd(1.0, NAN), LoopRegion::Refusal::EndBroken);
    EXPECT_EQ(r.start(), 8.0);
    EXPECT_EQ(r.end(), 9.0);
    EXPECT_EQ(LoopRegion::refusalText(LoopRegion::Refusal::StartBroken, NAN), "LoopRegion start broken: nan");
    EXPECT_EQ(LoopRegion::refusalText(LoopRegion::Refusal::EndBroken, INFINITY), "LoopRegion end broken: inf");
    EXPECT_EQ(LoopRegion::refusalText(LoopRegion::Refusal::StartBroken, 2.5), "LoopRegion start broken: 2.5");
    const LoopRegion broken(NAN, 3.0);
    EXPECT_EQ(broken.refusal(), LoopRegion::Refusal::StartBroken);
    EXPECT_FALSE(broken.loopComplete());
}

TEST(LoopRegion, LengthMultiplesAndEquality)
{
    const LoopRegion four(4.0, 8.0);
    EXPECT_FALSE(four.lengthIsMultipleOf(0.0));
    EXPECT_TRUE(four.lengthIsMultipleOf(1.0));
    EXPECT_TRUE(four.lengthIsMultipleOf(4.0));
    EXPECT_FALSE(four.lengthIsMultipleOf(3.0));
    EXPECT_EQ(four, LoopRegion(4.0, 8.0 + 1e-14));
    EXPECT_NE(four, LoopRegion(4.0, 8.001));
    EXPECT_NE(LoopRegion(0.0, 1.0), LoopRegion(1e-300, 1.0)) << "0 equals only 0";
    LoopRegion active = four;
    active.setActive(true);
    EXPECT_NE(active, four);
}

TEST(LoopRollRegion, WrapsWhenActiveWithoutARenderState)
{
    LoopRollRegion roll(4.0, 8.0);
    roll.setActive(true);
    EXPECT_EQ(roll.renderState(), LoopRegion::RenderState::NonActive);
    double beat = 8.5;
    EXPECT_TRUE(roll.process(beat, PlayDirection::Forward));
    EXPECT_DOUBLE_EQ(beat, 4.5);
}

TEST(LoopUtils, AnswersRelativeToThePlayDirection)
{
    const LoopRegion r(4.0, 8.0);
    const PlayDirection f = PlayDirection::Forward;
    const PlayDirection b = PlayDirection::Backward;
    EXPECT_EQ(LoopUtils::reverse(f), b);
    EXPECT_EQ(LoopUtils::advance(5.0, 1.0, b), 4.0);
    EXPECT_EQ(LoopUtils::getLoopStart(r, b), 8.0);
    EXPECT_EQ(LoopUtils::getLoopEnd(r, b), 4.0);
    EXPECT_TRUE(LoopUtils::beatInLoop(4.0, r, f));
    EXPECT_FALSE(LoopUtils::beatInLoop(8.0, r, f));
    EXPECT_FALSE(LoopUtils::beatInLoop(4.0, r, b));
    EXPECT_TRUE(LoopUtils::beatInLoop(8.0, r, b));
    EXPECT_TRUE(LoopUtils::beatAfterEnd(8.0, r, f));
    EXPECT_TRUE(LoopUtils::beatAfterEnd(4.0, r, b));
    EXPECT_TRUE(LoopUtils::beatBeforeStart(9.0, r, b));
    EXPECT_FALSE(LoopUtils::beatInLoop(NAN, r, f));
    EXPECT_FALSE(LoopUtils::beatAfterEnd(NAN, r, f));
    EXPECT_FALSE(LoopUtils::beatBeforeStart(NAN, r, b));
    LoopRegion set;
    ASSERT_EQ(LoopUtils::setLoopStart(set, 6.0, b), LoopRegion::Refusal::None);
    EXPECT_TRUE(set.endSet());
    EXPECT_EQ(set.end(), 6.0);
}

TEST(LoopUtils, AutoLoopSizesAndTheirNeighbours)
{
    const double sizes[] = { 1.0 / 32, 1.0 / 16, 1.0 / 8, 0.25, 0.5, 1, 2, 4, 8, 16, 32, 64 };
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(LoopUtils::autoLoopSizeByIndex(i), sizes[i]) << i;
        EXPECT_EQ(LoopUtils::autoLoopIndexBySizeInBeats(sizes[i]), i);
        EXPECT_EQ(LoopUtils::closestAutoLoopIndexBySizeInBeats(sizes[i]), i);
    }
    EXPECT_EQ(LoopUtils::autoLoopIndexBySizeInBeats(0.0), 0);
    EXPECT_EQ(LoopUtils::autoLoopIndexBySizeInBeats(-3.0), 0);
    EXPECT_EQ(LoopUtils::autoLoopIndexBySizeInBeatsRaw(0.0), 0.0);
    const struct {
        double length, next, previous;
    } rows[] = {
        { 0.0, 1.0 / 16, 1.0 / 32 },
        { 1.0 / 32, 1.0 / 16, 1.0 / 32 },
        { 3.0, 8.0, 2.0 },
        { 4.0, 8.0, 2.0 },
        { 64.0, 64.0, 32.0 },
        { 1e300, 64.0, 1e300 > 0 ? std::ldexp(1.0, 1000) / 32.0 : 0.0 },
    };
    for (const auto& row : rows) {
        EXPECT_EQ(LoopUtils::nextAutoLoopLength(row.length), row.next) << row.length;
        EXPECT_EQ(LoopUtils::previousAutoLoopLength(row.length), row.previous) << row.length;
    }
    EXPECT_TRUE(std::isfinite(LoopUtils::autoLoopSizeByIndex(100000)));
}
