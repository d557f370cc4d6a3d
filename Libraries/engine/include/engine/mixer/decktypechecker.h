#pragma once
// Which deck type a deck's mixer channel currently plays: the string list
// "/Engine/Mixer/Channel%1/DSPType" ("Track", "DivirOdodaz", "ZIR"). The
// property is held from construction (made empty when the channel has not
// registered it yet) and read afresh on every question.

#include "engine/mixer/mixerchannelcontrol.h"
#include "engine/paddecks/decktypequery.h"

#include "ulvo/refcounted.h"

#include <string>

class Property;
class StateMap;

class DeckTypeChecker : public ulvo::refcounted, public DeckTypeQuery
{
public:
    // Without a state tree every question answers false.
    DeckTypeChecker(StateMap* map, int deckIndex);
    ~DeckTypeChecker() override;

    // Whether the list's current index is `type`; false while the property
    // has no translator or holds no string list.
    bool currentDeckTypeIs(MixerChannelControl::DspType type) const;
    // The same by the type's number (the pad decks' question).
    bool currentDeckTypeIs(int type) const override;
    const std::string& path() const noexcept { return m_path; }

private:
    const std::string m_path;
    ulvo::refptr<Property> m_dspTypeProperty;
};
