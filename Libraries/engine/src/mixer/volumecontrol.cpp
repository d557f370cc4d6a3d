#include "engine/mixer/volumecontrol.h"

#include "controltranslators.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/normalizedfloattranslator.h"

#include <algorithm>
#include <cmath>

using mixercontrols::translatorAs;

namespace
{

// The dB per unit of travel above the knee: -14 dB over the upper three quarters.
constexpr float kDbPerTravel = -18.666666f;

} // namespace

VolumeControl::VolumeControl(RefcountedStateNode* parent, StateMap* map, ChannelVolume* volume, float initialValue)
    : RefcountedStateNode(parent, "Volume", map, false)
    , m_volume(volume)
{
    const float initial = std::isfinite(initialValue) ? std::clamp(initialValue, 0.0f, 1.0f) : 1.0f;
    m_position.store(initial, std::memory_order_relaxed);
    m_level = registerProperty("Level",
        NormalizedFloatTranslator::createInitialState(initial, initial, -kRangeDb, 0.0f, 0.0f, "%.1f dB", 0),
        Force | Listed | AssignableInput | AssignableOutput);
    m_levelTranslator = m_level ? m_level->translator() : ulvo::refptr<Translator>();
    // Observed once the fields a controller thread's write reads are set.
    if (m_level)
        m_level->addObserver(this);
    // The block keeps the gain its creator gave it until the fader moves.
}

VolumeControl::~VolumeControl() = default;

float VolumeControl::gainOf(float position)
{
    if (!std::isfinite(position) || position <= kClosedPosition)
        return 0.0f;
    const float p = std::min(position, 1.0f);
    if (p <= kKneePosition)
        return p / kKneePosition * std::pow(10.0f, kKneeDb / 20.0f);
    return std::pow(10.0f, (1.0f - p) * kDbPerTravel / 20.0f);
}

void VolumeControl::stateChanged(Property* property)
{
    if (!property || property != m_level.get())
        return;
    // One reading gives both the change type and the position.
    const mixercontrols::FloatReading fader = mixercontrols::readFloat(property, m_levelTranslator.get());
    if (!fader.isFloat || fader.isIgnoredControllerChange())
        return;
    apply(fader.value);
}

void VolumeControl::resetNode()
{
    ulvo::refptr<Translator> holder;
    if (auto* level = translatorAs<NormalizedFloatTranslator>(m_level.get(), holder))
        level->setValue(level->defaultValue());
    RefcountedStateNode::resetNode();
}

void VolumeControl::apply(float position)
{
    if (!m_volume)
        return;
    m_position.store(position, std::memory_order_relaxed);
    // A channel fader has its own law: it is given the position, so the
    // two laws never stack.
    m_volume->setTargetVolume(m_volume->takesFaderPosition() ? position : gainOf(position));
}
