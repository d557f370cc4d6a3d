#pragma once
// The interface's views ("/GUI/Views/"): the collapsed and the default view,
// the list "View" the interface picks the current one from (saved in the
// interface state), and the redirects "ShowMixer", "ShowPads" and "ShowFx"
// that lead to the current view's switches. While the user drags a loop
// region ("/GUI/LoopRegionDragMode") the pads are shown; when the drag opened
// them, its end closes them again.

#include "gui/views/VantorView.h"

class RedirectProperty;

class VantorViews : public RefcountedStateNode
{
public:
    VantorViews(ulvo::INode* parent, StateMap* map);
    ~VantorViews() override;

    void stateChanged(Property* property) override;

    bool padsOpenedForDrag() const { return m_padsOpenedForDrag; }

private:
    void initializeProperties();
    // The view at the current index of "View" redirects the three paths.
    void setupViewRedirectedProperties();

    ulvo::refptr<CollapsedView> m_collapsed;
    ulvo::refptr<DefaultView> m_default;
    ulvo::refptr<Property> m_view;
    ulvo::refptr<RedirectProperty> m_showMixer;
    ulvo::refptr<RedirectProperty> m_showPads;
    ulvo::refptr<RedirectProperty> m_showFx;
    ulvo::refptr<Property> m_loopRegionDragMode;
    bool m_padsOpenedForDrag = false;
};
