#pragma once
// Switches one effect bank on or off for one mixer channel: while the
// channel's send "FxSend<b>" is off the bank's block of the channel is
// bypassed; every change is reported to effect sync, once it is attached.
//
// Changes are handled on the thread that made them: the bypass is a flag the
// audio thread reads, and nothing here locks.

#include "state/property.h"

#include "ulvo/refcounted.h"

class EffectsSyncControl;
namespace ulvo
{
class Dsp;
}

class FxBankSwitcher : public ulvo::refcounted, public Property::Observer
{
public:
    // Observes the switch from here on; sends nothing to the block.
    FxBankSwitcher(Property* sendSwitch, unsigned channelIndex, unsigned bankIndex, ulvo::Dsp* bankDsp);
    ~FxBankSwitcher() override;

    void stateChanged(Property* property) override;
    // Kept weakly: a switcher that outlives effect sync stops reporting.
    void setEffectsSyncControl(const ulvo::refptr<EffectsSyncControl>& control);

    unsigned channelIndex() const noexcept { return m_channelIndex; }
    unsigned bankIndex() const noexcept { return m_bankIndex; }
    ulvo::Dsp* bankDsp() const { return m_bankDsp.get(); }

private:
    const ulvo::refptr<Property> m_sendSwitch;
    const ulvo::refptr<ulvo::Dsp> m_bankDsp;
    ulvo::weakptr<EffectsSyncControl> m_effectsSync;
    const unsigned m_channelIndex;
    const unsigned m_bankIndex;
};
