#pragma once
// One hardware effect rack, the node "Rack<n>" under "/Engine": four knobs, a
// shifted fourth knob, four knob touches, four buttons, their states and
// their labels, each a redirect at a fixed path that the rack points at
// effect bank n ("Effects" mode) or at riser n ("Riser" mode, in the view
// "Main" or "Setup").
//
// Entering riser mode saves the sends of mixer channels 1 to 4 to bank n,
// switches them off, locks them and switches the riser on; going back to
// effects mode gives the saved sends back and unlocks them. Only a change of
// mode does that: a repeated "Riser" (a controller sending it again) never
// overwrites the saved sends.
//
// The rack redirects nothing until its first notification of "Mode" or
// "RiserView". It runs on the thread that changes them and takes no lock of
// its own.

#include "state/redirectproperty.h"
#include "state/statenode.h"

#include <array>
#include <cstdint>
#include <string>

class RackControl : public RefcountedStateNode
{
public:
    static constexpr int kChannels = 4;
    static constexpr int kControls = 4;

    // The node "Rack<rackIndex + 1>" under `parent`; the caller adds it to its children.
    RackControl(RefcountedStateNode* parent, StateMap* map, int rackIndex);
    ~RackControl() override;

    void stateChanged(Property* property) override;
    // Points the 21 controls at the targets of the current mode and view.
    void redirectProperties();
    void idle() { }

    int rackIndex() const { return m_rackIndex; }
    bool riserMode() const { return m_riserMode != 0; }
    bool setupView() const { return m_setupView != 0; }

private:
    void enterRiserMode();
    void leaveRiserMode();
    void setActive(bool on);
    // "/Engine/Mixer/Fx/Bank<n>/<name>", "/Engine/Mixer/Main/RiserFX<n>/<name>", or "" for "-".
    std::string target(const char* effects, const char* riserMain, const char* riserSetup) const;

    ulvo::refptr<Property> m_modeProperty;
    ulvo::refptr<Property> m_riserViewProperty;
    std::array<ulvo::refptr<Property>, kChannels> m_sendProperties;
    ulvo::refptr<Property> m_riserActiveProperty;
    std::array<ulvo::refptr<RedirectProperty>, kControls> m_buttonRedirects;
    std::array<ulvo::refptr<RedirectProperty>, kControls> m_touchRedirects;
    std::array<ulvo::refptr<RedirectProperty>, kControls> m_buttonStateRedirects;
    std::array<ulvo::refptr<RedirectProperty>, kControls> m_knobRedirects;
    std::array<ulvo::refptr<RedirectProperty>, kControls> m_buttonLabelRedirects;
    ulvo::refptr<RedirectProperty> m_knob4ShiftRedirect;
    std::array<std::int32_t, kChannels> m_savedSendStates { -1, -1, -1, -1 };
    const std::int32_t m_rackIndex;
    std::int32_t m_riserMode = 0;
    std::int32_t m_setupView = 0;
};
