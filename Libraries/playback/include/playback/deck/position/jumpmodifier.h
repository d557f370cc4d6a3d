#pragma once
// Stage 2 of a deck's stack: jumps to a beat at once, and jumps by a number
// of beats once the reader holds the audio at the target (pre-buffer 2), so
// the jump is heard without a gap. Requests by beats that arrive before the
// first is made add up and are made as one jump. A value that is not finite
// is ignored. Audio thread only.

#include "playback/deck/events/event.h"
#include "playback/deck/position/positionmodifierbase.h"

class JumpModifier : public PositionModifierBase
{
public:
    static constexpr int kJumpPreBufferPurpose = 2;

    explicit JumpModifier(PositionModifierStack* stack);
    ~JumpModifier() override;

    void process(double const&) override { }
    void reset() override;
    // Once per block, after the beat boundaries, before the frames.
    void preAudioUpdate() noexcept;

    void jumpEvent(JumpEvents::Jump* e);
    void jumpByBeatsEvent(JumpEvents::JumpByBeats* e);

    bool jumpPending() const noexcept { return m_jumpPending; }
    double pendingJump() const noexcept { return m_pendingJump; }

private:
    bool m_jumpPending = false;
    double m_pendingJump = 0.0;
};
