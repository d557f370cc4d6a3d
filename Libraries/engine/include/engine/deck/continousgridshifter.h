#pragma once
// Continuous shifting of a deck's beat grid while a nudge button is held:
// each idle tick hands back the beats the grid is to move by, at a fixed
// speed of engine time, so the shift does not depend on the tick rate.

#include "engine/deck/beatgridcontrol.h"
#include "playback/deck/position/playdirection.h"

namespace ulvo
{
class TimeService;
}

class BeatGridControl::ContinousGridShifter
{
public:
    // Beats per second of held button.
    static constexpr double kPhaseShiftSpeed = 0.2;

    // The timer must outlive the shifter (the engine's timer does); without
    // one the shifter never moves.
    explicit ContinousGridShifter(ulvo::TimeService* timer) noexcept;

    // Idle thread. A start while shifting restarts from now in the new
    // direction; the latest start or stop wins.
    void startGridShifting(ulvoDj::PlayDirection direction) noexcept;
    void stopGridShifting() noexcept;
    bool isShifting() const noexcept { return m_shifting; }

    // Idle thread: the beats to move by since the last tick (0 when not
    // shifting).
    [[nodiscard]] double idle() noexcept;

private:
    ulvo::TimeService* const m_timer;
    bool m_shifting = false;
    double m_directionFactor = 1.0;
    double m_lastTime = 0.0;
};
