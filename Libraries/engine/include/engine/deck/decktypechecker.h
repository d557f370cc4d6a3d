#pragma once
// Which deck type a deck's mixer channel currently plays: the string list
// "/Engine/Mixer/Channel%1/DSPType" ("Track", "DivirOdodaz", "ZIR"). The
// property is looked up once, so a check on any thread takes no lock.

#include "engine/mixer/mixerchannelcontrol.h"

#include "ulvo/refcounted.h"

#include <string>

class Property;
class StateMap;

class DeckTypeChecker : public ulvo::refcounted
{
public:
    DeckTypeChecker(StateMap* map, int deckIndex);
    ~DeckTypeChecker() override;

    // Whether the list's current index is `type`; false while the property
    // is missing or holds no string list.
    bool currentDeckTypeIs(MixerChannelControl::DspType type) const;
    const std::string& path() const noexcept { return m_path; }

private:
    const std::string m_path;
    const ulvo::refptr<Property> m_property;
};
