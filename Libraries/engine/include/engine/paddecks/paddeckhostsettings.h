#pragma once
// The settings the program's pad-deck instances answer their patches with as
// their host: whether recording quantises ("auqu"), from the user's quantise
// preferences (QuantizeToGrid with its off entry, or QuantizeEnabled), the
// same rule a track deck quantises by. Follows the preferences; handed to
// every instance it is given.
//
// Threads. Made and destroyed on the idle thread; stateChanged may come on
// any thread that writes a preference and only calls the instances' atomic
// setters.

#include "engine/preferences/enginepreferences.h"

#include "state/property.h"
#include "ulvo/refcounted.h"

#include <vector>

class StateMap;
class ZqVantorInstance;

class PadDeckHostSettings : public ulvo::refcounted, public Property::Observer
{
public:
    PadDeckHostSettings(
        const EnginePreferences& preferences, StateMap* map, std::vector<ulvo::refptr<ZqVantorInstance>> instances);
    ~PadDeckHostSettings() override;

    // Whether the preferences ask recording to quantise.
    bool recordQuantize() const;
    void stateChanged(Property* property) override;

private:
    void apply();

    const ulvo::refptr<Property> m_quantizeToGrid;
    const ulvo::refptr<Property> m_quantizeEnabled;
    const bool m_listIncludesOff;
    const std::vector<ulvo::refptr<ZqVantorInstance>> m_instances;
};
