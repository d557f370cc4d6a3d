#include "engine/mixer/mixerchannelcontrol.h"

#include "chainslots.h"

#include "engine/mixer/blocks/channelcrossfadesender.h"
#include "engine/mixer/blocks/channelequalizer.h"
#include "engine/mixer/crossfader.h"
#include "engine/mixer/blocks/channelfxbank.h"
#include "engine/mixer/crossfadesendercontrol.h"
#include "engine/mixer/equalizercontrol.h"
#include "engine/mixer/fxbankcontrol.h"
#include "engine/mixer/fxbankswitcher.h"
#include "engine/mixer/mixerchannels.h"

#include "state/statemap.h"

#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"

#include <stdexcept>
#include <string>

MixerChannelControl::MixerChannelControl(ulvo::INode* parent, StateMap* map, int index)
    : RefcountedStateNode(parent, "Channel" + std::to_string(index + 1), map, false)
    , m_index(index)
{
    registerProperty("DSPType",
        StringListTranslator::createInitialStateCStr(
            DspType::Track, DspType::Track, { "Track", "DivirOdodaz", "ZIR" }, 0, false),
        Force);
}

MixerChannelControl::~MixerChannelControl() = default;

void MixerChannelControl::setMixerChannel(MixerChannel* channel)
{
    m_channel = channel;
}

void MixerChannelControl::setupEqualizer()
{
    if (!m_channel || m_equalizer)
        return;
    const ulvo::refptr<ChannelEqualizer> block
        = mixercontrols::blockInSlot<ChannelEqualizer>(*m_channel, MixerChannel::kEqualizerSlot, []() {
              return ulvo::refptr<ChannelEqualizer>(
                  new ChannelEqualizer(new ChannelEqualizerISO, new ChannelEqualizerNorm));
          });
    m_equalizer = ulvo::refptr<EqualizerControl>(new EqualizerControl(this, stateMap().get(), block.get()));
    addChildNode(m_equalizer.get());
}

void MixerChannelControl::setupMainCrossfader(Crossfader* crossfader)
{
    if (!m_channel || m_crossfadeSender)
        return;
    const ulvo::refptr<ChannelCrossfadeSender> sender
        = mixercontrols::blockInSlot<ChannelCrossfadeSender>(*m_channel, MixerChannel::kCrossfadeSenderSlot);
    if (crossfader)
        sender->setReceiver(crossfader);
    m_crossfadeSender = ulvo::refptr<CrossfadeSenderControl>(
        new CrossfadeSenderControl(this, stateMap().get(), sender.get(), static_cast<unsigned>(m_index)));
    addChildNode(m_crossfadeSender.get());
}

void MixerChannelControl::setupCueCrossfader(Crossfader* crossfader)
{
    if (m_crossfadeSender)
        m_crossfadeSender->setCueCrossfader(crossfader);
}

void MixerChannelControl::setCrossfaderPfl(bool on)
{
    if (m_crossfadeSender)
        m_crossfadeSender->sendToCueCrossfader(on);
}

void MixerChannelControl::setupFxBank(FxBankControl* bank)
{
    if (!bank || bank->index() < 0)
        return;
    const auto b = static_cast<size_t>(bank->index());
    if (m_sends.size() <= b)
        m_sends.resize(b + 1);
    m_sends[b] = registerProperty("FxSend" + std::to_string(b + 1),
        TwoStateTranslator::createInitialState(false, false, "Off", "On", false), Observe | Force | Listed);
    ulvo::DspChain* effects = nullptr;
    if (m_channel) {
        effects = dynamic_cast<ulvo::DspChain*>(m_channel->dspInSlot(MixerChannel::kFxPostFaderSlot));
        if (!effects)
            effects = dynamic_cast<ulvo::DspChain*>(m_channel->dspInSlot(MixerChannel::kFxPreFaderSlot));
    }
    ulvo::refptr<ChannelFxBank> block;
    if (effects)
        block = mixercontrols::blockInSlot<ChannelFxBank>(*effects, static_cast<unsigned>(b));
    if (m_switchers.size() <= b)
        m_switchers.resize(b + 1);
    m_switchers[b] = ulvo::refptr<FxBankSwitcher>(
        new FxBankSwitcher(m_sends[b].get(), static_cast<unsigned>(m_index), static_cast<unsigned>(b), block.get()));
}

ulvo::refptr<Property> MixerChannelControl::fxSend(int bankIndex) const
{
    if (bankIndex < 0 || static_cast<size_t>(bankIndex) >= m_sends.size())
        return {};
    return m_sends[static_cast<size_t>(bankIndex)];
}

ulvo::refptr<FxBankSwitcher> MixerChannelControl::fxBankSwitcher(unsigned bank) const
{
    if (bank >= m_switchers.size() || !m_switchers[bank])
        throw std::runtime_error("Tried to access not existing FxBankSwitcher!");
    return m_switchers[bank];
}
