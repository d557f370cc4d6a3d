#pragma once
// A polyphonic virtual-analogue synth part: per voice two oscillators (each
// optionally four detuned copies, hard sync), a mixer with ring modulation
// and drive, a low-pass of continuously variable slope, an amplifier with a
// shaping stage, three envelopes, two LFOs, two modulation routes, a
// delay-line doubling and stereo placement; up to eight voices, mono with
// legato at one.
//
// This file holds the part object: its 68 parameters (eight of them macros
// that bend other parameters), the synthesis values each parameter derives,
// the stream values, the display types that follow the part's state and the
// data ids. setParameter stores the value, bends it by the macros into its
// effective value and derives the voices' values from that.
//
// Threads: setParameter and reset run on the audio thread like render;
// getParameterInfo answers from this instance's own copy of the table, whose
// types it switches to follow the instance's ranges and LFO modes.

#include "soundengine/dsp/zqrandom.h"
#include "soundengine/framework/zqvoice.h"
#include "soundengine/parts/synths/notestacks.h"
#include "soundengine/framework/qkdsp.h"
#include "soundengine/framework/qkparametertype.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <vector>

class AnalogueRandomizer;
struct AnaloguePolyVoice;
struct ZqNoteOn;

// Times on an exponential scale bent into a signed square around the middle:
// the exponential of ((2v − 1)·|2v − 1| + 1) / 2.
class qkParameterTypeWarpedExp : public qkParameterTypeExp
{
public:
    qkParameterTypeWarpedExp(float minimum, float maximum, std::string units);
    static float warp(float value) noexcept;
    static float unwarp(float warped) noexcept;
    float value2float(float value) const override;
    void value2string(char* buffer, float value) const override;
    void units2string(char* buffer, float value) const override;
    float string2value(const char* text, float current) const override;
};

// An oscillator's wave shape over 0..300: the lowest text, then saw, square
// and pulse blends ("40% Saw", "Square", "25% Pulse").
class qkParameterTypeVacuumWave : public qkParameterTypeFloat
{
public:
    explicit qkParameterTypeVacuumWave(std::string lowestText);
    void value2string(char* buffer, float value) const override;

private:
    const std::string m_lowest;
};

// Byte blocks keyed by number, for the editor's own state; the part only
// owns it and hands it out ('esbf').
class EditStateBuffer
{
public:
    EditStateBuffer() = default;
    virtual ~EditStateBuffer();
    EditStateBuffer(const EditStateBuffer&) = delete;
    EditStateBuffer& operator=(const EditStateBuffer&) = delete;
    // Replaces the block under `key` with a copy of `length` bytes.
    virtual void store(long key, const void* data, int length);
    // The block under `key` and its length; null when there is none.
    const unsigned char* find(long key, int& length) const;
    std::size_t size() const noexcept { return m_blocks.size(); }

private:
    std::map<long, std::vector<unsigned char>> m_blocks;
};

// A value the host side writes and the audio thread reads: a relaxed atomic
// that reads and assigns like the plain value (no ordering between fields
// is needed; voices smooth what they read).
template <class T> class SharedValue
{
public:
    constexpr SharedValue(T value = T()) noexcept
        : m_value(value)
    {
    }
    SharedValue(const SharedValue& other) noexcept
        : m_value(other.get())
    {
    }
    SharedValue& operator=(const SharedValue& other) noexcept
    {
        m_value.store(other.get(), std::memory_order_relaxed);
        return *this;
    }
    SharedValue& operator=(T value) noexcept
    {
        m_value.store(value, std::memory_order_relaxed);
        return *this;
    }
    operator T() const noexcept { return get(); }
    T get() const noexcept { return m_value.load(std::memory_order_relaxed); }

private:
    std::atomic<T> m_value;
};

