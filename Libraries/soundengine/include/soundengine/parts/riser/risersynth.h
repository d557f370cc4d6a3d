#pragma once
// The riser synth: plays one rise at a time. A note chooses the rise's
// length (16 bars down to a quarter beat in the stream's tempo); two riser
// voices, one per channel, turn the rise position 0..1 into sound through
// seventeen sweeps, with a noise player over fourteen stereo noises, a
// beat-synced pumper, stereo width and balance, a 10 ms fade-in and a
// click-free restart. Releasing the last note ends the rise and hands the
// tail to the part's drop. Presets come from ".tfx" files.
//
// Threads. render and midi run on the audio thread and allocate, lock and
// log nothing: render only tries the preset lock and renders one silent
// block when a preset is loading. Parameters set on the control side are
// stored and marked; render applies the marked ones at the start of its
// next block, so a preset is never heard half-applied. getData reads only
// atomics. idle reports changed sweep groups.

#include "soundengine/dsp/floatbuffer.h"
#include "soundengine/dsp/heldnotes.h"
#include "soundengine/parts/riser/riser.h"
#include "soundengine/framework/qkdsp.h"

#include <array>
#include <atomic>
#include <mutex>
#include <string>

class Drop;
class Sample;

// The text after the last "/" of a UTF-8 path (all of it without one; empty for null).
std::string extractFileName(const char* path);
// Characters before the first zero, at most `maximum` (0 when maximum < 1).
int safeStrLen(const char* text, int maximum);

class RiserSynth : public qkDSP, public RiserNoiseSource
{
public:
    static constexpr int kParameters = 118;
    static constexpr int kNoises = 14;
    static constexpr int kSweepGroups = 18;
    enum Data : long {
        kPresetName = 1030,
        kPresetPath = 1031,
        kStop = 1032,
        kNoiseSamples = 1033,
        kPositions = 1034,
        kRandomise = 1035,
        kLoadPreset = 1036,
        kLengthSeconds = 1037,
        kSounding = 1038,
        kReportedPosition = 1039,
        kKeyText = 1040,
        kKeyChanged = 1041,
        kTimeSinceEnd = 1042,
        kFirstSweepChanged = 1000,
    };
    static constexpr int kPartStateMagic = 1089;
    static constexpr int kPartStateBytes = 260;
    enum State : int { kIdle = 0, kRising = 1, kEnded = 2 };
    enum Parameter : int {
        kSweepFreqBegin = 13,
        kSweepFreqClose = 14,
        kSweepFreqDepth = 16,
        kSweepOscMode = 80,
        kChordOscMode,
        kFilterMode,
        kFilterNoiseActive,
        kFilterSweepActive,
        kFilterChordActive,
        kLFOShape,
        kLFOReserved,
        kLFO2Shape,
        kLFO2Reserved,
        kLFO2Rate,
        kSyncMode,
        kSyncOffsetBars,
        kSyncOffsetFine,
        kChordMode,
        kChordTranspose,
        kPumperRate,
        kPumperDepth,
        kFilterDistMode,
        kStereoWidth,
        kInverted,
        kSweepFreqNotes,
        kChordFollowSweep = 107,
        kMasterLowCut,
        kLowCutFrequency,
        kLockEffects,
        kLockDecay,
        kLockPumper,
        kTransposeUpSwitchNote,
        kTuneMode,
        kKeyAndScale,
        kUnused3,
        kUnused4,
    };

    RiserSynth(qkDSP_Parent* parent = nullptr, qkStreamInfo* info = nullptr);
    ~RiserSynth() override;

    bool setData(long id, const void* data, long size) override;
    const char* getData(long id, long& size) override;
    void reset(qkStreamInfo* info) override;
    void resync(long flags, double jump) override;
    void repitch() override;
    using qkDSP::render;
    void render(float** inputs, float** outputs, long frames, long& flags, long offset) noexcept override;
    using qkDSP::midi;
    long midi(const unsigned char* message) override;
    bool midi(const qkMidiMessage& message) override;
    void idle() override;
    void setParameter(long index, float value) override;
    const qkParameterInfo* getParameterInfo(long index) override;

    float getNoiseSignal(double rateFactor, float morph, int channel) noexcept override;
    static float getPumperValue(float phase) noexcept;
    // Beats of the LFO B and pumper rate choices.
    static float rateBeats(int choice) noexcept;

