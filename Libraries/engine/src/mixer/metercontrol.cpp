#include "engine/mixer/metercontrol.h"

#include "controltranslators.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/metertranslator.h"
#include "state/translators/twostatetranslator.h"

#include <algorithm>
#include <cmath>

using mixercontrols::translatorAs;

MeterControl::MeterControl(RefcountedStateNode* parent, StateMap* map, ChannelMeter* meter)
    : RefcountedStateNode(parent, "Meter", map, false)
    , m_meter(meter)
    , m_clipThreshold(std::pow(10.0f, -0.5f / 20.0f))
{
    m_clipped = registerProperty(
        "VolumeClipped", TwoStateTranslator::createInitialState(false, false, "Off", "On", false), Listed | Force);
    m_combined = registerProperty("VolumeMeterCombined", MeterTranslator::createInitialState(), Force);
    m_levels = registerProperty("VolumeMeter", MeterTranslator::createInitialState(), Force);
    // Starts unfrozen whatever the mode says; only later changes count.
    if (map) {
        m_meterMode = map->getProperty(kMeterModePath);
        m_meterMode->addObserver(this);
        m_frozen.store(false, std::memory_order_relaxed);
    }
}

MeterControl::~MeterControl()
{
    if (m_meterMode)
        m_meterMode->removeObserver(this);
}

float MeterControl::calculateMeterValue(float level)
{
    if (!(level > kMeterLowerBound))
        return 0.0f;
    return std::min(1.0f, (20.0f * std::log10(level) + 40.0f) / 40.0f);
}

void MeterControl::idle()
{
    if (m_frozen.load(std::memory_order_relaxed))
        return;
    if (m_meter) {
        const float left = m_meter->left();
        const float right = m_meter->right();
        // A steady level (silence above all) changes nothing shown: skip the
        // property reads and writes that make up nearly all of a tick.
        if (m_published && left == m_lastLeft && right == m_lastRight)
            return;
        publishLevels(left, right);
    }
    updateClipping();
    m_published = true;
}

void MeterControl::updateMeters()
{
    if (m_meter)
        publishLevels(m_meter->left(), m_meter->right());
}

void MeterControl::publishLevels(float rawLeft, float rawRight)
{
    m_lastLeft = rawLeft;
    m_lastRight = rawRight;
    const float left = calculateMeterValue(m_lastLeft);
    const float right = calculateMeterValue(m_lastRight);
    const float louder = std::max(left, right);
    ulvo::refptr<Translator> holder;
    if (MeterTranslator* levels = translatorAs<MeterTranslator>(m_levels.get(), holder))
        levels->setValue(louder, left, right, 0, 0);
    if (MeterTranslator* combined = translatorAs<MeterTranslator>(m_combined.get(), holder))
        combined->setValue(louder, left, right, 0, 0);
}

void MeterControl::updateClipping()
{
    ulvo::refptr<Translator> holder;
    const MeterTranslator* levels = translatorAs<MeterTranslator>(m_levels.get(), holder);
    if (!levels)
        return;
    // The shown (8-bit) value decides, so the indicator matches the meter.
    const bool clipped = levels->value() >= m_clipThreshold;
    if (clipped == m_isClipped)
        return;
    m_isClipped = clipped;
    if (auto* indicator = translatorAs<TwoStateTranslator>(m_clipped.get(), holder))
        indicator->toggle(clipped);
}

void MeterControl::stateChanged(Property* property)
{
    if (!property || property != m_meterMode.get() || mixercontrols::isIgnoredControllerChange(property))
        return;
    ulvo::refptr<Translator> holder;
    if (const auto* mode = translatorAs<TwoStateTranslator>(property, holder))
        m_frozen.store(mode->state(), std::memory_order_relaxed);
}
