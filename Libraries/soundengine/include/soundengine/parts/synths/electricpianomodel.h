#pragma once
// A modelled electric piano. Each voice is a struck tine whose decaying
// vibration a non-linear pickup reads (an electrostatic and an
// electromagnetic response mixed); a bell partial feeds the pickup and the
// output, a filtered noise burst adds the hammer, and velocity shapes
// level, tone and attack. The summed voices pass through the part's own
// vintage tremolo (tremolo or auto-pan). Its randomizer is handed out
// through 'rand' and hears of every parameter change.
//
// Notes are played 24 semitones down: note 24 plays key 0, notes 23 and
// below are taken without a voice, and note 69's tine vibrates at 110 Hz.
//
// Threads. render, midi and reset run on the audio thread and allocate,
// lock and log nothing; the noise streams and the tremolo are built with
// the part. setParameter may come from another thread: the derived values
// are relaxed atomics that voices read at note-on and each block, and
// Polyphony only stores the voice count, which the audio thread applies to
// the voice user's limit at the next note-on or block.

#include "soundengine/dsp/zqrandom.h"
#include "soundengine/framework/zqvoice.h"
#include "soundengine/framework/qkdsp.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class ElectricPianoRandomizer;
class VintageTremolo;

class ElectricPianoModel : public qkDSP, public ZqVoiceUser
{
public:
    enum PI : long {
        PickupOn = 0,
        PickupType,
        PickupHeight,
        PickupDistance,
        PickupKeytrack,
        VeloToLevel,
        VeloToCharacter,
        Decay,
        DecayKeytrack,
        Attack,
        AttackMode,
        AttackVelo,
        Release,
        BellOn,
        BellMix,
        BellPUMix,
        BellKeytrack,
        BellDecay,
        BellTune,
        BellKey2Tune,
        NoiseOn,
        NoiseMix,
        NoiseDecay,
        NoiseFreq,
        NoiseRand,
        NoiseFreqKeytrack,
        NoiseAttack,
        TremoloOn,
        TremoloDepth,
        TremoloSync,
        TremoloRate,
        TremoloMode,
        Polyphony,
        kParameters, // 33
    };
    static constexpr float ENDDEZIP = 1e-5f;
    static constexpr float SILENT = 1e-6f;
    static constexpr float DENORM = 1e-8f;
    static constexpr float TWO_PI = 6.2831855f;
    static constexpr int kKeyOffset = -24;
    static constexpr long kNoiseFrames = 20000;
    static constexpr int kNoiseStreams = 4;
    static constexpr long kDisplayInfo = 0x43414469; // 'CADi'
    static constexpr long kDisplayStatus = 0x43414473; // 'CADs'
    static constexpr long kRandomizer = 0x72616E64; // 'rand'

    // A voice's record after its block's header.
    struct Voice {
        int key = 0;
        float phase = 0.5f, step = 0.0f;
        float noteBend = 1.0f, bendTarget = 1.0f, bend = 1.0f, bendRamp = 0.0f;
        float amplitude = 0.0f, amplitude0 = 1.0f, decay = 1.0f;
        bool hard = true;
        float peak = 1.0f, peakDecay = 1.0f, ramp = 1.0f, rampStep = 0.0f;
        float height = 0.0f, staticOffset = 0.0f, q = 0.0f, q4 = 0.0f;
        float staticState = 0.0f, magneticState = 0.0f, highPass = 0.01f;
        float staticGain = 0.0f, magneticGain = 0.0f;
        float bellPhase = 0.0f, bellStep = 0.0f, bellEnvelope = 0.0f, bellDecay = 1.0f;
        float bellDry = 0.0f, bellPickup = 0.0f, bellKeyTune = 0.0f;
        bool bellOn = false;
        bool noiseOn = false;
        float noiseGain = 0.0f, noiseEnvelope = 0.0f, noiseDecay = 1.0f;
        float noiseAttack = 1.0f, noiseAttackStep = 0.0f;
        float noiseLeft = 0.0f, noiseRight = 0.0f, noiseCoefficient = 0.0f;
        float randomAmplitude = 1.0f, holdPhase = 0.0f, holdStep = 0.0f, randomDepth = 0.0f;
        float gainLeft = 0.0f, gainRight = 0.0f, level = 0.0f;
        float lastLeft = 0.0f, lastRight = 0.0f, fade = 1.0f;
    };

