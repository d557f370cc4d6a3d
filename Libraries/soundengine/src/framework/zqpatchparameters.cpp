#include "soundengine/framework/zqpatchparameters.h"

#include "soundengine/dsp/voice/modmatrix.h"
#include "soundengine/framework/zqassignment.h"
#include "soundengine/framework/zqparametertypes.h"
#include "soundengine/framework/zqpart.h"
#include "soundengine/framework/zqsendandoutput.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace
{

// Shows a smart knob's source mix as "dry:wet" percentages.
class qkParameterTypeModSourceMix : public qkParameterTypeFloat
{
public:
    qkParameterTypeModSourceMix()
        : qkParameterTypeFloat(0.0f, 100.0f, "%.2f", "")
    {
    }
    void value2string(char* buffer, float value) const override
    {
        const int a = static_cast<int>(value * 100.0f + 0.5f);
        std::snprintf(buffer, kParameterTextSize, "%d:%d", 100 - a, a);
    }
    void units2string(char* buffer, float) const override { buffer[0] = '\0'; }
};

struct PatchTypes {
    qkParameterTypedB dB { 6.0f, "%+.1f", "-Inf", -100.0f, "dB" };
    qkParameterTypeOff123 channel { 16, "OMNI" };
    qkParameterTypeString bus { "A|B|C|D|E|F|G|H|FX", -1 };
    qkParameterTypeInt bendRange { 0, 24 };
    qkParameterTypeString liveTranspose { "-12  (C)|-11  (C#)|-10  (D)|-9  (D#)|-8  (E#)|-7  (F)|-6  (F#)|-5  (G)|"
                                          "-4  (G#)|-3  (A)|-2  (A#)|-1  (B)|0  (C)|+1  (C#)|+2  (D)|+3  (D#)|"
                                          "+4  (E#)|+5  (F)|+6  (F#)|+7  (G)|+8  (G#)|+9  (A)|+10  (A#)|+11  (B)|"
                                          "+12  (C)",
        -1 };
    qkParameterTypeOff123 poly { 256, "Any" };
    qkParameterTypeString priority { "Low|Normal|High", -1 };
    qkParameterTypeString mono { "-|Poly|Mono", -1 };
    qkParameterTypeString glide { "-|Off|Legato|On", -1 };
    qkParameterTypePower glideTime { 1000.0f, 3.321928f, "%", "%.0f" };
    qkParameterTypeString lfoDest { "-|Pitch|Cutoff|Reso|Amp|Pan", -1 };
    qkParameterTypeInt semis { -24, 24, "semi" };
    qkParameterTypeInt keyswitch { -1, 31 };
    qkParameterTypeString display { "Value|Percent|Bipolar", -1 };
    qkParameterTypeInt groupPoly { 1, 32 };
    qkParameterTypeString laneChannel { "-|A|B|C|D|E|F|G|H|I|J|K|L|M|N|O|P", -1 };
    qkParameterTypeString uiGroup { "A|B|C|D|E|F|G|H", -1 };
    qkParameterTypeString aux { "-|Master|Send 1|Send 2|Send 3|Send 4", -1 };
    qkParameterTypeString filterModes { "OFF|LP24|LP12|LP6|BP24|BP12|HP24|HP12|HQ LP24|HQ LP18|HQ LP12|HQ LP6|"
                                        "HQ BP24|HQ BP12|HQ HP24|HQ HP18|HQ HP12|HQ HP6|HQ BR24|HQ BR12|ECO LP6|"
                                        "Multiple",
        -1 };
    qkParameterTypeModSourceMix sourceMix;
};

const PatchTypes& types()
{
    static const PatchTypes* const instance = new PatchTypes; // process-wide, never destroyed
    return *instance;
}

constexpr std::int32_t kText = qkFourCC("text");
constexpr std::int32_t kData = qkFourCC("data");

std::array<qkParameterInfo, ZqPatchParameters::kNumParameters> buildTable()
{
    const PatchTypes& t = types();
    using P = ZqParameterTypes;
    using S = ZqSendAndOutput;
    std::array<qkParameterInfo, ZqPatchParameters::kNumParameters> rows {};
    int next = 0;
    auto row = [&](const char* name, const char* label, float value, const qkParameterType* type, int flags = 0) {
        rows[static_cast<size_t>(next)] = qkParameterInfo(next, name, 0, value, label, type, nullptr, flags);
        ++next;
    };
    auto data = [&](const char* name, std::int32_t kind) {
        rows[static_cast<size_t>(next)] = qkParameterInfo(next, name, kind, 0.0f, nullptr, nullptr, nullptr, 0);
        ++next;
    };
    row("Mute", "Mute", 0.0f, &P::P_OffOn());
    row("Solo", "Solo", 0.0f, &P::P_OffOn());
    row("LevelTrim", "Level Trim", 0.5f, &P::P_Atten());
    row("Level", "Level", 0.7072f, &t.dB);
    row("Pan", "Pan", 0.5f, &P::P_Pan());
    row("OutputBus", "Output", 0.03f, &S::P_PatchOutputBusses(), 3);
    static const char* const sendNames[4][6] = {
        { "Send1On", "Send 1", "Send1Pre", "Send 1 Pre", "Send1Level", "Send 1 Level" },
        { "Send2On", "Send 2", "Send2Pre", "Send 2 Pre", "Send2Level", "Send 2 Level" },
        { "Send3On", "Send 3", "Send3Pre", "Send 3 Pre", "Send3Level", "Send 3 Level" },
        { "Send4On", "Send 4", "Send4Pre", "Send 4 Pre", "Send4Level", "Send 4 Level" },
    };
    for (const auto& send : sendNames) {
        row(send[0], send[1], 1.0f, &P::P_OffOn());
        row(send[2], send[3], 0.0f, &P::P_OffOn());
        row(send[4], send[5], 0.0f, &S::P_SendLevel());
    }
    row("PartSends", "Enable Part Sends", 1.0f, &P::P_OffOn());
    row("PartOutputs", "Enable Part Outputs", 1.0f, &P::P_OffOn());
    row("MidiChannel", "MIDI Channel", 0.0f, &t.channel, 3);
    row("MidiBus", "MIDI Bus", 0.0f, &t.bus, 3);
    row("Octave", "Octave", 0.5f, &P::P_Octave());
    row("Transpose", "Semitones", 0.5f, &P::P_Transpose());
    row("LiveTranspose", "Semitones", 0.5f, &t.liveTranspose);
    row("FineTune", "Fine Tune", 0.5f, &P::P_FineTune());
    row("BendRangeUp", "Pitch Bend Up", 0.1f, &t.bendRange);
    row("BendRangeDown", "Pitch Bend Down", 0.1f, &t.bendRange);
    row("KeyLow", "Key Range Low", 0.0f, &P::P_KeyRange(), 3);
    row("KeyLowFade", "Key Fade Low", 0.0f, &P::P_FadeRange(), 3);
    row("KeyHigh", "Key Range High", 1.0f, &P::P_KeyRange(), 3);
    row("KeyHighFade", "Key Fade High", 0.0f, &P::P_FadeRange(), 3);
    row("VelLow", "Vel Range Low", 0.0f, &P::P_VelRange(), 3);
    row("VelLowFade", "Vel Fade Low", 0.0f, &P::P_FadeRange(), 3);
    row("VelHigh", "Vel Range High", 1.0f, &P::P_VelRange(), 3);
    row("VelHighFade", "Vel Fade High", 0.0f, &P::P_FadeRange(), 3);
    row("MonoMode", "Mono/Poly Mode", 0.0f, &t.mono);
    row("GlideMode", "Glide Mode", 0.0f, &t.glide);
    row("GlideTime", "Glide Time", 0.5f, &t.glideTime);
    row("MaxPoly", "Max Polyphony", 0.125f, &t.poly);
    row("Priority", "Priority", 0.5f, &t.priority);
    static const char* const knobs[6][2]
        = { { "Edit1", "Smart Knob 1" }, { "Edit2", "Smart Knob 2" }, { "Edit3", "Smart Knob 3" },
              { "Edit4", "Smart Knob 4" }, { "Edit5", "Smart Knob 5" }, { "Edit6", "Smart Knob 6" } };
    for (const auto& knob : knobs)
        row(knob[0], knob[1], 0.5f, &P::P_Percent());
    static const char* const lfoNames[2][26] = {
        { "Mod1On", "LFO1 On", "Mod1Mode", "LFO1 Mode", "Mod1Sync", "LFO1 Sync", "Mod1Rate", "LFO1 Rate", "Mod1Trig",
            "LFO1 Key Trig", "Mod1Delay", "LFO1 Delay", "Mod1Fade", "LFO1 Fade", "Mod1RandomRate", "LFO1 Random Rate",
            "Mod1RandomDepth", "LFO1 Random Depth", "Mod1RandomStart", "LFO1 Random Start", "Mod1Source",
            "LFO1 Source Mix", "Mod1Dest", "LFO1 Dest", "Mod1Depth", "LFO1 Depth" },
        { "Mod2On", "LFO2 On", "Mod2Mode", "LFO2 Mode", "Mod2Sync", "LFO2 Sync", "Mod2Rate", "LFO2 Rate", "Mod2Trig",
            "LFO2 Key Trig", "Mod2Delay", "LFO2 Delay", "Mod2Fade", "LFO2 Fade", "Mod2RandomRate", "LFO2 Random Rate",
            "Mod2RandomDepth", "LFO2 Random Depth", "Mod2RandomStart", "LFO2 Random Start", "Mod2Source",
            "LFO2 Source Mix", "Mod2Dest", "LFO2 Dest", "Mod2Depth", "LFO2 Depth" },
    };
    for (int n = 0; n < 2; ++n) {
        const auto& l = lfoNames[n];
        row(l[0], l[1], 1.0f, &P::P_OffOn());
        row(l[2], l[3], 0.0f, &ModulatorParams::P_ModMode());
        row(l[4], l[5], 0.0f, &P::P_OffOn());
        // LFO 1's rate defaults to 0.8004 once a patch is constructed (patchConstructed).
        row(l[6], l[7], 0.5f, &ModulatorParams::P_ModRate());
        row(l[8], l[9], 0.0f, &ModulatorParams::P_ModTrig());
        row(l[10], l[11], 0.0f, &ModulatorParams::P_ModTime());
        row(l[12], l[13], 0.0f, &ModulatorParams::P_ModTime());
        row(l[14], l[15], 0.0f, &P::P_Percent());
        row(l[16], l[17], 0.0f, &P::P_Percent200());
        row(l[18], l[19], 0.0f, &P::P_Percent());
        row(l[20], l[21], 0.5f, &t.sourceMix);
        row(l[22], l[23], n == 0 ? 0.2f : 0.4f, &t.lfoDest);
        row(l[24], l[25], 0.5f, &P::P_Bipolar());
    }
    row("MasterVolume", "Master Volume", 0.5f, &P::P_Level());
    row("MasterTranspose", "Master Transpose", 0.5f, &t.semis);
    row("MasterFineTune", "Master Fine Tune", 0.5f, &P::P_FineTune());
    row("AutomationChannel", "Automation Channel", 0.0f, &t.laneChannel);
    row("SendAllCCsToParts", "Also Send Assigned CCs to Parts", 0.0f, &P::P_OffOn());
    row("KeyswitchStartNote", "Keyswitch Start Note", 0.1875f, &P::P_KeyRange());
    row("KeyswitchMidiEnable", "Keyswitch MIDI Enable", 1.0f, &P::P_OffOn());
    row("CurrentKeyswitch", "Current Keyswitch", 0.0f, &t.keyswitch);
    row("SoloSafe", "Solo Safe", 0.0f, &P::P_OffOn());
    row("AuxEffectPatch", "Patch Renders Aux FX", 0.0f, &t.aux);
    row("AuxMasterSend", "Master Send Level", 0.7072f, &t.dB);
    row("BypassAllFX", "Disable All Effects", 0.0f, &P::P_OffOn());
    row("Disabled", "Disable Patch MIDI Input", 0.0f, &P::P_OffOn());
    row("SoloActive", nullptr, 0.0f, nullptr);
    static const char* const displays[6][2]
        = { { "Edit1Display", "Smart Knob 1 Display" }, { "Edit2Display", "Smart Knob 2 Display" },
              { "Edit3Display", "Smart Knob 3 Display" }, { "Edit4Display", "Smart Knob 4 Display" },
              { "Edit5Display", "Smart Knob 5 Display" }, { "Edit6Display", "Smart Knob 6 Display" } };
    for (const auto& display : displays)
        row(display[0], display[1], 0.5f, &t.display);
    static const char* const groups[8][2]
        = { { "MuteGroup1Poly", "Mute Group 1 Polyphony" }, { "MuteGroup2Poly", "Mute Group 2 Polyphony" },
              { "MuteGroup3Poly", "Mute Group 3 Polyphony" }, { "MuteGroup4Poly", "Mute Group 4 Polyphony" },
              { "MuteGroup5Poly", "Mute Group 5 Polyphony" }, { "MuteGroup6Poly", "Mute Group 6 Polyphony" },
              { "MuteGroup7Poly", "Mute Group 7 Polyphony" }, { "MuteGroup8Poly", "Mute Group 8 Polyphony" } };
    for (const auto& group : groups)
        row(group[0], group[1], 0.0f, &t.groupPoly);
    data("Mod1Name", kText);
    data("Mod1Data", kData);
    data("Mod2Name", kText);
    data("Mod2Data", kData);
    data("Comment", kText);
    data("Keywords", kText);
    data("Author", kText);
    data("Name", kText);
    data("MetaData", kText);
    data("LogoBitmap", kData);
    data("UiRef", kText);
    row("UiGroup", "UI Group", 0.0f, &t.uiGroup);
    row("FFFiltMode", "Filter Mode", 1.0f, &t.filterModes);
    static const char* const macros[14][2] = { { "FFCutoff", "Cutoff" }, { "FFReso", "Resonance" },
        { "FFFiltEnvDepth", "Filter Env Depth" }, { "FFFiltAttack", "Filter Attack" }, { "FFFiltHold", "Filter Hold" },
        { "FFFiltDecay", "Filter Decay" }, { "FFFiltSustain", "Filter Sustain" }, { "FFFiltRelease", "Filter Release" },
        { "FFAmpAttack", "Attack" }, { "FFAmpHold", "Hold" }, { "FFAmpDecay", "Decay" }, { "FFAmpSustain", "Sustain" },
        { "FFAmpRelease", "Release" }, { "FFAmpVel", "Vel Sens" } };
    for (const auto& macro : macros)
        row(macro[0], macro[1], 0.5f, &P::P_Bipolar());
    data("FFPartParamTable", kData);
    return rows;
}

std::array<qkParameterInfo, ZqPatchParameters::kNumParameters>& sharedTable()
{
    static auto rows = buildTable();
    return rows;
}

std::atomic<bool> s_faltrinFree { false };

// The descriptors each patch keeps a copy of, in the order of m_ownInfo.
constexpr int kOwnInfo[10] = { 41, 42, 43, 44, 45, 46, 50, 59, 63, 72 };

int ownSlot(long index)
{
    for (int k = 0; k < 10; ++k) {
        if (kOwnInfo[k] == index)
            return k;
    }
    return -1;
}

} // namespace