// The synthesis values the parameters derive (units of the voice's own
// arithmetic: log frequencies, per-tick coefficients, gains). setParameter
// writes them on the host side while voices read them on the audio thread.
struct AnaloguePolyValues {
    SharedValue<int> polyphony = 8;
    SharedValue<bool> doubling = true;
    SharedValue<float> doublingDetune = 0.0f;
    SharedValue<float> doublingRatio = 1.0f;
    SharedValue<float> glide = 0.0f;
    SharedValue<float> osc1RangeOffset = 0.0f;
    SharedValue<float> osc1Offset = 0.0f;
    SharedValue<float> shape1 = 0.0f;
    SharedValue<float> envToShape1 = 0.0f;
    SharedValue<bool> osc1Quad = false;
    SharedValue<float> quadDetune1 = 0.0f;
    SharedValue<float> osc2RangeOffset = 0.0f;
    SharedValue<float> osc2Offset = 0.0f;
    SharedValue<float> shape2 = 0.0f;
    SharedValue<float> envToShape2 = 0.0f;
    SharedValue<bool> osc2Quad = false;
    SharedValue<float> quadDetune2 = 0.0f;
    SharedValue<bool> sync = false;
    SharedValue<float> osc2Phase = 0.0f;
    SharedValue<float> osc1Gain = 0.0f;
    SharedValue<float> osc2Gain = 0.0f;
    SharedValue<float> ringGain = 0.0f;
    SharedValue<float> driveGain = 0.0f;
    SharedValue<float> driveAsymmetry = 0.0f;
    SharedValue<float> cutoff = 0.0f;
    SharedValue<float> damping = 1.0f;
    SharedValue<float> slope = 0.0f;
    SharedValue<float> filterInputGain = 0.0f;
    SharedValue<float> poleFactor = 0.0f;
    SharedValue<float> saturation = 0.0f;
    SharedValue<float> contourOffset = 0.0f;
    SharedValue<float> envToCutoff = 0.0f;
    SharedValue<float> keyTrack = 0.0f;
    SharedValue<float> env1Attack = 0.0f;
    SharedValue<float> env1Decay = 0.0f;
    SharedValue<float> env1Sustain = 0.0f;
    SharedValue<float> env1Release = 0.0f;
    SharedValue<float> env2Attack = 0.0f;
    SharedValue<float> env2Decay = 0.0f;
    SharedValue<float> env2Sustain = 0.0f;
    SharedValue<float> env2Release = 0.0f;
    SharedValue<float> env3StartLevel = 0.0f;
    SharedValue<float> env3StartTime = 0.0f;
    SharedValue<float> slope1Length = 0.0f;
    SharedValue<bool> slope1Falling = false;
    SharedValue<float> slope2Length = 0.0f;
    SharedValue<bool> slope2Falling = false;
    SharedValue<int> env3Dest = 0;
    SharedValue<int> lfo1Dest = 0;
    SharedValue<float> lfo1Scale = 0.0f;
    SharedValue<float> lfo1Depth = 0.0f;
    SharedValue<int> mod1Source = 1;
    SharedValue<float> mod1Depth = 0.0f;
    SharedValue<int> mod1Dest = 1;
    SharedValue<float> lfo2Depth = 0.0f;
    SharedValue<int> lfo2Dest = 1;
    SharedValue<float> lfo1Fade = 0.5f;
    SharedValue<float> lfo2Fade = 0.5f;
    SharedValue<float> ampShape = 0.0f;
    SharedValue<float> ampLevel = 0.0f;
    SharedValue<float> width = 0.0f;
    SharedValue<float> velo2Amp = 0.0f;
    SharedValue<float> velo2Hpf = 0.0f;
    SharedValue<float> velo2Lpf = 0.0f;
};

// The part-wide clock of one LFO: its rate values and running phase.
struct AnaloguePolyLfoClock {
    SharedValue<bool> sync = false;
    SharedValue<bool> drift = false;
    SharedValue<float> beatLength = 1.0f;
    SharedValue<float> freeIncrement = 0.0f;
    SharedValue<int> driftSegment = 20;
    // Running state (zero after reset, the inner countdown 1).
    double phase = 0.0;
    int segmentCountdown = 0;
    float previousTarget = 0.0f;
    float nextTarget = 0.0f;
    float counter = 0.0f;
    SharedValue<int> innerCountdown = 1;
};

