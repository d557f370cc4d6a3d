#include "engine/deck/decksubmixcontrol.h"

#include "state/redirectproperty.h"
#include "state/statemap.h"

#include <string>

DeckSubMixControl::DeckSubMixControl(RefcountedStateNode* deck, StateMap* map, unsigned int deckIndex)
    : RefcountedStateNode(deck, "SubMix", map, false)
    , m_deckIndex(deckIndex)
{
    if (!map)
        return;
    for (int k = 0; k < kChannels; ++k) {
        const std::string n = std::to_string(k + 1);
        m_volumes[k] = map->getRedirectProperty(absolutePropertyPath("Volume" + n));
        m_filters[k] = map->getRedirectProperty(absolutePropertyPath("DualFilter" + n));
        m_meters[k] = map->getRedirectProperty(absolutePropertyPath("Meter" + n));
    }
}

DeckSubMixControl::~DeckSubMixControl() = default;

void DeckSubMixControl::onDeckTypeIndexChanged(int deckType)
{
    m_deckType = deckType;
    if (deckType != 0 && deckType != 1)
        return;
    const std::string deck = "/Engine/Deck" + std::to_string(m_deckIndex + 1);
    for (int k = 0; k < kChannels; ++k) {
        if (!m_volumes[k])
            return;
        const std::string n = std::to_string(k + 1);
        if (deckType == 0) {
            const std::string channel = deck + "/Track/SubMix/Channel" + n;
            m_volumes[k]->setupRedirectedProperty(channel + "/Volume/Level");
            m_filters[k]->setupRedirectedProperty(channel + "/DualFilter/Cutoff");
            m_meters[k]->setupRedirectedProperty(channel + "/Meter/VolumeMeter");
        } else {
            const std::string bus = deck + "/Sampler/Bus" + n;
            m_volumes[k]->setupRedirectedProperty(bus + "Level");
            m_filters[k]->setupRedirectedProperty(bus + "Cutoff");
            m_meters[k]->setupRedirectedProperty(bus + "Meter");
        }
    }
}
