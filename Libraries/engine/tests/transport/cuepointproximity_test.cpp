// Whether a stopped deck stands on its cue point, and what a position change
// while stopped fires.

#include "engine/transport/cuepointproximity.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{

using namespace PlayPauseCueStutterMachine;

TEST(CuePointProximity, BeatWindowAndRelativeTolerance)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double beat, cue, bpm;
        bool near;
        const char* what;
    };
    const Case table[] = {
        { 16.02, 16.0, 120.0, true, "inside 0.03 beats at 120 BPM" },
        { 16.05, 16.0, 120.0, false, "outside 0.03 beats at 120 BPM" },
        { 15.975, 16.0, 120.0, true, "before the cue point" },
        { 16.05, 16.0, 60.0, true, "0.06 beats at 60 BPM" },
        { 16.07, 16.0, 60.0, false, "outside 0.06 beats at 60 BPM" },
        { 10000.1, 10000.0, 120.0, true, "far into the track the relative tolerance widens the window" },
        { 10000.2, 10000.0, 120.0, false, "beyond the relative tolerance" },
        { 0.0, 0.0, 120.0, true, "both at the start" },
        { 5.0, -5.0, 0.0, false, "equal magnitudes count only when equal" },
        { 16.5, 16.0, 0.0, false, "no tempo: only the relative test" },
        { 16.02, 16.0, -120.0, false, "negative tempo: only the relative test" },
        { 16.02, 16.0, nan, false, "tempo not a number: only the relative test" },
        { 16.02, 16.0, inf, false, "infinite tempo: only the relative test" },
        { 16.0, 16.0, 0.0, true, "on the cue point without a tempo" },
        { nan, 16.0, 120.0, false, "position not a number" },
        { 16.0, inf, 120.0, false, "cue point not finite" },
    };
    for (const Case& c : table)
        EXPECT_EQ(isNearCuePoint(c.beat, c.cue, c.bpm), c.near) << c.what;
}

TEST(CuePointProximity, StoppedPositionEvents)
{
    struct Case {
        StateId state;
        bool near;
        std::optional<EventId> event;
    };
    const Case table[] = {
        { StateId::Paused, true, EventId::CloseToCue },
        { StateId::Paused, false, std::nullopt },
        { StateId::PausedOnCuePoint, false, EventId::MovePaused },
        { StateId::PausedOnCuePoint, true, std::nullopt },
        { StateId::Analyzing, false, EventId::MovePaused },
        { StateId::Analyzing, true, std::nullopt },
        { StateId::Unloaded, false, std::nullopt },
        { StateId::Primed, true, std::nullopt },
        { StateId::Playing, false, std::nullopt },
        { StateId::Cueing, true, std::nullopt },
    };
    for (const Case& c : table)
        EXPECT_EQ(eventForStoppedPosition(c.state, c.near), c.event) << stateName(c.state) << " near " << c.near;
}

} // namespace
