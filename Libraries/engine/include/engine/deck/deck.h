#pragma once
// The base of every deck type a deck hosts (track, clip and drum decks): one
// interface over all of them, and the filter that silences an inactive type.
// While filtering is on and the deck is inactive, the deck's listed properties
// are reset to their defaults once and every property it registered through
// its own registerProperty then refuses changes, until it is active again.

#include "engine/sync/deckbeatinfo.h"

#include "state/bindings/qmlpropertyfilter.h"
#include "state/statenode.h"

#include <atomic>
#include <string>

class Deck : public RefcountedStateNode
{
public:
    // The node `name` under `parent`; inactive, filtering off, filter open.
    Deck(ulvo::INode* parent, const std::string& name, StateMap* map);
    ~Deck() override;

    // StateNode registration plus the deck's filter on the property.
    ulvo::refptr<Property> registerProperty(const std::string& name, const State& initial, int options) override;
    using RefcountedStateNode::registerProperty;

    // Idle thread. Records the flag, applies the filter rule and answers
    // whether the filter now lets changes through. Deck types do their own
    // work first and end with this.
    virtual bool activeStateChanged(bool active);
    virtual bool somethingLoaded() const = 0;
    virtual bool isPlaying() const = 0;
    virtual double currentTempo() const = 0;
    virtual void setCurrentTempo(double bpm) = 0;
    // The pitch fader's tempo changed (the host forwards it to the active deck).
    virtual void tempoChanged(double bpm) = 0;
    virtual bool slipModePlaying() const { return false; }
    // The three first registration options as booleans, without idle delivery.
    virtual ulvo::refptr<Property> registerProperty(
        const std::string& name, const State& initial, bool observed, bool reset, bool listed);
    virtual DeckBeatInfo beatInfo() const { return {}; }

    // Idle thread: filtering on or off (the engine switches it on once all decks exist).
    void setPropertyFilterState(const bool& on);
    // Applies the filter rule with the recorded flags again.
    void updatePropertyFilterState();

    bool propertyFilterState() const noexcept { return m_filterState.load(std::memory_order_acquire); }
    bool isActive() const noexcept { return m_active.load(std::memory_order_acquire); }
    // Whether changes of the deck's filtered properties currently pass.
    bool filterIsOpen() const { return m_filter->isOpen(); }

private:
    // Filtering on and inactive: reset the listed properties, then close;
    // otherwise open. Answers whether the filter is open.
    bool applyFilterRule();

    const ulvo::refptr<SimpleFilter> m_filter;
    // Read by whichever thread changes a filtered property.
    std::atomic<bool> m_filterState { false };
    std::atomic<bool> m_active { false };
};