// A smart knob in Value display: the text of the destination it drives.
class ZqPatchParameters::MacroKnobDisplay : public qkParameterTypeFloat
{
public:
    MacroKnobDisplay()
        : qkParameterTypeFloat(0.0f, 1.0f, "", "")
    {
    }
    void load(const qkParameterType* destinationType, long param, float value)
    {
        m_type = destinationType;
        m_param = param;
        m_value = value;
    }
    void value2string(char* buffer, float) const override
    {
        const bool muteOrSolo = m_param == ZqAssignment::kMute || m_param == ZqAssignment::kSolo;
        if (m_type && !muteOrSolo) {
            m_type->valueWithUnits2string(buffer, m_value);
            return;
        }
        const char* text = m_value < 0.5f ? "On" : (m_param == ZqAssignment::kMute ? "Mute" : "Solo");
        std::snprintf(buffer, kParameterTextSize, "%s", text);
    }

private:
    const qkParameterType* m_type = nullptr;
    long m_param = -1;
    float m_value = 0.0f;
};

void ZqPatchParameters::enableFaltrinFreeBehaviours()
{
    if (s_faltrinFree.exchange(true))
        return;
    for (const int send : { 8, 11, 14, 17 })
        sharedTable()[static_cast<size_t>(send)].flags = 3;
}

