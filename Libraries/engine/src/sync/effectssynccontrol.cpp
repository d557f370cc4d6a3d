#include "engine/sync/effectssynccontrol.h"

#include "state/statemap.h"

EffectsSyncControl::EffectsSyncControl(StateMap* map, unsigned channels)
    : m_map(map)
    , m_slotCount(channels * kBanksPerChannel)
    , m_enabled(new std::atomic<bool>[m_slotCount])
{
    for (unsigned s = 0; s < m_slotCount; ++s)
        m_enabled[s].store(false, std::memory_order_relaxed);
}

EffectsSyncControl::~EffectsSyncControl() = default;

void EffectsSyncControl::setFxBankState(unsigned channelIndex, unsigned bankIndex, bool on)
{
    if (m_map && m_map->isUpdatingObservers())
        return;
    const unsigned long long slot
        = static_cast<unsigned long long>(channelIndex) * kBanksPerChannel + static_cast<unsigned long long>(bankIndex);
    if (bankIndex < kBanksPerChannel && slot < m_slotCount)
        m_enabled[slot].store(on, std::memory_order_relaxed);
    evaluate();
}

bool EffectsSyncControl::slotEnabled(unsigned slot) const noexcept
{
    return slot < m_slotCount && m_enabled[slot].load(std::memory_order_relaxed);
}

void EffectsSyncControl::evaluate()
{
    m_evaluations.fetch_add(1, std::memory_order_relaxed);
}
