#pragma once
// The voice synth base: ZqSynth is the abstract part of the polyphonic voice
// synths, ZqSynthVoice the state every one of their voices begins with. The
// base owns the 192 voice parameters (key and velocity ranges, mono and
// legato with a note stack, glide, polyphony limits, note-on delay, pitch,
// filter settings, a filter and an amplitude envelope, level and pan,
// one-shot, two part LFOs and a 16-row modulation matrix), the MIDI of
// notes, pedals and controllers, and the voice life cycle; a derived part
// adds the sound source and its own parameters (k of them in front of the
// base's, more after them), starts voices in noteOn and renders them.
//
// Voices live in the voice pool's raw blocks (ZqVoiceSlot): a derived voice
// record begins with ZqSynthVoice, is trivially destructible and must fit a
// block; a part whose record does not fit plays nothing (logged once, when
// it is bound to its pool).
//
// Threads. render, midi, noteOn and every voice operation run on the audio
// thread and allocate, lock and log nothing. setParameter and setData come
// from the host side while render runs: what they derive is stored in
// relaxed atomics and counted in a change counter (release) that each voice
// compares (acquire) at its next render; the matrix rows and the envelope
// and LFO settings carry their own versions. The patch settings record is
// copied into atomics, never kept as a pointer into the patch.

#include "soundengine/dsp/keyvelrange.h"
#include "soundengine/dsp/voice/controlvalue.h"
#include "soundengine/dsp/voice/envelope.h"
#include "soundengine/dsp/voice/modmatrix.h"
#include "soundengine/dsp/voice/modulator.h"
#include "soundengine/dsp/zqrandom.h"
#include "soundengine/framework/zqnoteon.h"
#include "soundengine/framework/zqvoice.h"
#include "soundengine/parts/synths/notestacks.h"
#include "soundengine/framework/qkdsp.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class ZqSynth;

// The state of one voice of a voice synth; derived voice records begin with it.
struct ZqSynthVoice {
    static constexpr float LNSEMI = 0.057762265f;
    static constexpr float SILENT = 1e-6f;
    static constexpr float DENORM = 1e-8f;
    static constexpr int kMaxRoutes = 2 + ModMatrixParams::kNumRows;
    enum State : int { kKilled = 0, kReleased = 1, kSustained = 2, kSostenuto = 3, kHeld = 4 };

    // Voice start (every field a voice reads is set: the block is reused).
    void noteOn(const ZqNoteOn* msg, ZqSynth* owner, bool glide) noexcept;
    // Mono legato: the sounding voice moves to the message's note.
    void noteOnLegato(const ZqNoteOn* msg, bool glide) noexcept;
    // Kill (fast fade) or release; `releaseValue` (0..1) replaces the release
    // velocity unless that was set negative.
    void noteOff(bool kill, float releaseValue) noexcept;
    void partParamUpdate() noexcept;
    void modMatrixUpdate() noexcept;
    // Null as a modifier for "-" and the functions; sources above 32 read 0.
    float* getModSourcePointer(int index, bool forModifier) noexcept;
    float* getModDestPointer(int index) noexcept;
    void controlRateUpdate() noexcept;
    // The render protocol around a source that makes one sample per frame
    // (`source.sample(*this)`, with `source.controlStep(*this)` after each
    // control step): the delay countdown, the parameter pick-up, the ramped
    // gains into both channels, then the stealing priority and whether the
    // voice lives on.
    template <class Source> void renderMono(float* left, float* right, long frames, Source& source) noexcept;
    // The same for a source of two channels (`source.sample(*this, l, r)`).
    template <class Source> void renderStereo(float* left, float* right, long frames, Source& source) noexcept;

    int state() const noexcept { return header ? header->state : kKilled; }
    void setState(int value) noexcept
    {
        if (header)
            header->state = value;
    }

    ZqVoice* header = nullptr;
    ZqSynth* synth = nullptr;
    int note = 0;
    bool alive = false;
    int seenChange = 0;
    int seenMatrix = 0;
    int controlCountdown = 1;
    int controlPeriod = 32;
    float controlInverse = 1.0f / 32.0f;
    long delayCountdown = 0;