bool ZqPatchParameters::isFaltrinFree()
{
    return s_faltrinFree.load(std::memory_order_acquire);
}

void ZqPatchParameters::patchConstructed()
{
    static std::once_flag once;
    std::call_once(once, [] { sharedTable()[static_cast<size_t>(Mod1Rate)].defaultValue = kConstructedMod1Rate; });
}

const qkParameterInfo* ZqPatchParameters::table()
{
    return sharedTable().data();
}

const qkParameterInfo* ZqPatchParameters::s_getParameterInfo(long index)
{
    if (index < 0 || index >= kNumParameters)
        return nullptr;
    return &sharedTable()[static_cast<size_t>(index)];
}

const qkParameterType& ZqPatchParameters::P_dB()
{
    return types().dB;
}

const qkParameterType& ZqPatchParameters::P_SourceMix()
{
    return types().sourceMix;
}

const qkParameterType& ZqPatchParameters::P_FilterModes()
{
    return types().filterModes;
}

ZqPatchParameters::ZqPatchParameters(ZqPatchParameterHost& host)
    : m_host(host)
{
    for (int k = 0; k < 10; ++k)
        m_ownInfo[static_cast<size_t>(k)] = sharedTable()[static_cast<size_t>(kOwnInfo[k])];
    for (auto& display : m_macroDisplays)
        display = std::make_unique<MacroKnobDisplay>();
}

