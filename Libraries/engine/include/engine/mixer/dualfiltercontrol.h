#pragma once
// A mixer channel's one-knob filter, the node "DualFilter" with "Cutoff"
// (low-pass below the centre, high-pass above), and the two filter
// preferences it follows: DualFilterResonance and FilterExtremeType ("Kill" /
// "Bleed").

#include "playback/mixer/blocks/channeldualfilter.h"

#include "state/statenode.h"

class EnginePreferences;

class DualFilterControl : public RefcountedStateNode
{
public:
    // The node "DualFilter" under `parent` over the filter; the caller adds
    // it to its children.
    DualFilterControl(
        RefcountedStateNode* parent, StateMap* map, const EnginePreferences& preferences, ChannelDualFilter* filter);
    ~DualFilterControl() override;

    void stateChanged(Property* property) override;
    // "Cutoff" and both preferences back to their defaults, then the children.
    void resetNode() override;
    ulvo::refptr<Property> cutoff() const { return m_cutoff; }

private:
    const ulvo::refptr<ChannelDualFilter> m_filter;
    ulvo::refptr<Property> m_cutoff;
    ulvo::refptr<Property> m_resonance;
    ulvo::refptr<Property> m_extremeType;
};
