#pragma once
// The 129 parameters every patch has of its own (mute, solo and level of the
// whole patch, sends and outputs, MIDI channel and bus, tuning, key and
// velocity ranges, mono and glide, polyphony, the six smart knobs, two
// LFOs, the master values the instance pushes down, keyswitch settings, aux
// effect routing, mute groups, text fields and the Faltrin-free macros),
// and what setting each of them does to the patch's derived state.
//
// The table is shared by every patch and never written: the descriptors
// whose type follows a patch's state (smart knobs, LFO rates and depths) are
// per-patch copies, so one patch's display never changes another's.
//
// Threads. Parameters are set on the control side and, through assignments,
// on the audio thread; each derived field is one plain store, and what parts
// read (the patch state record) is published by a counter advanced after
// the record is written (release), which the renderer reads first (acquire).

#include "soundengine/dsp/keyvelrange.h"
#include "soundengine/dsp/voice/modulator.h"
#include "soundengine/framework/qkdsp.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class ZqAssignment;
class ZqAssignmentHost;

// The record handed to every part ('Zqps'); fields in this order.
struct ZqPatchState {
    float editValues[6] = { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f };
    std::int32_t editChangeCount = 0;
    std::int32_t currentKeyswitch = -1;
    float partSendsGain = 1.0f;
    float partOutputsGain = 1.0f;
    std::uint8_t pollFlag = 0;
    float levelGain = 1.0f;
    float masterVolumeGain = 1.0f;
    float glideTime = 0.0f;
    std::int32_t monoMode = 0;
    std::int32_t glideMode = 0;
    std::int32_t lfo1PrimarySource = 0;
    std::int32_t lfo1SecondarySource = 0;
    std::int32_t lfo1Destination = 0;
    std::int32_t lfo1AmpMode = 0;
    std::int32_t lfo2PrimarySource = 0;
    std::int32_t lfo2SecondarySource = 0;
    std::int32_t lfo2Destination = 0;
    std::int32_t lfo2AmpMode = 0;
    float lfo1SourceMix = 0.0f;
    float lfo1Depth = 0.0f;
    float lfo2SourceMix = 0.0f;
    float lfo2Depth = 0.0f;
    float panOffset = 0.0f;
};

// What the parameters' effects need of their patch. Every call may come on
// the audio thread (an assignment moving a parameter): no allocation there.
class ZqPatchParameterHost
{
public:
    virtual ~ZqPatchParameterHost() = default;
    // The patch's current value of a parameter (knob position up to 72).
    virtual float patchParameter(int index) const = 0;
    // Sets a parameter again through the patch's setParameter.
    virtual void reapplyParameter(int index, float value) = 0;
    virtual void setRouterParameter(int index, float value) noexcept { (void)index, (void)value; }
    virtual void runSmartKnob(int knob, float value) noexcept { (void)knob, (void)value; }
    // Solo moved: the parent recomputes whether any patch is soloed ('Zqso').
    virtual void soloChanged() { }
    virtual void queueAsyncMidi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) noexcept
    {
        (void)status, (void)data1, (void)data2;
    }
    virtual void keyswitchLoseFocus(int keyswitch) noexcept { (void)keyswitch; }
    virtual void announceParameter(int index) { (void)index; }
    virtual void masterInsertsExist() { }
    virtual void disablePartsMidi() { }
    virtual void faltrinFreeParam(int j, float value) { (void)j, (void)value; }
};

class ZqPatchParameters
{
public:
    static constexpr int kNumParameters = 129;
    static constexpr int kNumVisible = 73;