ZqPatchParameters::~ZqPatchParameters() = default;

float ZqPatchParameters::limitKeyRange(int index, float value, float keyLow, float keyHigh)
{
    if (index == KeyLow && value > keyHigh)
        return keyHigh;
    if (index == KeyHigh && value < keyLow)
        return keyLow;
    return value;
}

int ZqPatchParameters::intOf(int index, float value) const noexcept
{
    const qkParameterInfo* info = s_getParameterInfo(index);
    return info && info->type ? info->type->value2int(value) : 0;
}

void ZqPatchParameters::stateChanged() noexcept
{
    m_stateCounter.fetch_add(1, std::memory_order_release);
    m_asyncPending.store(true, std::memory_order_release);
}

void ZqPatchParameters::pitchChanged() noexcept
{
    m_pitchCounter.fetch_add(1, std::memory_order_release);
    m_asyncPending.store(true, std::memory_order_release);
}

void ZqPatchParameters::applyLevel() noexcept
{
    float m = m_host.patchParameter(LevelTrim) * m_host.patchParameter(Level);
    if (m_silenced)
        m = m_routingMode == 1 ? 0.7072f * m_host.patchParameter(LevelTrim) : 0.0f;
    const float gain = 8.0f * m * m;
    m_host.setRouterParameter(0, gain);
    m_state.levelGain = gain;
    stateChanged();
}