    // The riser part wires the drop; null until then.
    void setDrop(Drop* drop) noexcept { m_drop = drop; }

    // Control side: loads a preset under the lock; false when it did not read.
    bool loadTFX(const char* path, long length);
    void randomise();
    void tune() noexcept;

    // Read by tests and tools (atomics).
    int state() const noexcept { return m_state.load(std::memory_order_relaxed); }
    double position() const noexcept { return m_position; }
    float lengthBeats() const noexcept { return m_lengthBeats.load(std::memory_order_relaxed); }
    double pitchRatio() const noexcept { return m_pitchRatio.load(std::memory_order_relaxed); }
    const char* keyText() const noexcept { return m_keyText.data(); }
    float pumperGain() const noexcept { return m_pumperGain; }
    const Riser& voice(int i) const noexcept { return m_voice[static_cast<std::size_t>(i)]; }

private:
    void apply(long index) noexcept;
    void applyPending() noexcept;
    void applySweepMember(int index, float value) noexcept;
    void updateRiserChordNotes(int transpose) noexcept;
    float noteLength(int note) const noexcept;
    void startRise() noexcept;
    void calcKeyString(int chord) noexcept;
    void setPresetPath(const char* path, long length);
    void randomizeParam(int index, float spread, float keep);
    double noteFrequency(int note, int transpose) const noexcept;
    int choice(long index) const noexcept;
    const qkParameterType* typeOf(long index) const noexcept;
    void takeStreamFigures() noexcept;

    std::array<Riser, 2> m_voice;
    double m_position = 0.0;
    std::atomic<double> m_reportedPosition { 0.0 };
    double m_lastIncrement = 0.0;
    std::atomic<float> m_timeSinceEnd { -1.0f };
    std::atomic<bool> m_inversionChanged { false };
    std::atomic<float> m_lengthBeats { 4.0f };
    bool m_noteHeld = false;
    int m_chordMode = 0;
    int m_chordTranspose = 0;
    float m_lfo2Beats = 2.0f;
    float m_pumperBeats = 2.0f;
    float m_pumperDepth = 0.0f;
    int m_filterType = 0;
    float m_stereoWidth = 0.8f;
    float m_fadeStep = 0.0f;
    float m_fade = 0.0f;
    HeldNotes m_heldNotes;
    float m_pumperGain = 1.0f;
    float m_pumperSmoothing = 0.1f;
    FloatBuffer m_positionBuffer;
    int m_positionBufferLength = 0;
    std::atomic<double> m_pitchRatio { 1.0 };
    std::atomic<int> m_state { kIdle };
    Drop* m_drop = nullptr;
    std::string m_presetPath;
    std::string m_presetName;
    bool m_inverted = false;
    bool m_synced = false;
    bool m_sweepFreqNotes = false;
    float m_beatsPerBar = 4.0f;
    float m_beatsPerFrame = 0.0f;
    float m_framesPerBeat = 22050.0f;
    std::atomic<float> m_tempo { 120.0f };
    int m_transposeSwitch = 0;
    std::array<float, 2> m_clickCarry {};
    std::array<float, 2> m_lastOut {};
    float m_sampleRate = 44100.0f;
    float m_inverseSampleRate = 1.0f / 44100.0f;
    std::array<const Sample*, kNoises> m_noise {};
    std::atomic<bool> m_noiseLoaded { false };
    double m_noiseRate = 44100.0;
    double m_noiseFrames = 0.0;
    double m_noisePosition = 0.0;
    std::array<std::atomic<bool>, kSweepGroups> m_sweepChanged {};
    std::atomic<bool> m_chordNotesDirty { true };
    std::atomic<bool> m_keyChanged { false };
    int m_tuneMode = 1;
    int m_setKey = 0;
    int m_setChord = 0;
    int m_keyChord = 0;
    std::array<char, 8> m_keyText { { 'C', 0 } };
    std::array<std::atomic<bool>, kParameters> m_pending {};
    std::atomic<bool> m_anyPending { false };
    std::array<float, Riser::kSweeps> m_sweepValues {};
    std::mutex m_lock;

    // getData answers.
    float m_answerFloat = 0.0f;
    int m_answerInt = 0;
    char m_answerByte = 0;
    std::array<char, kPartStateBytes> m_partState {};
    qkParameterInfo m_reportedInfo;
};