    enum Index : int {
        Mute = 0,
        Solo = 1,
        LevelTrim = 2,
        Level = 3,
        Pan = 4,
        OutputBus = 5,
        Send4Level = 17,
        PartSends = 18,
        PartOutputs = 19,
        MidiChannel = 20,
        MidiBus = 21,
        Octave = 22,
        Transpose = 23,
        LiveTranspose = 24,
        FineTune = 25,
        BendRangeUp = 26,
        BendRangeDown = 27,
        KeyLow = 28,
        KeyHigh = 30,
        VelLow = 32,
        VelHighFade = 35,
        MonoMode = 36,
        GlideMode = 37,
        GlideTime = 38,
        MaxPoly = 39,
        Priority = 40,
        Edit1 = 41,
        Edit6 = 46,
        Mod1On = 47,
        Mod1Sync = 49,
        Mod1Rate = 50,
        Mod1RandomStart = 56,
        Mod1Source = 57,
        Mod1Dest = 58,
        Mod1Depth = 59,
        Mod2On = 60,
        Mod2Sync = 62,
        Mod2Rate = 63,
        Mod2RandomStart = 69,
        Mod2Source = 70,
        Mod2Dest = 71,
        Mod2Depth = 72,
        MasterVolume = 73,
        MasterTranspose = 74,
        MasterFineTune = 75,
        AutomationChannel = 76,
        SendAllCCsToParts = 77,
        KeyswitchStartNote = 78,
        KeyswitchMidiEnable = 79,
        CurrentKeyswitch = 80,
        SoloSafe = 81,
        AuxEffectPatch = 82,
        AuxMasterSend = 83,
        BypassAllFX = 84,
        Disabled = 85,
        SoloActive = 86,
        Edit1Display = 87,
        Edit6Display = 92,
        MuteGroup1Poly = 93,
        MuteGroup8Poly = 100,
        Mod1Name = 101,
        LogoBitmap = 110,
        UiRef = 111,
        UiGroup = 112,
        FFFiltMode = 113,
        FFCutoff = 114,
        FFAmpVel = 127,
        FFPartParamTable = 128,
    };

    // The shared descriptor of parameter `index`, null outside 0..128.
    static const qkParameterInfo* s_getParameterInfo(long index);
    static const qkParameterInfo* table();
    // LFO 1's rate defaults to 0.5 in the shared table until the first patch
    // is constructed, which makes it kConstructedMod1Rate for every later
    // reader (once; patches are made on the idle thread).
    static constexpr float kConstructedMod1Rate = 0.8004f;
    static void patchConstructed();

    // The patch-level types the table uses.
    static const qkParameterType& P_dB();
    static const qkParameterType& P_SourceMix();
    static const qkParameterType& P_FilterModes();

    // The process-wide Faltrin-free switch: set once, never cleared; it also
    // marks the four send levels with flags 3.
    static void enableFaltrinFreeBehaviours();
    static bool isFaltrinFree();
    // Faltrin-free mode: the patch's macros 113..127 over its sampler-like
    // parts (more than 100 parameters, descriptor 100 of kind 'offs').
    static bool isSamplerLike(qkDSP* part);
    // The table (int32 1, int32 part count, 15 floats per part: its
    // parameters kFaltrinFreeParams, or -1 for a part that is not sampler-like)
    // and the filter mode the parts share (21/21, "Multiple", when they differ).
    static std::vector<unsigned char> createFaltrinFreePartParamTable(
        const std::vector<qkDSP*>& parts, float& filterMode);
    // Macro j (index - 113) set to v: every part with a row scales its
    // stored value down towards 0 below 0.5 and up towards 1 above, through
    // setPart(partIndex, param, value). A table not beginning with 1 does nothing.
    using PartSetter = void (*)(void* context, int part, long param, float value);
    static void setFaltrinFreeParam(
        int j, float v, const unsigned char* table, long size, PartSetter setPart, void* context);
    static constexpr int kFaltrinFreeParams[15] = { 46, 47, 48, 52, 56, 60, 64, 67, 69, 82, 86, 90, 93, 95, 100 };

    explicit ZqPatchParameters(ZqPatchParameterHost& host);
    ~ZqPatchParameters();
    ZqPatchParameters(const ZqPatchParameters&) = delete;
    ZqPatchParameters& operator=(const ZqPatchParameters&) = delete;

    // KeyLow is kept at most at KeyHigh's knob, KeyHigh at least at KeyLow's.
    static float limitKeyRange(int index, float value, float keyLow, float keyHigh);
    // The effect of parameter `index` having been set to `value` (after the
    // knob and the relative offsets). Indexes above 127 only store.
    void apply(int index, float value) noexcept;

    // The descriptor of `index` for this patch: smart knobs by their display
    // mode and first assignment (`firstEdit`, the destination seen through
    // `assignments`), LFO rates by their sync, LFO depths by their destination.
    const qkParameterInfo* getParameterInfo(long index, const ZqAssignment* firstEdit, ZqAssignmentHost* assignments);
    // The smart knob types go back to percent.
    void resetSmartKnobTypes();

