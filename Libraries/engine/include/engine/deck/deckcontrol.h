#pragma once
// The control of one deck, the node "Deck<n>" under "/Engine" (n from 1).
// The deck's players, transport and position engine join it later; today it
// holds its place in the state tree and its index.

#include "state/statenode.h"

class StateMap;

class DeckControl : public RefcountedStateNode
{
public:
    DeckControl(ulvo::INode* parent, StateMap* map, unsigned index);
    ~DeckControl() override;

    unsigned index() const noexcept { return m_index; }
    // Main thread, when the program quits.
    virtual void prepareExit();
    bool isExitPrepared() const noexcept { return m_exitPrepared; }

private:
    const unsigned m_index;
    bool m_exitPrepared = false;
};