    Modulator lfo[4];
    float lfoOut[4] = {};
    Envelope filterEnv;
    Envelope ampEnv;
    float filterEnvOut = 0.0f;
    float ampEnvOut = 0.0f;

    float leftGain = 0.0f;
    float rightGain = 0.0f;
    float leftStep = 0.0f;
    float rightStep = 0.0f;

    // Modulated values: logs during the control step, then a frequency ratio
    // (pitch) and a normalised angular frequency (cutoff).
    float pitch = 0.0f;
    float cutoff = 0.0f;
    float resonance = 0.0f;
    float amplitude = 0.0f;
    float pan = 0.5f;
    float derivedPitchOffset = 0.0f;

    float glideTarget = 0.0f;
    float glideCurrent = 0.0f;
    float velocityCutoff = 0.0f;
    float cutoff2 = 0.0f;
    float noteGain = 1.0f;
    float panBase = 0.5f;

    // The part's values as of the last pick-up.
    float partPitchOffset = 0.0f;
    float partCutoff = 0.0f;
    float partResonance = 0.0f;
    float partLevel = 0.0f;
    float partPan = 0.0f;
    float partFilterEnvDepth = 0.0f;
    float filterKeytrack = 0.0f;
    float glideCoefficient = 1.0f;

    int routeCount = 0;
    ModMatrixRow routes[kMaxRoutes];

    // Modulation sources and destinations of the voice's own.
    float legato = 0.0f;
    float velocity = 0.0f;
    float releaseVelocity = 0.5f;
    float key = 0.0f;
    float zero = 0.0f;
    float one = 1.0f;
    float random = 0.0f;
    float alternate = 0.0f;
    float sink = 0.0f;
    float delayValue = 0.0f;
    float busA = 0.0f;
    float busB = 0.0f;
    float lfo3Rate = 0.0f;
    float lfo4Rate = 0.0f;
    float polyPressure = 0.0f;

private:
    void setupRoute(int index, const ModMatrixParams::Row& row) noexcept;
    void evaluateRoutes() noexcept;
    void computeGains(bool ramp) noexcept;
    void finishRender() noexcept;
};

// The three own values the sampler and the super-analogue synth carry ahead of the base's
// parameters: Detune, Shape and Sub (Sub kept squared), published for the render.
class ZqSynthShapeValues
{
public:
    enum Index : long { kDetune = 0, kShape = 1, kSub = 2 };

    // Stores the stored (0..1) value of `index`; false when it is none of the three.
    bool store(long index, float v) noexcept
    {
        switch (index) {
        case kDetune:
            m_detune.store(v, std::memory_order_relaxed);
            return true;
        case kShape:
            m_shape.store(v, std::memory_order_relaxed);
            return true;
        case kSub:
            m_sub.store(v * v, std::memory_order_relaxed);
            return true;
        default:
            return false;
        }
    }
    float detune() const noexcept { return m_detune.load(std::memory_order_relaxed); }
    float shape() const noexcept { return m_shape.load(std::memory_order_relaxed); }
    float sub() const noexcept { return m_sub.load(std::memory_order_relaxed); }

private:
    std::atomic<float> m_detune { 0.5f };
    std::atomic<float> m_shape { 0.0f };
    std::atomic<float> m_sub { 0.0f };
};

class ZqSynth : public qkDSP, public ZqVoiceUser
{
public:
    static constexpr int kBaseParameters = 192;
    static constexpr int kPublicBaseParameters = 186;
    static constexpr int kControlPeriod = 32;
    static constexpr int kSettingsWords = 29;