class AnaloguePoly : public qkDSP, public ZqVoiceUser
{
public:
    static constexpr long kParameters = 68;
    enum Parameter : long {
        EASY_COMPLEXITY = 0,
        EASY_TONE,
        EASY_PUNCH,
        EASY_LENGTH,
        EASY_FAT,
        EASY_CONTOUR,
        EASY_MOD,
        EASY_EMPH,
        Polyphony,
        Doubling,
        DoublingDetune,
        GlideTime,
        Osc1Range,
        Osc1Fine,
        Osc1Shape,
        Osc1EnvShape,
        Osc1Quad,
        Osc1QuadDetune,
        Osc2Range,
        Osc2Fine,
        Osc2Shape,
        Osc2EnvShape,
        Osc2Quad,
        Osc2QuadDetune,
        Osc2Sync,
        Osc2Phase,
        MixOsc1,
        MixOsc2,
        MixRing,
        MixDrive,
        LpfCutoff,
        LpfReso,
        LpfSlope,
        LpfDrive,
        LpfEnv,
        LpfKey,
        Env1Att,
        Env1Dec,
        Env1Sus,
        Env1Rel,
        Env2Att,
        Env2Dec,
        Env2Sus,
        Env2Rel,
        Env3StartLevel,
        Env3AttackTime,
        Env3Slope1,
        Env3Slope2,
        Env3Dest,
        LFO1Dest,
        LFO1Depth,
        Mod1Source,
        Mod1Depth,
        Mod1Dest,
        Mod2Depth,
        Mod2Dest,
        LFO1DepthFade,
        LFO2DepthFade,
        ModLfoRate,
        ModLfoMode,
        ModLfo2Rate,
        ModLfo2Mode,
        AmpShape,
        AmpLevel,
        Width,
        Velo2Amp,
        Velo2Hpf,
        Velo2Lpf,
    };

    static constexpr float LN_SEMI = 0.057762265f;
    static constexpr float LN_OCT = 0.6931472f;
    static constexpr float LN_1000 = 6.9077554f;
    static constexpr float LN_2000 = 7.6009026f;
    static constexpr float LN_2_PI = 1.837877f;
    static constexpr float TWO_PI = 6.2831855f;
    static constexpr float DENORM = 1e-8f;
    static constexpr float SILENT = 1e-6f;
    static constexpr float MAX_PITCH = 0.15f;
    static constexpr int kKeyOffset = -24;
    static constexpr int kExpTableSize = 40000;
    // The LFO sync lengths in beats.
    static const std::array<float, 20>& beatTable();
    // The shared table (the types of the rows whose display follows the state are the defaults).
    static const std::array<qkParameterInfo, kParameters>& parameterTable();
    // e^(i / 1000 − 20), built once.
    static const float* expTable();
    // e^m from the table, m clamped within ±19.99.
    static float tableExp(float m) noexcept;
    // The one-pole coefficient a rate value gives per control tick (at the fixed 44100).
    static float rate(float x) noexcept;
    // The macro bends of the rules in one function (modes 0..6).
    static float easilizedParameter(float v, float m, int mode, float k) noexcept;

    AnaloguePoly(qkDSP_Parent* parent, qkStreamInfo* info, ZqVoiceManager* manager = nullptr);
    ~AnaloguePoly() override;

    bool setData(long id, const void* data, long size) override;
    const char* getData(long id, long& size) override;
    void reset(qkStreamInfo* info) override;
    void resync(long flags, double position) override;
    void render(float** inputs, float** outputs, long frames, long& flags, long offset) override;
    using qkDSP::render;
    long midi(const unsigned char* message) override;
    using qkDSP::midi;
    // A plain MIDI message: a note-on becomes a note record, the rest is read as a record.
    bool midi(const qkMidiMessage& message) override;
    void setParameter(long index, float value) override;
    const qkParameterInfo* getParameterInfo(long index) override;
    // Puts the voice into its fade tail (it stays listed until the fade ends).
    void killVoice(ZqVoice* voice, float* report) noexcept override;
    void stealVoice(ZqVoice* voice) noexcept override;
    void freeVoice(ZqVoice* voice) noexcept override;

