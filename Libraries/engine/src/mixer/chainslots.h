#pragma once
// Taking over a block that the mixer's layout already put into a chain slot,
// so that a channel control never doubles it.

#include "playback/dsp/dspchain.h"

namespace mixercontrols
{

// The block of type T in `slot`; when the slot holds none, the one `make`
// returns, put there first.
template <class T, class Make> ulvo::refptr<T> blockInSlot(ulvo::DspChain& chain, unsigned int slot, Make make)
{
    if (auto* placed = dynamic_cast<T*>(chain.dspInSlot(slot)))
        return ulvo::refptr<T>(placed);
    ulvo::refptr<T> block = make();
    chain.setDspToSlot(block.get(), slot);
    return block;
}

template <class T> ulvo::refptr<T> blockInSlot(ulvo::DspChain& chain, unsigned int slot)
{
    return blockInSlot<T>(chain, slot, []() { return ulvo::refptr<T>(new T); });
}

} // namespace mixercontrols
