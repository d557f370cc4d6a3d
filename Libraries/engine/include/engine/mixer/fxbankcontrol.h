#pragma once
// One effect bank of the mixer, the node "Bank<n>" under "/Engine/Mixer/Fx".
// Its assignment controls "Knob1" .. "Knob4", "KnobTouch1" .. "KnobTouch4"
// and "Button1" .. "Button4" are redirects that point at the effect
// parameters assigned to them (none until the bank has effect slots); "Rate"
// (a note value) and "Mix" are its own settings, kept with the engine state.

#include "state/redirectproperty.h"
#include "state/statenode.h"

#include <array>

class FxBankControl : public RefcountedStateNode
{
public:
    static constexpr int kControls = 4;

    // The node "Bank<index + 1>" under `parent`; the caller adds it to its children.
    FxBankControl(ulvo::INode* parent, StateMap* map, int index);
    ~FxBankControl() override;

    int index() const { return m_index; }
    // Creates the knob, knob-touch and button redirects (without targets).
    void setupAssignmentControls();

private:
    const int m_index;
    std::array<ulvo::refptr<RedirectProperty>, kControls> m_knobs;
    std::array<ulvo::refptr<RedirectProperty>, kControls> m_knobTouches;
    std::array<ulvo::refptr<RedirectProperty>, kControls> m_buttons;
    ulvo::refptr<Property> m_rate;
    ulvo::refptr<Property> m_mix;
};
