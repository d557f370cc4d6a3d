#pragma once
// The transport control as the track deck sees it; its calls join it with
// the transport's state machine.

#include "ulvo/refcounted.h"

class PlayCueControlInjection : public ulvo::refcounted
{
public:
    // Asks for a pause on the next idle step of the control.
    virtual void schedulePauseForIdleCall() = 0;
};