    // Relative indices r of the base parameters (absolute b + r).
    enum BaseParameter : int {
        kMidiMute = 0,
        kKeyLow = 1,
        kKeyLowFade = 2,
        kKeyHigh = 3,
        kKeyHighFade = 4,
        kVelLow = 5,
        kVelLowFade = 6,
        kVelHigh = 7,
        kVelHighFade = 8,
        kMono = 9,
        kMonoMode = 10,
        kLegato = 11,
        kKeyPoly = 12,
        kMaxPoly = 13,
        kPriority = 14,
        kUnisonVoices = 15,
        kUnisonDetune = 16,
        kUnisonPan = 17,
        kDelaySync = 18,
        kDelay = 19,
        kOctave = 20,
        kSemitones = 21,
        kCents = 22,
        kPitchKeytrack = 23,
        kPitchBend = 24,
        kGlideMode = 25,
        kGlideTime = 26,
        kFilterMode = 27,
        kCutoff = 28,
        kResonance = 29,
        kFilterKeytrack = 30,
        kFilterRootKey = 31,
        kFilterVelSens = 32,
        kFilterEnvDepth = 33,
        kFilterEnvInvert = 34,
        kFiltEnvOn = 35,
        kFilterEnvFirst = 36,
        kFiltSync = 57,
        kLevel = 58,
        kPan = 59,
        kAmpEnvFirst = 60,
        kAmpSync = 81,
        kRedamper = 82,
        kOverlap = 83,
        kOneShot = 84,
        kOneShotAbove = 85,
        kLfo3First = 86,
        kLfo4First = 96,
        kMatrixFirst = 106,
        kMod3Name = 186,
        kMod3Data = 187,
        kMod4Name = 188,
        kMod4Data = 189,
        kFiltEnvName = 190,
        kAmpEnvName = 191,
    };
    enum GlideMode : int { kGlideOff = 0, kGlideLegato = 1, kGlideOn = 2 };
    // The longest text the four name parameters keep.
    static constexpr long kMaxTextBytes = 1024;

    // The 192 entries of the base (indices relative to b).
    static const qkParameterInfo* zqSynthParamInfo();

    // Binds the part to its patch's voice pool (or `manager` without a patch).
    ZqSynth(qkDSP_Parent* parent, qkStreamInfo* info, ZqVoiceManager* manager = nullptr);
    ~ZqSynth() override;

    bool setData(long id, const void* data, long length) override;
    const char* getData(long id, long& length) override;
    void reset(qkStreamInfo* info) override;
    void resync(long flags, double beat) override;
    // The part-level step derived renders call first (smoothing, LFO 3 and 4 phases).
    void render(float** inputs, float** outputs, long frames, long& flags, long offset) override;
    using qkDSP::render;
    long midi(const unsigned char* message) override;
    using qkDSP::midi;
    void setParameter(long index, float value) override;
    const qkParameterInfo* getParameterInfo(long index) override;

    virtual const qkParameterType& getModMatrixDisplay(int index) const;
    // Destinations from 19 on; null (the sink) in the base.
    virtual float* getModDestPointer(ZqSynthVoice* voice, int index);
    // Starts a voice for `msg`; 1 when one started.
    virtual long noteOn(const ZqNoteOn* msg, bool glide) = 0;
    void killVoice(ZqVoice* voice, float* report) noexcept override;

