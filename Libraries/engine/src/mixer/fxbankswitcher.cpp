#include "engine/mixer/fxbankswitcher.h"

#include "controltranslators.h"

#include "engine/sync/effectssynccontrol.h"
#include "playback/dsp/dsp.h"

#include "state/statemap.h"
#include "state/translators/twostatetranslator.h"

FxBankSwitcher::FxBankSwitcher(Property* sendSwitch, unsigned channelIndex, unsigned bankIndex, ulvo::Dsp* bankDsp)
    : m_sendSwitch(sendSwitch)
    , m_bankDsp(bankDsp)
    , m_channelIndex(channelIndex)
    , m_bankIndex(bankIndex)
{
    if (m_sendSwitch)
        m_sendSwitch->addObserver(this);
}

FxBankSwitcher::~FxBankSwitcher()
{
    if (m_sendSwitch)
        m_sendSwitch->removeObserver(this);
}

void FxBankSwitcher::setEffectsSyncControl(const ulvo::refptr<EffectsSyncControl>& control)
{
    m_effectsSync = control;
}

void FxBankSwitcher::stateChanged(Property* property)
{
    if (!property || property != m_sendSwitch.get() || mixercontrols::isIgnoredControllerChange(property))
        return;
    ulvo::refptr<Translator> holder;
    const auto* send = mixercontrols::translatorAs<TwoStateTranslator>(property, holder);
    if (!send)
        return;
    const bool on = send->state();
    if (m_bankDsp)
        m_bankDsp->setBypassed(!on);
    if (const ulvo::refptr<EffectsSyncControl> sync = m_effectsSync.lock())
        sync->setFxBankState(m_channelIndex, m_bankIndex, on);
}
