// The platter state detector fed with synthetic per-sample streams: the
// period and smoothing per rate, the states of a resting and a driven
// platter, the tolerances and how a speed change widens them.
#include "playback/deck/scratch/platterstatedetector.h"

#include "ulvo/realtimescope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{

struct Reports : PlatterStateReceiver {
    void setState(const PlatterState& s) override { states.push_back(s); }
    void update() override { ++updates; }
    std::vector<PlatterState> states;
    long updates = 0;
};

struct Rig {
    explicit Rig(double rate = 44100.0)
        : rate(rate)
    {
        reports.states.reserve(64);
        detector.setReceiver(&reports);
        detector.setSampleRate(rate);
    }
    // `ticks` update periods of a platter turning `anglePerSample` degrees a sample.
    void feed(long ticks, double anglePerSample)
    {
        detector.setRealAnglePerSample(anglePerSample);
        for (long i = 0; i < ticks * detector.samplesTillUpdate(); ++i)
            detector.updateDiff(anglePerSample);
    }
    double nominal() const { return 200.0 / rate; }

    double rate;
    Reports reports;
    PlatterStateDetector detector;
};

TEST(PlatterStateDetector, ThePeriodAndSmoothingFollowTheRate)
{
    struct Case {
        double rate;
        int period;
    };
    for (const Case c : { Case { 44100.0, 32 }, Case { 48000.0, 34 }, Case { 96000.0, 69 } }) {
        Rig r(c.rate);
        EXPECT_EQ(r.detector.samplesTillUpdate(), c.period) << c.rate;
        EXPECT_NEAR(r.detector.smoothingCoefficient(), 1.0 - std::exp(-1.0 / (c.rate * 0.005)), 1e-15);
        EXPECT_DOUBLE_EQ(r.detector.inputs().nominalAnglePerSample, 200.0 / c.rate);
        r.feed(1, 0.0);
        EXPECT_EQ(r.reports.updates, 1) << "one tick a period";
    }
}

TEST(PlatterStateDetector, WithoutARateThereIsNoTick)
{
    PlatterStateDetector d;
    Reports reports;
    d.setReceiver(&reports);
    for (int i = 0; i < 1000; ++i)
        d.updateDiff(0.01);
    EXPECT_EQ(reports.updates, 0);
    EXPECT_EQ(d.inputs().nominalAnglePerSample, 0.0);
    EXPECT_EQ(d.reportedState(), 0);
}

TEST(PlatterStateDetector, ALayerTurnedOnWhileStoppedIgnoresThePlatterThenStops)
{
    Rig r;
    EXPECT_EQ(r.detector.reportedState(), 0) << "fresh: StopLayerOff";
    r.detector.setLayerActive(true);
    EXPECT_EQ(r.reports.states, std::vector<PlatterState> { 3 }) << "at once";
    r.feed(150, 0.0);
    EXPECT_EQ(r.detector.reportedState(), 3);
    r.feed(1, 0.0);
    EXPECT_EQ(r.detector.reportedState(), 0) << "after 151 steady ticks";
    // The same inputs again change nothing.
    r.detector.setLayerActive(true);
    r.detector.setMotorEnabled(true);
    r.detector.setPlayState(0);
    r.detector.setDirection(0);
    EXPECT_EQ(r.reports.states, (std::vector<PlatterState> { 3, 0 }));
}

TEST(PlatterStateDetector, AHandOnAStoppedPlatterScratchesAndItsRestStops)
{
    Rig r;
    r.detector.setLayerActive(true);
    r.feed(151, 0.0);
    ASSERT_EQ(r.detector.reportedState(), 0);
    r.feed(20, 0.2 * r.nominal());
    EXPECT_EQ(r.detector.reportedState(), 7);
    r.feed(200, 0.0);
    EXPECT_EQ(r.detector.reportedState(), 0);
}