void ZqPatchParameters::applySilence(int index) noexcept
{
    if (index == Solo)
        m_host.soloChanged();
    bool silenced = false;
    if (m_host.patchParameter(Mute) >= 0.5f)
        silenced = true;
    else if (m_host.patchParameter(Solo) < 0.5f && m_host.patchParameter(SoloActive) >= 0.5f)
        silenced = !m_soloSafe;
    const bool turnedOn = silenced && !m_silenced;
    m_silenced = silenced;
    if (turnedOn)
        m_host.queueAsyncMidi(0xB0, 120, 0); // all sound off
    m_host.reapplyParameter(PartSends, m_host.patchParameter(PartSends));
    m_host.reapplyParameter(PartOutputs, m_host.patchParameter(PartOutputs));
    applyLevel();
}

void ZqPatchParameters::applyLfo(int lfo, int index, float v, int i) noexcept
{
    const int base = lfo == 0 ? Mod1On : Mod2On;
    ModulatorParams& params = lfo == 0 ? m_lfo1 : m_lfo2;
    std::int32_t& primary = lfo == 0 ? m_state.lfo1PrimarySource : m_state.lfo2PrimarySource;
    std::int32_t& secondary = lfo == 0 ? m_state.lfo1SecondarySource : m_state.lfo2SecondarySource;
    float& mix = lfo == 0 ? m_state.lfo1SourceMix : m_state.lfo2SourceMix;
    std::int32_t& destination = lfo == 0 ? m_state.lfo1Destination : m_state.lfo2Destination;
    std::int32_t& ampMode = lfo == 0 ? m_state.lfo1AmpMode : m_state.lfo2AmpMode;
    float& depth = lfo == 0 ? m_state.lfo1Depth : m_state.lfo2Depth;
    // The source that is this LFO itself and the controller it mixes with.
    const int self = lfo == 0 ? 1 : 2;
    const int other = lfo == 0 ? 10 : 8;
    const int offset = index - base;

    auto updateAmpMode = [&] { ampMode = destination == 5 ? (primary == other ? 4 : 3) : 0; };
    auto updateDepth = [&](float d) {
        if (destination == 3)
            depth = ModMatrixRow::CutoffDepth(d);
        else if (destination == 2)
            depth = ModMatrixRow::PitchDepth(d);
        else
            depth = ModMatrixRow::PercentDepth(d);
    };

    if (offset <= 9) {
        params.setParameter(offset, v);
        stateChanged();
        if (offset == 2) // sync changes how the rate reads
            m_host.announceParameter(base + 3);
    } else if (offset == 10) {
        if (v >= 0.5f) {
            primary = other;
            secondary = self;
            mix = 1.5f - v;
        } else {
            primary = self;
            secondary = other;
            mix = v + 0.5f;
        }
        updateAmpMode();
        stateChanged();
    } else if (offset == 11) {
        destination = i >= 1 && i <= 5 ? i + 1 : 0;
        updateAmpMode();
        updateDepth(m_host.patchParameter(base + 12));
        stateChanged();
    } else {
        updateDepth(v);
        stateChanged();
        m_host.announceParameter(index);
    }
}

