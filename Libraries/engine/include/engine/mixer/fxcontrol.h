#pragma once
// The mixer's effect section, the node "Fx" under "/Engine/Mixer": the two
// effect banks Bank1 and Bank2, the list of selectable effect types
// "FxList" (the empty text for no effect, then the factory's type names) and
// the list of effect slot presets "FxPresetList", kept up to date from the
// folder of "/Client/Locations/FxPresetPath". Main thread.

#include "state/statenode.h"

#include <vector>

class FxBankControl;
class FxPresetControl;

class FxControl : public RefcountedStateNode
{
public:
    static constexpr unsigned NumBanks = 2;

    // The node "Fx" under `parent` with its banks; the caller adds it to its children.
    FxControl(ulvo::INode* parent, StateMap* map);
    ~FxControl() override;

    void setupBanks();
    void setupSlotPresetList();
    // Null for an index not below NumBanks.
    FxBankControl* bankControl(unsigned index) const;
    void idle();
    void stateChanged(Property* property) override;

    FxPresetControl* presetControl() const { return m_presetControl.get(); }

private:
    std::vector<ulvo::refptr<FxBankControl>> m_banks;
    ulvo::refptr<Property> m_fxList;
    ulvo::refptr<Property> m_presetList;
    ulvo::refptr<FxPresetControl> m_presetControl;
};
