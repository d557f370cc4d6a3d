#pragma once
// The master, the node "Master" under "/Engine": the master tempo
// ("MasterTempo", beats per minute, kept in the engine state) and the meter
// mode ("MeterMode": "Deck Volume" / "Master Volume"); and for the global
// sync "MasterTempoProxy", "IncrementMasterTempo", "DecrementMasterTempo",
// "MasterPhase" and "MasterTempoLock".

#include "state/statenode.h"

#include <vector>

class DeckControl;
class VantorTimer;

class MasterControl : public RefcountedStateNode
{
public:
    static constexpr double kDefaultTempo = 120.0;

    // The caller adds it to `parent`'s children.
    MasterControl(ulvo::INode* parent, StateMap* map, VantorTimer* timer, std::vector<ulvo::refptr<DeckControl>> decks);
    ~MasterControl() override;

    double masterTempo() const;
    // Main thread; a tempo that is not finite or outside 0 to 999 is ignored.
    void setMasterTempo(double bpm);
    // Idle thread.
    void idle();

private:
    const std::vector<ulvo::refptr<DeckControl>> m_decks;
    ulvo::refptr<Property> m_masterTempo;
    ulvo::refptr<Property> m_meterMode;
    ulvo::refptr<Property> m_masterTempoProxy;
};
