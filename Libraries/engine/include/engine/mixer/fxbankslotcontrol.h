#pragma once
// One slot of an effect bank: the node that holds one deck effect and the
// smart controls ("Parameters") through which the bank's hardware controls
// reach the effect's parameters.

class FxBankSlotControl
{
public:
    // Control positions per slot: Knob, KnobTouch and Button 1 to 4.
    static constexpr unsigned NumControls = 4;
};
