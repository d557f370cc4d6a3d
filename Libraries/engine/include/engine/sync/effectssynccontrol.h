#pragma once
// Effect sync: one slot per mixer channel and effect bank, in the order
// channel by channel, bank by bank (slot = channel * banks + bank). A slot is
// enabled while the channel sends to the bank; every change re-evaluates
// which effects follow the tempo.
//
// Reports made while the state tree announces every property once (the end
// of the engine's build-up) are ignored: they restate the starting states.

#include "ulvo/refcounted.h"

#include <atomic>
#include <memory>

class StateMap;

class EffectsSyncControl : public ulvo::refcounted
{
public:
    static constexpr unsigned kBanksPerChannel = 2;

    EffectsSyncControl(StateMap* map, unsigned channels);
    ~EffectsSyncControl() override;

    // Any thread; a slot past the list is ignored, the evaluation still runs.
    void setFxBankState(unsigned channelIndex, unsigned bankIndex, bool on);
    unsigned slotCount() const noexcept { return m_slotCount; }
    bool slotEnabled(unsigned slot) const noexcept;
    // How often the slots were evaluated.
    unsigned evaluations() const noexcept { return m_evaluations.load(std::memory_order_relaxed); }

private:
    void evaluate();

    const ulvo::refptr<StateMap> m_map;
    const unsigned m_slotCount;
    const std::unique_ptr<std::atomic<bool>[]> m_enabled;
    std::atomic<unsigned> m_evaluations { 0 };
};