    static const qkParameterInfo* parameterTable();
    static int voiceBytes() noexcept;
    static Voice* recordOf(ZqVoice* voice) noexcept;
    // The tine's wave over one cycle x in -1..1 (peak 0.328).
    static float tine(float x) noexcept { return x - 1.5f * x * x * x + 0.5f * x * x * x * x * x; }

    // Without a patch (tools, tests) the part plays from `manager`, or from a pool of its own.
    ElectricPianoModel(qkDSP_Parent* parent, qkStreamInfo* info, ZqVoiceManager* manager = nullptr);
    ~ElectricPianoModel() override;
    ElectricPianoModel(const ElectricPianoModel&) = delete;
    ElectricPianoModel& operator=(const ElectricPianoModel&) = delete;

    const char* getData(long id, long& size) override;
    void reset(qkStreamInfo* info) override;
    void resync(long flags, double beat) override;
    void render(float** inputs, float** outputs, long frames, long& flags, long offset) override;
    using qkDSP::render;
    long midi(const unsigned char* message) override;
    using qkDSP::midi;
    // A plain MIDI message (the tools' path): a channel-1 note-on becomes the
    // engine's note record, as the patch makes it; the rest is read as a record.
    bool midi(const qkMidiMessage& message) override;
    void setParameter(long index, float value) override;
    const qkParameterInfo* getParameterInfo(long index) override;
    void killVoice(ZqVoice* voice, float* report) noexcept override;

    int voiceCount() const noexcept { return m_voiceCount.load(std::memory_order_relaxed); }
    float bendFactor() const noexcept { return m_bend; }
    VintageTremolo& tremolo() noexcept { return *m_tremolo; }
    ElectricPianoRandomizer* randomizer() const noexcept { return m_randomizer.get(); }
    // Writes all 33 stored values without deriving or marking an edit (the randomizer's restore).
    void storeValues(const float* values) noexcept;
    // The noise filter's coefficient for `key` at the current settings (bounded to 1).
    float noiseCoefficientFor(int key) const noexcept;

private:
    enum Derived : int {
        kPickupOn,
        kPickupType,
        kSoftHard,
        kPeakDecay,
        kRelease,
        kVeloToAttack,
        kDecayValue,
        kBellDry,
        kBellPickup,
        kBellKeyScale,
        kBellDecay,
        kBellTuning,
        kBellKeyTune,
        kNoiseGain,
        kNoiseDecay,
        kNoiseFreq,
        kNoiseRandom,
        kNoiseKeytrack,
        kNoiseAttack,
        kVeloToLevel,
        kVeloToCharacter,
        kDerived,
    };
    float derived(Derived d) const noexcept { return m_derived[d].load(std::memory_order_relaxed); }
    void store(Derived d, float v) noexcept { m_derived[d].store(v, std::memory_order_relaxed); }
    void derive(long index, float v) noexcept;
    void startVoice(int key, int velocity, float pan, float decayScale, float toneScale) noexcept;
    void releaseKey(int key) noexcept;
    void fillNoise(long frames) noexcept;
    // One piece of at most kNoiseFrames into the outputs.
    void renderPiece(float* left, float* right, long frames) noexcept;
    // Adds one block of `voice`; false once it has ended.
    bool renderVoice(ZqVoice* zv, Voice& v, float* left, float* right, long frames, bool& usedNoise) noexcept;

    std::unique_ptr<ZqVoiceManager> m_ownVoices;
    std::unique_ptr<VintageTremolo> m_tremolo;
    std::unique_ptr<ElectricPianoRandomizer> m_randomizer;
    bool m_recordFits = false;
    float m_sampleRate = 44100.0f;
    std::array<std::atomic<float>, kDerived> m_derived {};
    float m_bend = 1.0f;
    float m_meter = 0.0f;
    std::int32_t m_displayCode = 0;
    std::array<std::int32_t, 5> m_displayInfo { 2, 2, 1, 1, 5 };
    float m_killFade = 0.0f;
    std::atomic<int> m_voiceCount { 0 };
    std::atomic<bool> m_polyphonyChanged { false };
    std::vector<float> m_noiseA;
    std::vector<float> m_noiseB;
    int m_stream = 0;
    ZqRandom m_random { ZqRandom::seedFor("ElectricPianoModel", 0) };
};