void ZqPatchParameters::apply(int index, float v) noexcept
{
    if (index < 0 || index > 127)
        return;
    const int i = intOf(index, v);
    switch (index) {
    case Mute:
    case Solo:
    case SoloActive:
        applySilence(index);
        return;
    case LevelTrim:
    case Level:
        applyLevel();
        return;
    case PartSends:
        m_state.partSendsGain = m_silenced ? 0.0f : v;
        stateChanged();
        return;
    case PartOutputs:
        m_state.partOutputsGain = m_silenced ? 0.0f : v;
        stateChanged();
        return;
    case MidiChannel:
        if (i != m_midiChannel) {
            m_midiChannel = i;
            if (i != 0) {
                m_channelChanged.store(true, std::memory_order_release);
                m_asyncPending.store(true, std::memory_order_release);
            }
        }
        return;
    case MidiBus:
        if (i != m_midiBus) {
            m_midiBus = i;
            m_channelChanged.store(true, std::memory_order_release);
            m_asyncPending.store(true, std::memory_order_release);
        }
        return;
    case Octave:
    case Transpose:
    case MasterTranspose:
        m_transpose = intOf(Octave, m_host.patchParameter(Octave)) * 12
            + intOf(Transpose, m_host.patchParameter(Transpose))
            + intOf(MasterTranspose, m_host.patchParameter(MasterTranspose));
        return;
    case LiveTranspose:
    case FineTune:
    case MasterFineTune:
        m_finePitch = static_cast<float>(intOf(LiveTranspose, m_host.patchParameter(LiveTranspose)) - 12)
            + (m_host.patchParameter(FineTune) + m_host.patchParameter(MasterFineTune)) * 2.0f - 2.0f;
        pitchChanged();
        return;
    case BendRangeUp:
        m_bendUp = i;
        pitchChanged();
        return;
    case BendRangeDown:
        m_bendDown = i;
        pitchChanged();
        return;
    case 28:
        m_keyRange.setLow(i);
        return;
    case 29:
        m_keyRange.setLowFade(i);
        return;
    case 30:
        m_keyRange.setHigh(i);
        return;
    case 31:
        m_keyRange.setHighFade(i);
        return;
    case 32:
        m_velRange.setLow(i);
        return;
    case 33:
        m_velRange.setLowFade(i);
        return;
    case 34:
        m_velRange.setHigh(i);
        return;
    case 35:
        m_velRange.setHighFade(i);
        return;
    case MonoMode:
        m_state.monoMode = i;
        stateChanged();
        return;
    case GlideMode:
        m_state.glideMode = i;
        stateChanged();
        return;
    case GlideTime:
        m_state.glideTime = (v > 0.04f ? 1.0f : 25.0f * v) * std::exp((v - 0.5f) * 6.1f);
        stateChanged();
        return;
    case MaxPoly:
        m_maxPoly = i;
        return;
    case Priority:
        m_priority = i;
        return;
    case MasterVolume:
        m_state.masterVolumeGain = 4.0f * v * v;
        m_host.setRouterParameter(18, m_state.masterVolumeGain);
        stateChanged();
        return;
    case SendAllCCsToParts:
        m_sendAllCCs = i != 0;
        return;
    case KeyswitchStartNote:
        m_keyswitchStartNote = i;
        return;
    case KeyswitchMidiEnable:
        m_keyswitchMidiEnable = i != 0;
        return;
    case CurrentKeyswitch:
        if (i != m_state.currentKeyswitch) {
            if (m_state.currentKeyswitch >= 0)
                m_host.keyswitchLoseFocus(m_state.currentKeyswitch);
            m_state.currentKeyswitch = i;
            stateChanged();
        }
        return;
    case SoloSafe:
        m_soloSafe = i != 0 || m_routingMode != 0;
        m_host.reapplyParameter(SoloActive, m_host.patchParameter(SoloActive));
        return;
    case AuxEffectPatch:
        m_routingMode = i;
        m_soloSafe = i != 0 || m_host.patchParameter(SoloSafe) >= 0.5f;
        if (i == 1)
            m_host.masterInsertsExist();
        return;
    case AuxMasterSend:
        m_sendInputTarget = 2.0f * v * v;
        return;
    case BypassAllFX:
        m_bypassAllFX = i != 0;
        return;
    case Disabled: {
        const bool was = m_disabled;
        m_disabled = i != 0;
        if (m_disabled && !was)
            m_host.disablePartsMidi();
        return;
    }
    default:
        break;
    }
    if (index >= 4 && index <= Send4Level) {
        m_host.setRouterParameter(index - 3, v);
    } else if (index >= Edit1 && index <= Edit6) {
        const size_t knob = static_cast<size_t>(index - Edit1);
        if (v == m_state.editValues[knob])
            return;
        if (m_parametersApplied)
            m_host.runSmartKnob(index - Edit1, v);
        m_state.editValues[knob] = v;
        ++m_state.editChangeCount;
        stateChanged();
    } else if (index >= Mod1On && index <= Mod1Depth) {
        applyLfo(0, index, v, i);
    } else if (index >= Mod2On && index <= Mod2Depth) {
        applyLfo(1, index, v, i);
    } else if (index >= Edit1Display && index <= Edit6Display) {
        m_editDisplay[static_cast<size_t>(index - Edit1Display)] = i;
    } else if (index >= MuteGroup1Poly && index <= MuteGroup8Poly) {
        m_muteGroupLimits[static_cast<size_t>(index - MuteGroup1Poly)] = i;
    } else if (index >= FFFiltMode && index <= FFAmpVel) {
        m_host.faltrinFreeParam(index - FFFiltMode, v);
    }
}

