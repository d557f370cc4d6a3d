// The voice synth base's 192 parameter entries and the choice lists and
// types they name; built once, shared read-only by every voice synth (each
// part copies the entries into its own table before it shows a type).
#include "soundengine/dsp/voice/envelope.h"
#include "soundengine/dsp/voice/modmatrix.h"
#include "soundengine/dsp/voice/modulator.h"
#include "soundengine/framework/zqparametertypes.h"
#include "soundengine/parts/synths/zqsynth.h"

#include <array>
#include <string>

namespace
{

using T = ZqParameterTypes;

const qkParameterTypeString& onOffList()
{
    static const qkParameterTypeString type("Off|On", -1);
    return type;
}
const qkParameterTypeString& monoModeList()
{
    static const qkParameterTypeString type("Last|First|Lowest|Highest", -1);
    return type;
}
const qkParameterTypeString& keyPolyList()
{
    static const qkParameterTypeString type("Any|1|2|3|4", -1);
    return type;
}
const qkParameterTypeString& priorityList()
{
    static const qkParameterTypeString type("Low|Normal|High", -1);
    return type;
}
const qkParameterTypeString& glideModeList()
{
    static const qkParameterTypeString type("Off|Legato|On", -1);
    return type;
}
const qkParameterTypeString& filterModeList()
{
    static const qkParameterTypeString type("OFF|LP24|LP18|LP12|LP6|BP24|BP12|HP24|HP12|EQ", -1);
    return type;
}
const qkParameterTypeString& velocityCurveList()
{
    static const qkParameterTypeString type("Inverse|Linear|Normal|Squared|Cubed|dB", -1);
    return type;
}
const qkParameterTypeOff123& maxPolyType()
{
    static const qkParameterTypeOff123 type(256, "Any");
    return type;
}
const qkParameterTypeOff123& unisonVoicesType()
{
    static const qkParameterTypeOff123 type(8, "Off");
    return type;
}
const qkParameterTypeSquared& unisonDetuneType()
{
    static const qkParameterTypeSquared type(0.0f, 100.0f, "%.1f", "cents");
    return type;
}
const qkParameterTypeBiSquared& centsType()
{
    static const qkParameterTypeBiSquared type(100.0f, "cents", "%+.1f");
    return type;
}
const qkParameterTypeFloat& keytrackType()
{
    static const qkParameterTypeFloat type(-100.0f, 300.0f, "%.2f", "%");
    return type;
}
const qkParameterTypeExp& cutoffType()
{
    static const qkParameterTypeExp type(20.0f, 40000.0f, "%.0f", "Hz");
    return type;
}
const qkParameterTypeExp& overlapType()
{
    static const qkParameterTypeExp type(0.001f, 1.0f, "%.3f", "s");
    return type;
}
const qkParameterTypedB& envLevelType()
{
    static const qkParameterTypedB type(0.0f, "%+.1f", "-Inf", -100.0f, "dB");
    return type;
}
const qkParameterTypeSquared& velSensType()
{
    static const qkParameterTypeSquared type(0.0f, 96.0f, "%.1f", "dB");
    return type;
}

// The 22 rows of an envelope: amplitude and filter names, defaults, type.
struct EnvelopeRow {
    const char* filterName;
    const char* filterDisplay;
    const char* ampName;
    const char* ampDisplay;
    float filterDefault;
    float ampDefault;
    int type; // 0 level, 1 time, 2 bipolar, 3 velocity sensitivity, 4 velocity curve, 5 on/off
};

const EnvelopeRow kEnvelopeRows[22] = {
    { "FiltInitLevel", "Filt Env Init Level", "AmpInitLevel", "Init Level", 0.0f, 0.0f, 0 },
    { "FiltAttack", "Filt Env Attack", "AmpAttack", "Attack", 0.0f, 0.0f, 1 },
    { "FiltAttackVel", "Filt Env Attack Vel", "AmpAttackVel", "Attack Vel", 0.5f, 0.5f, 2 },
    { "FiltAttackCurve", "Filt Env Attack Curve", "AmpAttackCurve", "Attack Curve", 0.25f, 0.25f, 2 },
    { "FiltAttackLevel", "Filt Env Attack Level", "AmpAttackLevel", "Attack Level", 1.0f, 1.0f, 0 },
    { "FiltHold", "Filt Env Hold", "AmpHold", "Hold", 0.0f, 0.0f, 1 },
    { "FiltHoldVel", "Filt Env Hold Vel", "AmpHoldVel", "Hold Vel", 0.5f, 0.5f, 2 },
    { "FiltHoldCurve", "Filt Env Hold Curve", "AmpHoldCurve", "Hold Curve", 0.0f, 0.0f, 2 },
    { "FiltHoldLevel", "Filt Env Hold Level", "AmpHoldLevel", "Hold Level", 1.0f, 1.0f, 0 },
    { "FiltDecay", "Filt Env Decay", "AmpDecay", "Decay", 0.5f, 0.5f, 1 },
    { "FiltDecayVel", "Filt Env Decay Vel", "AmpDecayVel", "Decay Vel", 0.5f, 0.5f, 2 },
    { "FiltDecayCurve", "Filt Env Decay Curve", "AmpDecayCurve", "Decay Curve", 0.0f, 0.0f, 2 },
    { "FiltSustain", "Filt Env Sustain Level", "AmpSustain", "Sustain Level", 0.0f, 1.0f, 0 },
    { "FiltSustainVel", "Filt Env Sustain Vel", "AmpSustainVel", "Sustain Vel", 0.5f, 0.5f, 2 },
    { "FiltRelease", "Filt Env Release", "AmpRelease", "Release", 0.25f, 0.158f, 1 },
    { "FiltReleaseVel", "Filt Env Release Vel", "AmpReleaseVel", "Release Vel", 0.5f, 0.5f, 2 },
    { "FiltReleaseCurve", "Filt Env Release Curve", "AmpReleaseCurve", "Release Curve", 0.0f, 0.0f, 2 },
    { "FiltReleaseKey", "Filt Env Release Key", "AmpReleaseKey", "Release Key", 0.5f, 0.5f, 2 },
    { "FiltEnvKeytrack", "Filt Env Keytrack", "AmpEnvKeytrack", "Amp Env Keytrack", 0.5f, 0.5f, 2 },
    { "FiltVelSens", "Filt Env Vel Sens", "AmpVelSens", "Vel Sens", 1.0f, 0.5f, 3 },
    { "FiltVelCurve", "Filt Env Vel Curve", "AmpVelCurve", "Vel Curve", 0.4f, 0.4f, 4 },
    { "FiltSync", "Filt Env Sync", "AmpSync", "Amp Env Tempo Sync", 0.0f, 0.0f, 5 },
};

const qkParameterType* envelopeType(int type)
{
    switch (type) {
    case 0:
        return &envLevelType();
    case 1:
        return &EnvelopeParams::P_Time();
    case 3:
        return &velSensType();
    case 4:
        return &velocityCurveList();
    case 5:
        return &T::P_OffOn();
    default:
        return &T::P_Bipolar();
    }
}

// The names the table points at that are made at run time (LFO and route rows).
struct GeneratedNames {
    std::array<std::string, 20> lfoNames;
    std::array<std::string, 20> lfoDisplays;
    std::array<std::string, 80> routeNames;
    std::array<std::string, 80> routeDisplays;
};

std::array<qkParameterInfo, ZqSynth::kBaseParameters> buildTable()
{
    static GeneratedNames names;
    std::array<qkParameterInfo, ZqSynth::kBaseParameters> t {};
    auto row = [&](int r, const char* name, float def, const char* display, const qkParameterType* type,
                   const char* help = nullptr, std::int32_t kind = 0) {
        t[static_cast<std::size_t>(r)] = qkParameterInfo(r, name, kind, def, display, type, help, 0);
    };
    row(0, "MidiMute", 0.0f, "MIDI Mute", &T::P_OffOn(), "Part receives MIDI events");
    row(1, "KeyLow", 0.0f, "Key Range Low", &T::P_KeyRange());
    row(2, "KeyLowFade", 0.0f, "Key Fade Low", &T::P_FadeRange());
    row(3, "KeyHigh", 1.0f, "Key Range High", &T::P_KeyRange());
    row(4, "KeyHighFade", 0.0f, "Key Fade High", &T::P_FadeRange());
    row(5, "VelLow", 0.0f, "Vel Range Low", &T::P_VelRange());
    row(6, "VelLowFade", 0.0f, "Vel Fade Low", &T::P_FadeRange());
    row(7, "VelHigh", 1.0f, "Vel Range High", &T::P_VelRange());
    row(8, "VelHighFade", 0.0f, "Vel Fade High", &T::P_FadeRange());
    row(9, "Mono", 0.0f, "Mono", &onOffList());
    row(10, "MonoMode", 0.0f, "Mono Mode", &monoModeList());
    row(11, "Legato", 0.0f, "Legato", &onOffList(), "Don't retrigger voice when playing mono legato");
    row(12, "KeyPoly", 0.0f, "Key Poly", &keyPolyList(), "Limit simultaneous voices per key");
    row(13, "MaxPoly", 0.0f, "Max Poly", &maxPolyType(), "Limit total voices used by part");
    row(14, "Priority", 0.5f, "Priority", &priorityList(), "Low priority voices are stolen first");
    row(15, "UnisonVoices", 0.0f, "Unison Voices", &unisonVoicesType());
    row(16, "UnisonDetune", 0.5f, "Unison Detune", &unisonDetuneType());
    row(17, "UnisonPan", 0.5f, "Unison Pan", &T::P_Percent());
    row(18, "DelaySync", 0.0f, "Delay Sync", &T::P_OffOn(), "Sync note-on delay time to tempo");
    row(19, "Delay", 0.0f, "Delay", &EnvelopeParams::P_Time(), "Delay before voice starts playing");
    row(20, "Octave", 0.5f, "Octave", &T::P_Octave());
    row(21, "Semitones", 0.5f, "Semitones", &T::P_Transpose());
    row(22, "Cents", 0.5f, "Fine Tune", &centsType());
    row(23, "PitchKeytrack", 0.5f, "Keytrack", &keytrackType());
    row(24, "PitchBend", 1.0f, "Pitch Bend", &T::P_OffOn(), "Receive pitch bend (range specified in patch)");
    row(25, "GlideMode", 0.0f, "Glide Mode", &glideModeList());
    row(26, "GlideTime", 0.25f, "Glide Time", &EnvelopeParams::P_Time());
    row(27, "FilterMode", 0.0f, "Filter Mode", &filterModeList());
    row(28, "Cutoff", 1.0f, "Cutoff", &cutoffType());
    row(29, "Resonance", 0.0f, "Resonance", &T::P_Percent());
    row(30, "FilterKeytrack", 0.5f, "Filter Keytrack", &T::P_Percent200());
    row(31, "FilterRootKey", 0.475f, "Filter Keytrack Root", &T::P_KeyRange(), "Pivot point for filter keytracking");
    row(32, "FilterVelSens", 0.5f, "Filter Vel Sens", &T::P_Bipolar());
    row(33, "FilterEnvDepth", 0.0f, "Filt Env Depth", &T::P_Percent());
    row(34, "FilterEnvInvert", 0.0f, "Filt Env Invert", &T::P_OffOn());
    row(35, "FiltEnvOn", 1.0f, "Filt Env", &T::P_OffOn());
    for (int n = 0; n < 22; ++n) {
        const EnvelopeRow& e = kEnvelopeRows[n];
        const char* filterHelp = n == 21 ? "Sync filter envelope times to tempo" : nullptr;
        const char* ampHelp = n == 21 ? "Sync amp envelope times to tempo" : nullptr;
        row(36 + n, e.filterName, e.filterDefault, e.filterDisplay, envelopeType(e.type), filterHelp);
        row(60 + n, e.ampName, e.ampDefault, e.ampDisplay, envelopeType(e.type), ampHelp);
    }
    row(58, "Level", 0.5f, "Level", &T::P_Level());
    row(59, "Pan", 0.5f, "Pan", &T::P_Pan());
    row(82, "Redamper", 0.0f, "Re-damper", &T::P_OffOn(), "Sustain pedal makes release use decay time");
    row(83, "Overlap", 0.0f, "Voice Mute Fadeout", &overlapType(), "Fade-out time when a voice is stolen or muted");
    row(84, "OneShot", 0.0f, "One-Shot", &T::P_OffOn(), "Bypass Amp Env Sustain and Release phases");
    row(85, "OneShotAbove", 0.0f, "One-Shot Above", &T::P_KeyRange(), "One-shot mode works above specified key");

    static const char* const kLfoSuffix[10]
        = { "On", "Mode", "Sync", "Rate", "Trig", "Delay", "Fade", "RandomRate", "RandomDepth", "RandomStart" };
    static const char* const kLfoDisplay[10]
        = { "On", "Mode", "Sync", "Rate", "Key Trig", "Delay", "Fade", "Random Rate", "Random Depth", "Random Start" };
    static const float kLfoDefault[10] = { 1.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    const qkParameterType* lfoTypes[10] = { &T::P_OffOn(), &ModulatorParams::P_ModMode(), &T::P_OffOn(),
        &ModulatorParams::P_ModRate(), &ModulatorParams::P_ModTrig(), &ModulatorParams::P_ModTime(),
        &ModulatorParams::P_ModTime(), &T::P_Percent(), &T::P_Percent200(), &T::P_Percent() };
    for (int lfo = 0; lfo < 2; ++lfo) {
        for (int n = 0; n < 10; ++n) {
            const std::size_t at = static_cast<std::size_t>(lfo * 10 + n);
            names.lfoNames[at] = std::string("Mod") + std::to_string(3 + lfo) + kLfoSuffix[n];
            names.lfoDisplays[at] = std::string("LFO") + std::to_string(3 + lfo) + " " + kLfoDisplay[n];
            row(86 + lfo * 10 + n, names.lfoNames[at].c_str(), kLfoDefault[n], names.lfoDisplays[at].c_str(),
                lfoTypes[n]);
        }
    }

    static const char* const kRouteName[5] = { "ModSource", "ModModifier", "ModAmount", "ModDest", "ModDepth" };
    static const char* const kRouteDisplay[5] = { "Source ", "Modifier ", "Amount ", "Dest ", "Depth " };
    static const float kRouteDefault[5] = { 0.0f, 0.0f, 0.5f, 0.0f, 0.5f };
    const qkParameterType* routeTypes[5] = { &ModMatrixRow::P_Source(), &ModMatrixRow::P_Modifier(), &T::P_Bipolar(),
        &ModMatrixRow::P_Dest(), &T::P_Bipolar() };
    for (int route = 0; route < 16; ++route) {
        for (int c = 0; c < 5; ++c) {
            const std::size_t at = static_cast<std::size_t>(route * 5 + c);
            names.routeNames[at] = kRouteName[c] + std::to_string(route + 1);
            names.routeDisplays[at] = kRouteDisplay[c] + std::to_string(route + 1);
            row(106 + route * 5 + c, names.routeNames[at].c_str(), kRouteDefault[c], names.routeDisplays[at].c_str(),
                routeTypes[c]);
        }
    }
    constexpr std::int32_t kText = qkFourCC("text");
    row(186, "Mod3Name", 0.0f, nullptr, nullptr, nullptr, kText);
    row(187, "Mod3Data", 0.0f, nullptr, nullptr, nullptr, kText);
    row(188, "Mod4Name", 0.0f, nullptr, nullptr, nullptr, kText);
    row(189, "Mod4Data", 0.0f, nullptr, nullptr, nullptr, kText);
    row(190, "FiltEnvName", 0.0f, nullptr, nullptr, nullptr, kText);
    row(191, "AmpEnvName", 0.0f, nullptr, nullptr, nullptr, kText);
    return t;
}

} // namespace

const qkParameterInfo* ZqSynth::zqSynthParamInfo()
{
    static const std::array<qkParameterInfo, kBaseParameters> table = buildTable();
    return table.data();
}
