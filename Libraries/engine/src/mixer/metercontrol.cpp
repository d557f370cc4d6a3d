#include "engine/mixer/metercontrol.h"

#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/metertranslator.h"
#include "state/translators/twostatetranslator.h"

#include <algorithm>
#include <cmath>

namespace
{

MeterTranslator* meterOf(const ulvo::refptr<Property>& property, ulvo::refptr<Translator>& holder)
{
    holder = property ? property->translator() : ulvo::refptr<Translator>();
    return qobject_cast<MeterTranslator*>(holder.get());
}

} // namespace

MeterControl::MeterControl(RefcountedStateNode* parent, StateMap* map, ChannelMeter* meter)
    : RefcountedStateNode(parent, "Meter", map, false)
    , m_meter(meter)
    , m_clipThreshold(std::pow(10.0f, -0.5f / 20.0f))
{
    m_clipped = registerProperty(
        "VolumeClipped", TwoStateTranslator::createInitialState(false, false, "Off", "On", false), Listed | Force);
    m_combined = registerProperty("VolumeMeterCombined", MeterTranslator::createInitialState(), Force);
    m_levels = registerProperty("VolumeMeter", MeterTranslator::createInitialState(), Force);
}

MeterControl::~MeterControl() = default;

float MeterControl::calculateMeterValue(float level)
{
    if (!(level > kMeterLowerBound))
        return 0.0f;
    return std::min(1.0f, (20.0f * std::log10(level) + 40.0f) / 40.0f);
}

void MeterControl::idle()
{
    updateMeters();
    updateClipping();
}

void MeterControl::updateMeters()
{
    if (!m_meter)
        return;
    m_lastLeft = m_meter->left();
    m_lastRight = m_meter->right();
    const float left = calculateMeterValue(m_lastLeft);
    const float right = calculateMeterValue(m_lastRight);
    const float louder = std::max(left, right);
    ulvo::refptr<Translator> holder;
    if (MeterTranslator* levels = meterOf(m_levels, holder))
        levels->setValue(louder, left, right, 0, 0);
    if (MeterTranslator* combined = meterOf(m_combined, holder))
        combined->setValue(louder, louder, louder, 0, 0);
}

void MeterControl::updateClipping()
{
    const bool clipped = std::max(m_lastLeft, m_lastRight) >= m_clipThreshold;
    if (clipped == m_isClipped || !m_clipped)
        return;
    m_isClipped = clipped;
    const ulvo::refptr<Translator> translator = m_clipped->translator();
    if (auto* indicator = qobject_cast<TwoStateTranslator*>(translator.get()))
        indicator->setValue(clipped ? 1.0f : 0.0f);
}