    // --- what voices read ---------------------------------------------------------------
    int baseIndex() const noexcept { return m_base; }
    int changeCount() const noexcept { return m_changeCount.get(); }
    int matrixVersion() const noexcept { return m_matrix.version() + m_settingsVersion.get(); }
    float sampleRate() const noexcept { return m_sampleRate; }
    float pitchKeytrack() const noexcept { return m_pitchKeytrack; }
    float partPitchOffset() const noexcept { return m_partPitchOffset; }
    float cutoffBase() const noexcept { return m_cutoffBase; }
    float levelGain() const noexcept { return m_levelGain; }
    float smoothedLevelGain() const noexcept { return m_smoothed[kSmoothLevel]; }
    float glideCoefficient() const noexcept { return m_glideCoefficient; }
    int glideMode() const noexcept { return m_glideMode; }
    bool isMono() const noexcept { return m_mono; }
    bool sustainDown() const noexcept { return m_sustainDown; }
    bool sostenutoDown() const noexcept { return m_sostenutoDown; }
    int heldNotes() const noexcept { return m_monoNotes.numHeldNotes(); }
    // False when the part's voice record does not fit the pool's blocks.
    bool canPlay() const noexcept { return m_recordFits; }
    // The voice record of a voice of this part.
    static ZqSynthVoice* recordOf(ZqVoice* voice) noexcept { return ZqVoiceSlot::record<ZqSynthVoice>(voice); }
    // The generator of the voices' "Random" source: the part's own xorshift,
    // scaled as the process rand is (2^-31); seedable for tests.
    ZqRandom& random() noexcept { return m_random; }

protected:
    // Instead of initParams: the derived table (k entries, then those after
    // the base's from k + 192 on), k and the total count.
    void initZqSynthParams(const qkParameterInfo* table, long k, long total);
    // Tells the voices that a derived part's own parameter changed.
    void markChanged() noexcept { m_changeCount.bump(); }
    // Modulation destinations of the derived synth's own after the base's 19
    // (handed out by getModDestPointer); set once at construction.
    void setModDestinationCount(int count) { m_matrix.setDestinationCount(count); }
    // The route displays with the synth's own "Detune" as destination 19 (for synths that count 20).
    const qkParameterType& detuneRouteDisplay(int index) const;
    // The derived voice record's size; a record that does not fit plays nothing.
    void setVoiceRecordBytes(int bytes);
    // Allocates a voice and starts a fresh record of type V in it; null when
    // the pool has none or the record does not fit.
    template <class V> V* allocSynthVoice() noexcept
    {
        static_assert(std::is_base_of_v<ZqSynthVoice, V>, "synth voice records begin with ZqSynthVoice");
        if (!m_recordFits)
            return nullptr;
        ZqVoice* voice = allocVoice(0, nullptr);
        if (!voice)
            return nullptr;
        V* record = ZqVoiceSlot::emplace<V>(voice);
        record->header = voice;
        return record;
    }
    // Unlinks and frees every voice that reported itself finished.
    void freeFinishedVoices() noexcept;
    void updatePitch() noexcept;

private:
    friend struct ZqSynthVoice;
    enum Smoothed : int {
        kSmoothCutoff,
        kSmoothFilterDepth,
        kSmoothLevel,
        kSmoothPan,
        kSmoothModWheel,
        kSmoothPressure,
        kNumSmoothed
    };

    float value(int r) const noexcept { return getParameter(m_base + r); }
    int intValue(int r) noexcept;
    float settingsFloat(int word) const noexcept;
    std::int32_t settingsInt(int word) const noexcept;
    void applyFilterEnvDepth() noexcept;
    void releaseVoice(ZqSynthVoice& voice, float releaseValue) noexcept;
    long noteOff(int note, bool kill, float releaseValue) noexcept;
    long controller(int number, float v) noexcept;
    void setSustain(bool down) noexcept;
    void setSostenuto(bool down) noexcept;
    void applyPolyLimits() noexcept;

    int m_base = 0;
    std::vector<qkParameterInfo> m_table;
    ControlVersion m_changeCount;
    ControlVersion m_settingsVersion;
    std::array<std::atomic<std::uint32_t>, kSettingsWords> m_settings;
    bool m_recordFits = true;

    float m_sampleRate = 44100.0f;
    float m_inverseRate = 1.0f / 44100.0f;
    float m_cutoffFloor = 0.0f;
    double m_framesPerBeat = 22050.0;

