#include "engine/deck/mastercontrol.h"

#include "engine/deck/deckcontrol.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"

#include <cmath>
#include <utility>

namespace
{

constexpr float kMaxTempo = 999.0f;
constexpr float kProxyRange = 1000.0f;
constexpr int In = StateNode::AssignableInput;
constexpr int Out = StateNode::AssignableOutput;

} // namespace

MasterControl::MasterControl(
    ulvo::INode* parent, StateMap* map, VantorTimer*, std::vector<ulvo::refptr<DeckControl>> decks)
    : RefcountedStateNode(parent, "Master", map, false)
    , m_decks(std::move(decks))
{
    const float initial = static_cast<float>(kDefaultTempo);
    m_masterTempo = registerProperty("MasterTempo",
        NormalizedFloatTranslator::createInitialState(
            initial / kMaxTempo, initial / kMaxTempo, 0.0f, kMaxTempo, 0.0f, "%.2f", 0),
        Listed);
    // The global sync's mirror of the tempo, its step buttons, the clock's
    // beat in the bar and the tempo lock.
    m_masterTempoProxy = registerProperty("MasterTempoProxy",
        NormalizedFloatTranslator::createInitialState(
            initial / kProxyRange, initial / kProxyRange, 0.0f, kProxyRange, 0.0f, "%.2f", 0),
        Force);
    registerProperty("IncrementMasterTempo",
        ActionHoldTranslator::createInitialState(false, false, "Idle", "Held", false), Force | In);
    registerProperty("DecrementMasterTempo",
        ActionHoldTranslator::createInitialState(false, false, "Idle", "Held", false), Force | In);
    registerProperty("MasterPhase",
        StringListTranslator::createInitialStateCStr(0, 0, { "Off", "1", "2", "3", "4" }, 0, false), Force | Out);
    registerProperty(
        "MasterTempoLock", TwoStateTranslator::createInitialState(false, false, "Off", "On", false), Listed | In | Out);
    // On: the channel meters keep their last values.
    m_meterMode = registerProperty("MeterMode",
        TwoStateTranslator::createInitialState(false, false, "Deck Volume", "Master Volume", false), Listed);
}

MasterControl::~MasterControl() = default;

double MasterControl::masterTempo() const
{
    const ulvo::refptr<Translator> translator
        = m_masterTempo ? m_masterTempo->translator() : ulvo::refptr<Translator>();
    const auto* tempo = qobject_cast<NormalizedFloatTranslator*>(translator.get());
    return tempo ? static_cast<double>(tempo->unnormalized()) : kDefaultTempo;
}

void MasterControl::setMasterTempo(double bpm)
{
    if (!std::isfinite(bpm) || bpm < 0.0 || bpm > kMaxTempo)
        return;
    const ulvo::refptr<Translator> translator
        = m_masterTempo ? m_masterTempo->translator() : ulvo::refptr<Translator>();
    if (auto* tempo = qobject_cast<NormalizedFloatTranslator*>(translator.get()))
        tempo->setUnnormalized(static_cast<float>(bpm));
}

void MasterControl::idle() { }
