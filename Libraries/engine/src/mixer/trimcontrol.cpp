#include "engine/mixer/trimcontrol.h"

#include "controltranslators.h"

#include "engine/preferences/enginepreferences.h"

#include "trackdata/loudness/trackdatachunk.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/integertranslator.h"
#include "state/translators/twostatetranslator.h"

#include <cmath>

using mixercontrols::translatorAs;

namespace
{

const djfx::TrimTableVW38& table()
{
    static const djfx::TrimTableVW38 trim;
    return trim;
}

} // namespace

TrimControl::TrimControl(
    RefcountedStateNode* parent, StateMap* map, const EnginePreferences& preferences, ChannelVolume* volume)
    : RefcountedStateNode(parent, "Trim", map, false)
    , m_volume(volume)
{
    m_knob = registerProperty("Knob", IntegerTranslator::createInitialState(kDefaultKnob, 0, kTopKnob), Observe);
    if (map)
        m_autoGain = preferences.property(EnginePreference::AutoGain);
}

TrimControl::~TrimControl() = default;

float TrimControl::gainOfKnob(int knob)
{
    return table().gain(knob < 0 ? 0 : knob > kTopKnob ? kTopKnob : knob);
}

int TrimControl::knobForGain(float gain)
{
    if (!(gain >= gainOfKnob(0)))
        return 0;
    if (gain >= gainOfKnob(kTopKnob))
        return kTopKnob;
    // The table rises strictly: the last knob at or below the gain.
    int low = 0;
    int high = kTopKnob;
    while (high - low > 1) {
        const int mid = (low + high) / 2;
        if (gainOfKnob(mid) <= gain)
            low = mid;
        else
            high = mid;
    }
    return low;
}

void TrimControl::setMaxRMS(float maxRms)
{
    if (!(maxRms > 0.0f) || !std::isfinite(maxRms))
        return;
    ulvo::refptr<Translator> holder;
    const auto* autoGain = translatorAs<TwoStateTranslator>(m_autoGain.get(), holder);
    if (!autoGain || !autoGain->state())
        return;
    const int knob = knobForGain(TrackDataChunk::kMaxRmsDefaultValue / maxRms);
    ulvo::refptr<Translator> knobHolder;
    if (auto* integer = translatorAs<IntegerTranslator>(m_knob.get(), knobHolder))
        integer->setUnnormalized(knob);
}

void TrimControl::stateChanged(Property* property)
{
    // Every change type applies here, a mapping's above 4 as well.
    if (!property || property != m_knob.get() || !m_volume)
        return;
    ulvo::refptr<Translator> holder;
    if (const auto* integer = translatorAs<IntegerTranslator>(property, holder))
        m_volume->setTargetVolume(gainOfKnob(integer->getUnnormalized()));
}
