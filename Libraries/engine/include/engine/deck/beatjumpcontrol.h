#pragma once
// The beat jump of a track deck, the node "BeatJump"
// ("/Engine/Deck%1/Track/BeatJump/"): "JumpBack" and "JumpForward" move the
// play position by the size selected on the deck's auto-loop selector. The
// target is pre-buffered and the jump sent to the deck's jump stage, which
// adds up presses that arrive before it could jump.
//
// Threads: idle (main) thread; a press made on another thread is posted there.

#include "state/property.h"
#include "state/statenode.h"

#include "ulvo/refcounted.h"

#include <memory>

class StateMap;
class TrackDeckControl;
namespace loopsupport
{
class IdleThreadGate;
}

class BeatJumpControl : public RefcountedStateNode
{
public:
    static constexpr const char* kNodeName = "BeatJump";
    static constexpr int kJumpPreBufferPurpose = 2;

    BeatJumpControl(RefcountedStateNode* parent, StateMap* map);
    ~BeatJumpControl() override;
    BeatJumpControl(const BeatJumpControl&) = delete;
    BeatJumpControl& operator=(const BeatJumpControl&) = delete;

    void stateChanged(Property* property) override;

    void onJumpBack();
    void onJumpForward();
    void scheduleJumpBy(double beats);

private:
    void handleChange(Property* property);
    double selectedSize() const;

    ulvo::weakptr<TrackDeckControl> m_trackDeckControl;
    std::unique_ptr<loopsupport::IdleThreadGate> m_gate;
    ulvo::refptr<Property> m_pJumpBack;
    ulvo::refptr<Property> m_pJumpForward;
    bool m_constructed = false;
};
