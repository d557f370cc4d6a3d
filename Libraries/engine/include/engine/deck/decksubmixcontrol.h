#pragma once
// The four sub-mix channels of a deck at fixed paths, whatever the deck's
// type: "/Engine/Deck%1/SubMix/Volume%2", "DualFilter%2" and "Meter%2"
// (%2 from 1 to 4) redirect to the track deck's stem channels or to the clip
// deck's sampler buses. The drum type (and any other) keeps the targets.

#include "state/statenode.h"

#include <array>

class RedirectProperty;
class StateMap;

class DeckSubMixControl : public RefcountedStateNode
{
public:
    static constexpr int kChannels = 4;

    // The node "SubMix" under the deck control; the caller adds it to its
    // children. The redirects point nowhere until the first type change.
    DeckSubMixControl(RefcountedStateNode* deck, StateMap* map, unsigned int deckIndex);
    ~DeckSubMixControl() override;

    // Main thread (the deck control's type switch): retargets the redirects
    // for type 0 (track) or 1 (clip); other types only store the index.
    void onDeckTypeIndexChanged(int deckType);
    int deckTypeIndex() const noexcept { return m_deckType; }
    void stateChanged(Property*) override { }

    // The redirects of channel k (0-based).
    RedirectProperty* volume(int k) const noexcept { return m_volumes[k].get(); }
    RedirectProperty* filter(int k) const noexcept { return m_filters[k].get(); }
    RedirectProperty* meter(int k) const noexcept { return m_meters[k].get(); }

private:
    int m_deckType = 0;
    std::array<ulvo::refptr<RedirectProperty>, kChannels> m_volumes;
    std::array<ulvo::refptr<RedirectProperty>, kChannels> m_filters;
    std::array<ulvo::refptr<RedirectProperty>, kChannels> m_meters;
    const unsigned int m_deckIndex;
};