    // While clear (during reset's re-application), smart knobs do not run their assignments.
    void setParametersApplied(bool applied) { m_parametersApplied = applied; }

    // --- derived state ----------------------------------------------------------------------------
    ZqPatchState& state() { return m_state; }
    const ZqPatchState& state() const { return m_state; }
    // Advanced after every change of the record (release).
    std::uint32_t stateCounter() const { return m_stateCounter.load(std::memory_order_acquire); }
    std::uint32_t pitchCounter() const { return m_pitchCounter.load(std::memory_order_acquire); }
    // Set when the next render has state, pitch or a channel change to send; cleared by the renderer.
    std::atomic<bool>& asyncPending() { return m_asyncPending; }
    std::atomic<bool>& channelChanged() { return m_channelChanged; }

    bool silenced() const { return m_silenced; }
    int routingMode() const { return m_routingMode; }
    bool soloSafe() const { return m_soloSafe; }
    bool bypassAllFX() const { return m_bypassAllFX; }
    bool disabled() const { return m_disabled; }
    bool sendAllCCsToParts() const { return m_sendAllCCs; }
    bool keyswitchMidiEnabled() const { return m_keyswitchMidiEnable; }
    int keyswitchStartNote() const { return m_keyswitchStartNote; }
    int midiChannel() const { return m_midiChannel; }
    int midiBus() const { return m_midiBus; }
    int transpose() const { return m_transpose; }
    float finePitch() const { return m_finePitch; }
    int bendRangeUp() const { return m_bendUp; }
    int bendRangeDown() const { return m_bendDown; }
    int maxPolyphony() const { return m_maxPoly; }
    int priority() const { return m_priority; }
    int smartKnobDisplay(int knob) const { return m_editDisplay[static_cast<size_t>(knob)]; }
    int muteGroupLimit(int group) const { return m_muteGroupLimits[static_cast<size_t>(group)]; }
    float sendInputTarget() const { return m_sendInputTarget; }
    float levelGain() const { return m_state.levelGain; }
    const KeyVelRange& keyRange() const { return m_keyRange; }
    const KeyVelRange& velRange() const { return m_velRange; }
    ModulatorParams& lfo(int n) { return n == 0 ? m_lfo1 : m_lfo2; }

private:
    void stateChanged() noexcept;
    void pitchChanged() noexcept;
    void applySilence(int index) noexcept;
    void applyLevel() noexcept;
    void applyLfo(int lfo, int index, float v, int i) noexcept;
    int intOf(int index, float value) const noexcept;

    ZqPatchParameterHost& m_host;
    ZqPatchState m_state;
    std::atomic<std::uint32_t> m_stateCounter { 0 };
    std::atomic<std::uint32_t> m_pitchCounter { 0 };
    std::atomic<bool> m_asyncPending { false };
    std::atomic<bool> m_channelChanged { false };
    bool m_parametersApplied = true;

    bool m_silenced = false;
    int m_routingMode = 0;
    bool m_soloSafe = false;
    bool m_bypassAllFX = false;
    bool m_disabled = false;
    bool m_sendAllCCs = false;
    bool m_keyswitchMidiEnable = true;
    int m_keyswitchStartNote = 36;
    int m_midiChannel = 0;
    int m_midiBus = 0;
    int m_transpose = 0;
    float m_finePitch = 0.0f;
    int m_bendUp = 2;
    int m_bendDown = 2;
    int m_maxPoly = 32;
    int m_priority = 1;
    std::array<int, 6> m_editDisplay { 1, 1, 1, 1, 1, 1 };
    std::array<int, 8> m_muteGroupLimits { 1, 1, 1, 1, 1, 1, 1, 1 };
    float m_sendInputTarget = 1.0f;
    KeyVelRange m_keyRange;
    KeyVelRange m_velRange;
    ModulatorParams m_lfo1;
    ModulatorParams m_lfo2;

    // Per-patch copies of the descriptors whose type follows the patch.
    std::array<qkParameterInfo, 10> m_ownInfo;
    class MacroKnobDisplay;
    std::array<std::unique_ptr<MacroKnobDisplay>, 6> m_macroDisplays;
};
