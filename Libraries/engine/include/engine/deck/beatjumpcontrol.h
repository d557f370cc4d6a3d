#pragma once
// The beat jump of a track deck, the node "BeatJump"; its sizes and jumps
// join it later.

#include "ulvo/refcounted.h"

class RefcountedStateNode;
class StateMap;

class BeatJumpControl : public ulvo::refcounted
{
public:
    BeatJumpControl(RefcountedStateNode* node, StateMap* map);
    ~BeatJumpControl() override;
};