void ZqPatchParameters::resetSmartKnobTypes()
{
    for (int k = 0; k < 6; ++k)
        m_ownInfo[static_cast<size_t>(k)].type = &ZqParameterTypes::P_Percent();
}

const qkParameterInfo* ZqPatchParameters::getParameterInfo(
    long index, const ZqAssignment* firstEdit, ZqAssignmentHost* assignments)
{
    const int own = ownSlot(index);
    if (own < 0)
        return s_getParameterInfo(index);
    qkParameterInfo& info = m_ownInfo[static_cast<size_t>(own)];
    if (index >= Edit1 && index <= Edit6) {
        const int knob = static_cast<int>(index - Edit1);
        const int display = m_editDisplay[static_cast<size_t>(knob)];
        if (display == 2) {
            info.type = &ZqParameterTypes::P_Bipolar();
        } else if (display != 0 || !firstEdit) {
            info.type = &ZqParameterTypes::P_Percent();
        } else {
            ZqPartChain* chain = firstEdit->getPartChainPointer();
            const long param = firstEdit->getParamIndex();
            const bool muteOrSolo = firstEdit->isMuteOrSolo();
            const qkParameterInfo* destination
                = !muteOrSolo && assignments ? assignments->assignmentParameterInfo(chain, param) : nullptr;
            const bool regular = chain && !muteOrSolo && param >= 0 && param < chain->numParameters;
            if (regular && destination && destination->kind == qkFourCC("offs")) {
                info.type = &ZqParameterTypes::P_Percent();
            } else {
                float value = 0.0f;
                if (muteOrSolo) {
                    if (const ZqKnobPosition* knobPosition
                        = chain ? ZqPatchAssignments::knobOf(*chain, param) : nullptr)
                        value = knobPosition->value;
                } else if (assignments) {
                    value = assignments->assignmentCurrentValue(chain, param);
                }
                MacroKnobDisplay& macro = *m_macroDisplays[static_cast<size_t>(knob)];
                macro.load(destination ? destination->type : nullptr, param, value);
                info.type = &macro;
            }
        }
    } else if (index == Mod1Rate || index == Mod2Rate) {
        info.type = &lfo(index == Mod1Rate ? 0 : 1).getRateDisplay();
    } else {
        const int destination = index == Mod1Depth ? m_state.lfo1Destination : m_state.lfo2Destination;
        info.type = destination == 2 ? static_cast<const qkParameterType*>(&ModMatrixRow::P_PitchDepth())
                                     : &ZqParameterTypes::P_Bipolar();
    }
    return &info;
}

