#include "preferences/MixerPreferencesControl.h"

#include "preferences/PreferenceTranslators.h"

#include "state/statemap.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"

#include <vector>

using PreferenceTranslators::setToDefault;

namespace
{

State level(float normalised, float minimum, float maximum, const char* format)
{
    return NormalizedFloatTranslator::createInitialState(normalised, normalised, minimum, maximum, 1.0f, format, 0);
}

State twoState(bool on, const char* offText, const char* onText)
{
    return TwoStateTranslator::createInitialState(on, on, offText, onText, false);
}

State crossovers(const char* const (&entries)[19])
{
    return StringListTranslator::createInitialStateCStr(7, 7, std::vector<const char*>(entries, entries + 19), 0, true);
}

} // namespace

const char* const MixerPreferencesControl::kHighCrossovers[19]
    = { "1000 Hz", "1100 Hz", "1300 Hz", "1400 Hz", "1600 Hz", "1800 Hz", "2000 Hz", "2200 Hz", "2500 Hz", "2800 Hz",
          "3200 Hz", "3600 Hz", "4000 Hz", "4500 Hz", "5000 Hz", "5600 Hz", "6300 Hz", "7100 Hz", "8000 Hz" };
const char* const MixerPreferencesControl::kLowCrossovers[19]
    = { "100 Hz", "110 Hz", "130 Hz", "140 Hz", "160 Hz", "180 Hz", "200 Hz", "220 Hz", "250 Hz", "280 Hz", "320 Hz",
          "360 Hz", "400 Hz", "450 Hz", "500 Hz", "560 Hz", "630 Hz", "710 Hz", "800 Hz" };

MixerPreferencesControl::MixerPreferencesControl(StateNode& preferences)
    : m_preferences(preferences)
{
    constexpr int kSaved = StateNode::Listed;
    m_faderCurve = preferences.registerProperty(
        "FaderCurve", level(80.0f / 127.0f, 0.0f, 127.0f, ""), StateNode::AssignableOutput);
    m_micTalkoverLevel
        = preferences.registerProperty("MicTalkoverLevel", level(1.0f, -40.0f, -20.0f, "%.0f dB"), kSaved);
    m_micTalkoverResume = preferences.registerProperty("MicTalkoverResume", twoState(true, "Normal", "Fast"), kSaved);
    m_eqType = preferences.registerProperty("EQType", twoState(true, "Isolate", "Norm"), kSaved);
    m_eqHighCrossover = preferences.registerProperty("EQHighXO", crossovers(kHighCrossovers), kSaved);
    m_eqLowCrossover = preferences.registerProperty("EQLowXO", crossovers(kLowCrossovers), kSaved);
    m_dualFilterResonance = preferences.registerProperty("DualFilterRes", level(0.6f, 0.0f, 15.0f, "%.0f"), kSaved);
    m_filterExtremeType = preferences.registerProperty("FilterExtremeType", twoState(false, "Kill", "Bleed"), kSaved);
    m_headphoneGain = preferences.registerProperty("HeadphoneGain", level(0.65f, -10.0f, 10.0f, "%.0f dB"), kSaved);
    m_cueSolo = preferences.registerProperty("CueSolo", twoState(false, "Off", "On"), kSaved);
    m_noiseSweepLevel
        = preferences.registerProperty("NoiseSweepLevel", level(0.571429f, -20.0f, 15.0f, "%.0f dB"), kSaved);
    m_masterLimiter = preferences.registerProperty("MasterLimiter", level(1.0f, 6.0f, 13.0f, "%.0f dB"), kSaved);
}

MixerPreferencesControl::~MixerPreferencesControl() = default;

void MixerPreferencesControl::resetAll()
{
    for (const ulvo::refptr<Property>& property :
        { m_micTalkoverLevel, m_micTalkoverResume, m_sendMicAux, m_eqType, m_eqHighCrossover, m_eqLowCrossover,
            m_dualFilterResonance, m_filterExtremeType, m_noiseSweepLevel, m_headphoneGain, m_cueSolo })
        setToDefault(property);
}

KT07MixerPreferencesControl::KT07MixerPreferencesControl(StateNode& preferences)
    : MixerPreferencesControl(preferences)
{
    // -3 dB of -15..0 dB for both microphones.
    const float mic = NormalizedFloatTranslator::normalize(-3.0f, -15.0f, 0.0f, 0);
    m_mic1Attenuation
        = preferences.registerProperty("Mic1Attenuation", level(mic, -15.0f, 0.0f, "%.0f dB"), StateNode::Listed);
    m_mic2Attenuation
        = preferences.registerProperty("Mic2Attenuation", level(mic, -15.0f, 0.0f, "%.0f dB"), StateNode::Listed);
    m_sendMicAux = preferences.registerProperty("SendMicAux", twoState(false, "Off", "On"), StateNode::Listed);
}

KT07MixerPreferencesControl::~KT07MixerPreferencesControl() = default;

void KT07MixerPreferencesControl::resetAll()
{
    MixerPreferencesControl::resetAll();
    setToDefault(m_mic1Attenuation);
    setToDefault(m_mic2Attenuation);
    // The zone output exists only where the configuration has one.
    const ulvo::refptr<StateMap> map = m_preferences.stateMap();
    const ulvo::refptr<Property> zoneSend = map ? map->findProperty(kZoneSendPath) : ulvo::refptr<Property>();
    ulvo::refptr<Translator> holder;
    if (PreferenceTranslators::as<TwoStateTranslator>(zoneSend, holder))
        setToDefault(zoneSend);
}

KT09MixerPreferencesControl::KT09MixerPreferencesControl(StateNode& preferences)
    : MixerPreferencesControl(preferences)
{
    m_micAttenuation = preferences.registerProperty("MicAttenuation",
        StringListTranslator::createInitialStateCStr(0, 0, { "0dB", "-10dB", "-20dB" }, 0, true), StateNode::Listed);
    m_sendMicAux = preferences.registerProperty("SendMicAux", twoState(false, "Off", "On"), StateNode::Listed);
}

KT09MixerPreferencesControl::~KT09MixerPreferencesControl() = default;

void KT09MixerPreferencesControl::resetAll()
{
    MixerPreferencesControl::resetAll();
    setToDefault(m_micAttenuation);
}
