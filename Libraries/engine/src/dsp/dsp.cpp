#include "engine/dsp/dsp.h"

#include "soundengine/soundenginelogging.h"

namespace ulvo
{

Dsp::~Dsp() = default;

void Dsp::reset() { }

void Dsp::idle() { }

DspChain::~DspChain() = default;

void DspChain::setSlot(int slot, const refptr<Dsp>& dsp)
{
    if (slot < 0 || slot >= kMaxSlots) {
        qCWarning(log_vantor_engine) << "No DSP chain slot" << slot;
        return;
    }
    const auto index = static_cast<size_t>(slot);
    m_live[index].store(dsp.get(), std::memory_order_release);
    if (m_slots[index])
        m_retired.push_back(m_slots[index]);
    m_slots[index] = dsp;
}

Dsp* DspChain::slot(int slot) const
{
    if (slot < 0 || slot >= kMaxSlots)
        return nullptr;
    return m_slots[static_cast<size_t>(slot)].get();
}

void DspChain::audio(float** buffers, int channels, int frames) noexcept
{
    for (const std::atomic<Dsp*>& live : m_live) {
        if (Dsp* dsp = live.load(std::memory_order_acquire))
            dsp->audio(buffers, buffers, channels, frames);
    }
}

void DspChain::idle()
{
    for (const refptr<Dsp>& dsp : m_slots) {
        if (dsp)
            dsp->idle();
    }
}

} // namespace ulvo
