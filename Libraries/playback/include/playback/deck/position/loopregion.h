#pragma once
// A deck's loop in beats: start and end, whether each is set, whether the
// loop is active, and a small state machine that folds the running beat
// back into the loop when it reaches the end (in either play direction).
// A value type: copies carry every field, the render state too.
//
// Nothing here throws, locks or allocates. A point that is not finite, and
// setStartAndEnd with the start after the end, are refused: the region is
// left as it was and the refusal is returned (refusalText names it).
// Positions that come from outside are checked when the event carrying them
// is made, so the audio thread never sees a refusal.

#include "playback/deck/position/playdirection.h"

#include <QString>

namespace ulvoDj
{

class LoopRegion
{
public:
    enum class Refusal { None, StartBroken, EndBroken, StartAfterEnd };
    enum class RenderState { NonActive, BeforeLoop, InLoop, AfterLoop };

    LoopRegion() = default;
    // Both points set (swapped when the start is after the end). A point
    // that is not finite leaves the region empty; see refusal().
    LoopRegion(double start, double end);
    LoopRegion(const LoopRegion&) = default;
    LoopRegion& operator=(const LoopRegion&) = default;
    virtual ~LoopRegion() = default;

    // The refused point's text, as the loop's log line gives it:
    // "LoopRegion start broken: %1", "LoopRegion end broken: %1" or
    // "LoopRegion start > end !!!!".
    static QString refusalText(Refusal refusal, double value);
    // Whether a region from start to end would be taken by setStartAndEnd.
    static Refusal check(double start, double end) noexcept;

    // Runs the current render step; true only when the beat was wrapped.
    virtual bool process(double& beat, PlayDirection direction) noexcept;
    virtual bool loopComplete() const noexcept { return m_startSet && m_endSet; }

    double start() const noexcept { return m_start; }
    double end() const noexcept { return m_end; }
    bool startSet() const noexcept { return m_startSet; }
    bool endSet() const noexcept { return m_endSet; }
    bool active() const noexcept { return m_active; }
    RenderState renderState() const noexcept { return m_state; }
    // The refusal of the constructor (None when it took both points).
    Refusal refusal() const noexcept { return m_refusal; }

    bool isValid() const noexcept { return loopComplete() && m_end > m_start; }
    double length() const noexcept { return loopComplete() ? m_end - m_start : 0.0; }
    bool lengthIsMultipleOf(double divisor) const noexcept;
    bool isBeatPositionInLoop(const double& beat, PlayDirection direction) const noexcept;

    // A start after a set end (or an end before a set start) swaps the two.
    [[nodiscard]] Refusal setStart(double start) noexcept;
    [[nodiscard]] Refusal setEnd(double end) noexcept;
    [[nodiscard]] Refusal setStartAndEnd(double start, double end) noexcept;
    void unsetStart() noexcept;
    void unsetEnd() noexcept;
    void clear() noexcept;
    // On only when complete; the render state is left as it is.
    void setActive(bool on) noexcept;
    // On only when complete, with the render state for the beat (a loop of
    // length 0 stays not rendering); off also stops rendering.
    void setActive(bool on, double beat, PlayDirection direction) noexcept;
    void evaluateRenderFunction(double beat, PlayDirection direction) noexcept;

    // Flags equal and the set points equal within 1e-12 relative.
    bool operator==(const LoopRegion& other) const noexcept;
    bool operator!=(const LoopRegion& other) const noexcept { return !(*this == other); }

protected:
    // The inside-the-loop step: wraps at the end, true when it did.
    bool wrapInLoop(double& beat, PlayDirection direction) const noexcept;

private:
    void sortPoints() noexcept;
    bool renderBeforeLoop(double beat, PlayDirection direction) noexcept;
    bool renderAfterLoop(double beat, PlayDirection direction) noexcept;

    RenderState m_state = RenderState::NonActive;
    double m_start = 0.0;
    double m_end = 0.0;
    bool m_startSet = false;
    bool m_endSet = false;
    bool m_active = false;
    Refusal m_refusal = Refusal::None;
};

// Whether LoopRegion::process would do nothing at this beat: the region is
// off, or the beat lies strictly inside it while it renders the loop. Per
// frame steps test this inline before the call (not for a LoopRollRegion,
// which wraps whenever it is active).
inline bool regionStepIsIdle(const LoopRegion& region, double beat) noexcept
{
    switch (region.renderState()) {
    case LoopRegion::RenderState::NonActive:
        return true;
    case LoopRegion::RenderState::InLoop:
        return beat > region.start() && beat < region.end();
    default:
        return false;
    }
}

// A loop roll's region: always complete, wraps whenever it is active.
class LoopRollRegion : public LoopRegion
{
public:
    using LoopRegion::LoopRegion;
    bool loopComplete() const noexcept override { return true; }
    bool process(double& beat, PlayDirection direction) noexcept override;
};

} // namespace ulvoDj
