#include "engine/mixer/cuemetronomecontrol.h"

#include "controltranslators.h"

#include "state/statemap.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/twostatetranslator.h"

using mixercontrols::translatorAs;

namespace
{

State percent(float initial)
{
    return NormalizedFloatTranslator::createInitialState(
        initial, initial, 0.0f, 100.0f, 0.0f, "%.2f %%", NormalizedFloatTranslator::kLinear);
}

} // namespace

CueMetronomeControl::CueMetronomeControl(RefcountedStateNode* parent, StateMap* map, ChannelMetronome* metronome)
    : RefcountedStateNode(parent, "Metronome", map, false)
    , m_metronome(metronome)
{
    m_on = registerProperty("On", TwoStateTranslator::createInitialState(false, false, "No", "Yes", false), Observe);
    m_level = registerProperty("Level",
        NormalizedFloatTranslator::createInitialState(
            0.5f, 0.5f, 0.0f, 1.0f, 0.0f, "%.2f %%", NormalizedFloatTranslator::kDecibelToGain),
        Observe | Listed);
    m_decay = registerProperty("Decay", percent(0.5f), Observe);
    m_pitch = registerProperty("Pitch",
        NormalizedFloatTranslator::createInitialState(
            0.5f, 0.5f, 250.0f, 4000.0f, 0.0f, "%.2f", NormalizedFloatTranslator::kLogarithmic),
        Observe);
    m_accentPitch = registerProperty("AccentPitch", percent(0.5f), Observe);
    m_accent = registerProperty("Accent", percent(0.2f), Observe);
}

CueMetronomeControl::~CueMetronomeControl() = default;

bool CueMetronomeControl::setupSync(const ulvo::refptr<ulvo::SyncUpdater>& updater)
{
    if (!updater || !m_metronome)
        return false;
    return updater->moveSlaveToSyncGroup(0, ulvo::refptr<ulvo::Syncable>(m_metronome.get()));
}

void CueMetronomeControl::stateChanged(Property* property)
{
    if (!property || !m_metronome)
        return;
    ulvo::refptr<Translator> holder;
    if (property == m_on.get()) {
        if (const auto* on = translatorAs<TwoStateTranslator>(property, holder))
            m_metronome->setEnabled(on->state());
        return;
    }
    const auto* setting = translatorAs<NormalizedFloatTranslator>(property, holder);
    if (!setting)
        return;
    const float v = setting->value();
    if (property == m_level.get())
        m_metronome->setLevel(v);
    else if (property == m_decay.get())
        m_metronome->setDecay(v);
    else if (property == m_pitch.get())
        m_metronome->setPitch(v);
    else if (property == m_accentPitch.get())
        m_metronome->setAccentPitch(v);
    else if (property == m_accent.get())
        m_metronome->setAccent(v);
}