    ControlValue<int> m_keyLow { 0 }, m_keyHigh { 127 }, m_keyLowFade { 0 }, m_keyHighFade { 0 };
    ControlValue<int> m_velLow { 1 }, m_velHigh { 127 }, m_velLowFade { 0 }, m_velHighFade { 0 };
    ControlValue<int> m_keyPoly { 0 };
    ControlValue<int> m_maxPoly { 0 };
    ControlValue<int> m_voicePriority { 1 };
    ControlValue<int> m_monoPriority { MonoNotes::kLast };
    ControlValue<int> m_glideMode { kGlideOff };
    ControlValue<bool> m_mono { false };
    ControlValue<bool> m_legato { false };
    ControlValue<bool> m_midiMute { false };
    ControlValue<bool> m_delaySync { false };
    ControlValue<bool> m_filterEnvOn { true };
    ControlValue<float> m_noteOnDelay { 0.0f };
    ControlValue<float> m_glideCoefficient { 1.0f };
    ControlValue<float> m_partPitchOffset { 0.0f };
    ControlValue<float> m_cutoffBase { 0.0f };
    ControlValue<float> m_resonance { 0.0f };
    ControlValue<float> m_filterKeytrack { 0.0f };
    ControlValue<float> m_rootKeyOffset { 0.0f };
    ControlValue<float> m_velocityCutoff { 0.0f };
    ControlValue<float> m_filterEnvDepth { 0.0f };
    ControlValue<float> m_levelBeforeExpression { 0.25f };
    ControlValue<float> m_levelGain { 0.25f };
    ControlValue<float> m_panOffset { 0.0f };
    ControlValue<int> m_oneShotAbove { 999 };
    ControlValue<float> m_pitchKeytrack { 1.0001f };
    ControlValue<float> m_patchTranspose { 0.0f };
    ControlValue<float> m_pitchBend { 0.0f };
    ControlValue<float> m_fineTune { 0.0f };
    ControlValue<int> m_transposition { 0 };
    ControlValue<bool> m_pitchBendEnabled { true };
    ControlValue<float> m_expression { 1.0f };
    std::atomic<bool> m_smoothing { false };

    EnvelopeParams m_filterEnvParams;
    EnvelopeParams m_ampEnvParams;
    ModulatorParams m_lfo3;
    ModulatorParams m_lfo4;
    // The patch's LFO 1 and 2: stand-ins owned by the part until the patch offers its own.
    ModulatorParams m_patchLfo[2];
    ModMatrixParams m_matrix;
    std::string m_texts[4];

    // Audio-thread state.
    float m_smoothed[kNumSmoothed] = {};
    float m_knobs[6] = {};
    float m_lastGlideTarget = 0.0f;
    int m_alternation = 0;
    float m_modWheel = 0.0f, m_breath = 0.0f, m_controller3 = 0.0f, m_foot = 0.0f, m_sustain = 0.0f, m_softPedal = 0.0f,
          m_pressure = 0.0f, m_bendPosition = 0.0f;
    bool m_sustainDown = false;
    bool m_sostenutoDown = false;
    SostenutoNotes m_sostenutoNotes;
    MonoNotes m_monoNotes;
    ZqRandom m_random { ZqRandom::seedFor("ZqSynth", 0) };
};

template <class Source> void ZqSynthVoice::renderMono(float* left, float* right, long frames, Source& source) noexcept
{
    struct Both {
        Source& mono;
        void controlStep(ZqSynthVoice& voice) noexcept { mono.controlStep(voice); }
        void sample(ZqSynthVoice& voice, float& l, float& r) noexcept { l = r = mono.sample(voice); }
    } both { source };
    renderStereo(left, right, frames, both);
}

template <class Source> void ZqSynthVoice::renderStereo(float* left, float* right, long frames, Source& source) noexcept
{
    long start = 0;
    if (delayCountdown != 0) {
        delayCountdown -= frames;
        if (delayCountdown >= 0) {
            alive = true;
            return;
        }
        start = frames + delayCountdown;
        delayCountdown = 0;
    }
    if (seenChange != synth->changeCount())
        partParamUpdate();
    // A control step falls on the frame where the countdown reaches 0 (the
    // first frame after a note-on); between steps the gains ramp in registers.
    long i = start;
    while (i < frames) {
        if (controlCountdown <= 1) {
            controlCountdown = controlPeriod + 1;
            controlRateUpdate();
            source.controlStep(*this);
        }
        const long n = std::min<long>(controlCountdown - 1, frames - i);
        float lg = leftGain;
        float rg = rightGain;
        const float ls = leftStep;
        const float rs = rightStep;
        for (long k = i; k < i + n; ++k) {
            float l = 0.0f;
            float r = 0.0f;
            source.sample(*this, l, r);
            left[k] += l * lg;
            lg += ls;
            right[k] += r * rg;
            rg += rs;
        }
        leftGain = lg;
        rightGain = rg;
        controlCountdown -= static_cast<int>(n);
        i += n;
    }
    finishRender();
}
