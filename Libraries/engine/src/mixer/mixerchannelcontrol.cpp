#include "engine/mixer/mixerchannelcontrol.h"

#include "engine/mixer/fxbankcontrol.h"

#include "state/statemap.h"

#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"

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

void MixerChannelControl::setupFxBank(FxBankControl* bank)
{
    if (!bank || bank->index() < 0)
        return;
    const auto b = static_cast<size_t>(bank->index());
    if (m_sends.size() <= b)
        m_sends.resize(b + 1);
    m_sends[b] = registerProperty("FxSend" + std::to_string(b + 1),
        TwoStateTranslator::createInitialState(false, false, "Off", "On", false), Observe | Force | Listed);
}

ulvo::refptr<Property> MixerChannelControl::fxSend(int bankIndex) const
{
    if (bankIndex < 0 || static_cast<size_t>(bankIndex) >= m_sends.size())
        return {};
    return m_sends[static_cast<size_t>(bankIndex)];
}
