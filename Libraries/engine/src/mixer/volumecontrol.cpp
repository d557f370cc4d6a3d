#include "engine/mixer/volumecontrol.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/normalizedfloattranslator.h"

#include <algorithm>
#include <cmath>

VolumeControl::VolumeControl(RefcountedStateNode* parent, StateMap* map, ChannelVolume* volume, float initialValue)
    : RefcountedStateNode(parent, "Volume", map, false)
    , m_volume(volume)
{
    const float initial = std::isfinite(initialValue) ? std::clamp(initialValue, 0.0f, 1.0f) : 1.0f;
    m_level = registerProperty("Level",
        NormalizedFloatTranslator::createInitialState(initial, initial, -kRangeDb, 0.0f, 0.0f, "%.1f dB", 0),
        Observe | Listed);
    apply();
}

VolumeControl::~VolumeControl() = default;

float VolumeControl::gainOf(float position)
{
    if (!std::isfinite(position) || position <= 0.0f)
        return 0.0f;
    const float p = std::min(position, 1.0f);
    return std::pow(10.0f, -kRangeDb * (1.0f - p) / 20.0f);
}

void VolumeControl::stateChanged(Property* property)
{
    if (property && property == m_level.get())
        apply();
}

void VolumeControl::apply()
{
    if (!m_volume || !m_level)
        return;
    const ulvo::refptr<Translator> translator = m_level->translator();
    if (const auto* fader = qobject_cast<NormalizedFloatTranslator*>(translator.get()))
        m_volume->setTargetVolume(gainOf(fader->value()));
}
