#pragma once
// A named view of the interface ("/GUI/Views/<id>/"): which deck panels
// (mixer, pads, effects) it shows. The current view, picked in
// "/GUI/Views/View", is reached through the redirects "/GUI/Views/ShowMixer",
// "/GUI/Views/ShowPads" and "/GUI/Views/ShowFx"; the view whose id becomes
// the current entry points them at its own properties. Redirection is never
// undone: the paths lead to the view that last matched.

#include "state/statenode.h"

#include <string>
#include <vector>

class VantorView : public RefcountedStateNode
{
public:
    VantorView(ulvo::INode* parent, const std::string& id, StateMap* map);
    ~VantorView() override;

    // Points the three redirects at this view's properties.
    void setupViewRedirectedProperties();
    void stateChanged(Property* property) override;

    const std::vector<ulvo::refptr<Property>>& ownProperties() const { return m_ownProperties; }

protected:
    // Registers a "Visible"/"Invisible" switch, saved in the interface state,
    // as one of the view's redirected properties.
    void registerPanelSwitch(const char* name, bool editable);

private:
    void initializeProperties();

    const std::string m_id;
    ulvo::refptr<Property> m_viewSelection;
    std::vector<ulvo::refptr<Property>> m_ownProperties;
};

// The view without mixer and pads: only its effects switch may be toggled.
class CollapsedView : public VantorView
{
public:
    CollapsedView(ulvo::INode* parent, StateMap* map);
};

// The full view: every panel may be toggled.
class DefaultView : public VantorView
{
public:
    DefaultView(ulvo::INode* parent, StateMap* map);
};
