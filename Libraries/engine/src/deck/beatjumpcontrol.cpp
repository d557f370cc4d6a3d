#include "engine/deck/beatjumpcontrol.h"

BeatJumpControl::BeatJumpControl(RefcountedStateNode*, StateMap*) { }

BeatJumpControl::~BeatJumpControl() = default;