bool ZqPatchParameters::isSamplerLike(qkDSP* part)
{
    if (!part || part->getNumParameters(true) <= 100)
        return false;
    const qkParameterInfo* info = part->getParameterInfo(100);
    return info && info->kind == qkFourCC("offs");
}

std::vector<unsigned char> ZqPatchParameters::createFaltrinFreePartParamTable(
    const std::vector<qkDSP*>& parts, float& filterMode)
{
    const std::int32_t header[2] = { 1, static_cast<std::int32_t>(parts.size()) };
    std::vector<unsigned char> table(sizeof header + parts.size() * 15 * sizeof(float));
    std::memcpy(table.data(), header, sizeof header);
    int mode = 0;
    for (size_t n = 0; n < parts.size(); ++n) {
        float row[15];
        const bool sampler = isSamplerLike(parts[n]);
        for (int k = 0; k < 15; ++k)
            row[k] = sampler ? parts[n]->getParameter(kFaltrinFreeParams[k]) : -1.0f;
        if (sampler) {
            const int k = static_cast<int>(row[0] * 21.0f + 0.5f);
            mode = n == 0 ? k : (mode == k ? mode : 21);
        }
        std::memcpy(table.data() + sizeof header + n * sizeof row, row, sizeof row);
    }
    filterMode = static_cast<float>(mode) / 21.0f;
    return table;
}

void ZqPatchParameters::setFaltrinFreeParam(
    int j, float v, const unsigned char* table, long size, PartSetter setPart, void* context)
{
    std::int32_t header[2] = {};
    if (!table || size < static_cast<long>(sizeof header) || j < 0 || j > 14)
        return;
    std::memcpy(header, table, sizeof header);
    if (header[0] != 1 || header[1] < 0)
        return;
    // Rows the block does not hold are not read.
    const long rows = std::min<long>(header[1], (size - static_cast<long>(sizeof header)) / (15 * 4));
    for (long n = 0; n < rows; ++n) {
        float row[15];
        std::memcpy(row, table + sizeof header + static_cast<size_t>(n) * sizeof row, sizeof row);
        if (row[0] < 0.0f)
            continue;
        if (j == 0) {
            if (v <= 0.99f)
                setPart(context, static_cast<int>(n), kFaltrinFreeParams[0], v);
            continue;
        }
        const float b = row[j];
        const float p = v < 0.5f ? b * 2.0f * v : (1.0f - b) * 2.0f * (v - 0.5f) + b;
        setPart(context, static_cast<int>(n), kFaltrinFreeParams[j], p);
    }
}
