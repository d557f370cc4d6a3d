#include "engine/mixer/limitercontrol.h"

#include "controltranslators.h"

#include "state/statemap.h"
#include "state/translators/metertranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/twostatetranslator.h"

#include <algorithm>

using mixercontrols::translatorAs;

namespace
{

State setting(float initial, float minimum, float maximum, const char* format)
{
    return NormalizedFloatTranslator::createInitialState(initial, initial, minimum, maximum, 0.0f, format, 0);
}

} // namespace

LimiterControl::LimiterControl(RefcountedStateNode* parent, StateMap* map, ChannelLimiter* limiter)
    : RefcountedStateNode(parent, "Limiter", map, false)
    , m_limiter(limiter)
{
    m_threshold = registerProperty("Threshold", setting(0.9975f, -40.0f, 0.0f, "%.1f dB"), Observe | Listed);
    m_softKnee = registerProperty("SoftKnee", setting(0.075f, 0.1f, 20.1f, "%.1f dB"), Observe | Listed);
    m_makeUpGain = registerProperty("MakeUpGain", setting(0.0f, 0.0f, 40.0f, "%.1f dB"), Observe | Listed);
    m_release = registerProperty("Release", setting(0.15f, 0.001f, 199.999f, "%.0f ms"), Observe | Listed);
    m_activation = registerProperty(
        "Activation", TwoStateTranslator::createInitialState(true, true, "Off", "On", false), Observe | Listed);
    m_gainReduction = registerProperty("GainReduction", MeterTranslator::createInitialState(), 0);
    // The initial or restored settings reach the block at once.
    forceStateChanged(false);
}

LimiterControl::~LimiterControl() = default;

float LimiterControl::nextDisplayed(float displayed, float reduction)
{
    return reduction >= displayed ? reduction : std::max(0.0f, displayed - kGainReductionFall);
}

float LimiterControl::gainReductionShown(float held)
{
    return 2.0f * held - held * held;
}

void LimiterControl::idle()
{
    if (!m_limiter)
        return;
    const float reduction = std::clamp(m_limiter->getCurrentGainReduction(), 0.0f, 1.0f);
    m_displayed = nextDisplayed(m_displayed, reduction);
    const float shown = gainReductionShown(m_displayed);
    // An unchanged reading (no limiting above all) leaves the display as it is.
    if (m_shownPublished && shown == m_lastShown)
        return;
    m_lastShown = shown;
    m_shownPublished = true;
    ulvo::refptr<Translator> holder;
    if (auto* meter = translatorAs<MeterTranslator>(m_gainReduction.get(), holder))
        meter->setValue(shown, shown, shown, 0, 0);
}

void LimiterControl::stateChanged(Property* property)
{
    if (!property || !m_limiter || mixercontrols::isIgnoredControllerChange(property))
        return;
    ulvo::refptr<Translator> holder;
    if (property == m_activation.get()) {
        if (const auto* on = translatorAs<TwoStateTranslator>(property, holder))
            m_limiter->setLimitingOnOff(on->state());
        return;
    }
    const auto* setting = translatorAs<NormalizedFloatTranslator>(property, holder);
    if (!setting)
        return;
    if (property != m_threshold.get() && property != m_softKnee.get() && property != m_makeUpGain.get()
        && property != m_release.get())
        return;
    // All four as they stand, in one record: the block never mixes two sets.
    const auto valueOf = [](const ulvo::refptr<Property>& p, float fallback) {
        ulvo::refptr<Translator> held;
        const auto* t = translatorAs<NormalizedFloatTranslator>(p.get(), held);
        return t ? t->value() : fallback;
    };
    m_limiter->setSettings({ valueOf(m_threshold, m_limiter->getThresh()),
        valueOf(m_softKnee, m_limiter->getSoftKnee()), valueOf(m_makeUpGain, 0.0f), valueOf(m_release, 0.15f) });
}