    // The voice record's block bytes, for the part factory's row.
    static int voiceBytes() noexcept;
    // Whether this part's voices fit its pool's blocks (it plays nothing otherwise).
    bool voiceRecordFitsPool() const noexcept { return m_recordFits; }
    static AnaloguePolyVoice* recordOf(ZqVoice* voice) noexcept;
    // Doubling rings lent to voices: two for each of the eight voices, for those in their fade tails.
    static constexpr int kRings = 16;
    float bend() const noexcept { return m_bend; }
    float pressure() const noexcept { return m_pressure; }
    ZqRandom& random() noexcept { return m_random; }
    void raiseActivity(float level) noexcept { m_activity = std::max(m_activity.get(), level); }
    float activity() const noexcept { return m_activity.get(); }

    // Writes all 68 stored values without deriving or notifying (the
    // randomizer's restore, which re-applies them itself).
    void storeValues(const float* values) noexcept;
    // The value of a parameter after the macros bent it.
    float effectiveValue(long index) const noexcept { return m_effective[static_cast<std::size_t>(index)]; }
    const AnaloguePolyValues& values() const noexcept { return m_values; }
    const AnaloguePolyLfoClock& lfoClock(int lfo) const noexcept { return m_clocks[lfo & 1]; }
    float sampleRate() const noexcept { return m_sampleRate; }
    float killFade() const noexcept { return m_killFade; }
    float tempoFactor() const noexcept { return m_tempoFactor; }
    bool polyphonyChanged() const noexcept { return m_polyphonyChanged; }
    AnalogueRandomizer* randomizer() const noexcept { return m_randomizer.get(); }
    EditStateBuffer* editState() const noexcept { return m_editState.get(); }

    // 'CADi', 'CADs', 'esbf', 'rand' and the effective values (77).
    static constexpr long kEffectiveValues = 77;

protected:
    // Raised and lowered by render, read by getData('CADs') on the host side.
    SharedValue<float> m_activity = 0.0f;
    SharedValue<float> m_tempoFactor = 0.125f;
    std::array<AnaloguePolyLfoClock, 2> m_clocks {};
    MonoNotes m_notes;
    SharedValue<bool> m_polyphonyChanged = false;

private:
    // The rule of parameter i with its effective value v and step.
    void applyRule(long index, float v, float old, int step);
    void reapply(long index) { setParameter(index, getParameter(index)); }
    void lfoRate(int lfo, float x);
    float destinationScale(int destination) const noexcept;
    float up(float v, float m, float k) const noexcept { return easilizedParameter(v, m, 0, k); }
    float centre(float v, float m, float k) const noexcept { return easilizedParameter(v, m, 4, k); }
    float centreDead(float v, float m, float k) const noexcept;
    float macro(long index) const noexcept { return m_macros[static_cast<std::size_t>(index)]; }
    void setType(long index, const qkParameterType* type);
    void noteOn(const ZqNoteOn& note, float brightness, float sustain, float pan) noexcept;
    void noteOff(int note) noexcept;
    void killNote(int note) noexcept;
    void killAll() noexcept;
    void advanceClocks(long frames) noexcept;
    float* takeRing() noexcept;
    void returnRing(ZqVoice* voice) noexcept;

    std::array<qkParameterInfo, kParameters> m_info;
    std::array<float, kParameters> m_effective {};
    std::array<float, 8> m_macros {};
    AnaloguePolyValues m_values;
    float m_sampleRate = 44100.0f;
    float m_inverseRate = 1.0f / 44100.0f;
    float m_driftScale = 500.0f;
    float m_ln20 = 0.0f;
    float m_ln10 = 0.0f;
    float m_lnMiddleC = 0.0f;
    float m_killFade = 0.0f;
    int m_maxFrames = 1024;
    int m_lastNote = 48;
    float m_tuning = 0.0f;
    float m_bend = 0.0f;
    float m_pressure = 0.0f;
    std::int32_t m_statusRead = 0;
    std::array<std::int32_t, 5> m_cadInfo { { 2, 2, 1, 1, 6 } };
    bool m_glidePending = false;
    int m_glideSource = 0;
    bool m_recordFits = true;
    ZqRandom m_random;
    std::unique_ptr<float[]> m_rings;
    std::array<bool, kRings> m_ringInUse {};
    std::unique_ptr<ZqVoiceManager> m_ownVoices;
    std::unique_ptr<EditStateBuffer> m_editState;
    std::unique_ptr<AnalogueRandomizer> m_randomizer;
};