TEST(PlatterStateDetector, ADrivenPlatterRampsUpPlaysAndReadsTolerances)
{
    Rig r;
    r.detector.setLayerActive(true);
    r.feed(151, 0.0);
    r.detector.setPlayState(4);
    EXPECT_EQ(r.detector.reportedState(), 6) << "ramping up";
    r.feed(300, r.nominal());
    EXPECT_EQ(r.detector.reportedState(), 1) << "151 ticks at speed";
    // At speed 1: at speed below 2 %, off speed from 10 %.
    struct Case {
        double factor;
        bool atSpeed;
        bool offSpeed;
    };
    for (const Case c : { Case { 1.0, true, false }, Case { 1.015, true, false }, Case { 1.05, false, false },
             Case { 1.2, false, true } }) {
        Rig p;
        p.detector.setLayerActive(true);
        p.feed(151, 0.0);
        p.detector.setPlayState(4);
        p.feed(300, p.nominal());
        p.feed(200, p.nominal() * c.factor);
        EXPECT_EQ(p.detector.conditions().atSpeed, c.atSpeed) << c.factor;
        EXPECT_EQ(p.detector.conditions().offSpeed, c.offSpeed) << c.factor;
    }
}

TEST(PlatterStateDetector, ASmallLastingDeviationNudgesALargeOneScratches)
{
    Rig r;
    r.detector.setLayerActive(true);
    r.feed(151, 0.0);
    r.detector.setPlayState(4);
    r.feed(300, r.nominal());
    ASSERT_EQ(r.detector.reportedState(), 1);
    r.feed(150, r.nominal() * 1.05);
    EXPECT_EQ(r.detector.reportedState(), 1);
    r.feed(10, r.nominal() * 1.05);
    EXPECT_EQ(r.detector.reportedState(), 2) << "after 151 ticks";
    EXPECT_NEAR(r.detector.nudgeFactor(), 1.05, 0.01);
    r.feed(5, r.nominal() * 3.0);
    EXPECT_EQ(r.detector.reportedState(), 7);
}

TEST(PlatterStateDetector, AHalfSpeedDeckWidensTheTolerances)
{
    Rig r;
    r.detector.setSpeed(0.5);
    r.detector.setLayerActive(true);
    r.feed(151, 0.0);
    r.detector.setPlayState(4);
    r.feed(300, r.nominal() * 0.5);
    ASSERT_EQ(r.detector.reportedState(), 1);
    r.feed(200, r.nominal() * 0.5 * 1.05);
    EXPECT_TRUE(r.detector.conditions().atSpeed) << "below 6 % at half speed";
    r.feed(200, r.nominal() * 0.5 * 1.25);
    EXPECT_FALSE(r.detector.conditions().offSpeed) << "off speed only from 30 %";
}

TEST(PlatterStateDetector, ASpeedChangeWhileDrivenWidensTheToleranceUntilItSettles)
{
    Rig r;
    r.detector.setLayerActive(true);
    r.feed(151, 0.0);
    r.detector.setPlayState(4);
    r.feed(300, r.nominal());
    r.detector.setSpeed(1.05);
    EXPECT_TRUE(r.detector.inputs().smallChangeTolerance);
    r.detector.setSpeed(1.5);
    EXPECT_TRUE(r.detector.inputs().largeChangeTolerance);
    // The expected angle follows the platter up until it passes the new target.
    r.feed(100, r.nominal() * 1.4);
    EXPECT_TRUE(r.detector.inputs().largeChangeTolerance);
    r.feed(400, r.nominal() * 1.51);
    EXPECT_FALSE(r.detector.inputs().largeChangeTolerance) << "151 evaluations after the platter met the target";
    EXPECT_FALSE(r.detector.inputs().smallChangeTolerance);
}

TEST(PlatterStateDetector, ANotANumberAngleReadsOffSpeed)
{
    Rig r;
    r.detector.setLayerActive(true);
    r.feed(151, 0.0);
    r.detector.setPlayState(4);
    r.feed(300, r.nominal());
    ASSERT_EQ(r.detector.reportedState(), 1);
    r.feed(1, std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(r.detector.conditions().offSpeed);
    EXPECT_FALSE(r.detector.conditions().atSpeed);
}

TEST(PlatterStateDetector, UpdateDiffAllocatesNothing)
{
    Rig r;
    r.detector.setLayerActive(true);
    ulvo::RealtimeScope scope;
    r.detector.setPlayState(4);
    r.feed(2000, r.nominal());
    EXPECT_TRUE(scope.counts().clean());
}

} // namespace
