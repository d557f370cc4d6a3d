#pragma once
// The hardware mixer's own preferences in the embedded configurations with a
// mixer, directly under "/Client/Preferences/" beside the application's:
// the fader curve (80 of 0..127 after every start, assignable as a mapping
// output, not saved), the microphone talk-over level and resume, the EQ mode
// and its two crossovers, the dual filter's resonance and end stop, the
// headphone gain, cue solo, the noise sweep level and the master limiter,
// then the microphone preferences of the model: KT07MixerPreferencesControl
// ("Mic1Attenuation", "Mic2Attenuation", "SendMicAux") or
// KT09MixerPreferencesControl ("MicAttenuation", "SendMicAux"; also for
// KP23). The channel controls read them by path; nothing here reacts to
// their changes. Main thread.

#include "state/statenode.h"

class MixerPreferencesControl
{
public:
    static const char* const kHighCrossovers[19];
    static const char* const kLowCrossovers[19];

    virtual ~MixerPreferencesControl();
    MixerPreferencesControl(const MixerPreferencesControl&) = delete;
    MixerPreferencesControl& operator=(const MixerPreferencesControl&) = delete;

    // Everything back to its default but "FaderCurve" and "MasterLimiter".
    virtual void resetAll();

protected:
    // Registers the shared preferences on `preferences` (the node at
    // "/Client/Preferences"); the variant registers "SendMicAux".
    explicit MixerPreferencesControl(StateNode& preferences);

    StateNode& m_preferences;
    ulvo::refptr<Property> m_sendMicAux;

private:
    ulvo::refptr<Property> m_faderCurve;
    ulvo::refptr<Property> m_micTalkoverLevel;
    ulvo::refptr<Property> m_micTalkoverResume;
    ulvo::refptr<Property> m_eqType;
    ulvo::refptr<Property> m_eqHighCrossover;
    ulvo::refptr<Property> m_eqLowCrossover;
    ulvo::refptr<Property> m_dualFilterResonance;
    ulvo::refptr<Property> m_filterExtremeType;
    ulvo::refptr<Property> m_headphoneGain;
    ulvo::refptr<Property> m_cueSolo;
    ulvo::refptr<Property> m_noiseSweepLevel;
    ulvo::refptr<Property> m_masterLimiter;
};

class KT07MixerPreferencesControl : public MixerPreferencesControl
{
public:
    static constexpr const char* kZoneSendPath = "/Engine/Mixer/Zone/SendMainMixToZoneOut";

    explicit KT07MixerPreferencesControl(StateNode& preferences);
    ~KT07MixerPreferencesControl() override;

    // Also both microphones and the zone output's main-mix send ("On").
    void resetAll() override;

private:
    ulvo::refptr<Property> m_mic1Attenuation;
    ulvo::refptr<Property> m_mic2Attenuation;
};

class KT09MixerPreferencesControl : public MixerPreferencesControl
{
public:
    explicit KT09MixerPreferencesControl(StateNode& preferences);
    ~KT09MixerPreferencesControl() override;

    void resetAll() override;

private:
    ulvo::refptr<Property> m_micAttenuation;
};
