#pragma once
// Shape LFOs of the synth voices. A shape is up to 33 points over one cycle
// (phase 0..1, value -1..1) played at a free rate in Hz or a tempo-synced
// note value, with a loop between two points, a delay and fade-in, retrigger
// modes and random variation of rate, amount and start phase.
//
// ModulatorParams holds one modulator's shared settings and shape and the
// part-wide phases; Modulator is its per-voice runner, stepped by its owner
// once per control period.
//
// Threads. setParameter, setData and getData run on the control side, the
// rest on the audio thread. Settings are stored atomically and counted in
// `version`; a new shape is handed over through one slot and taken in by the
// next render() (the audio side never waits for it: a shape still being
// written is taken a block later). The random variation draws from the
// params' own lock-free generator, on the audio thread only.

#include "soundengine/dsp/voice/controlvalue.h"
#include "soundengine/dsp/zqrandom.h"

#include <atomic>
#include <cstdint>

class qkParameterType;
class qkParameterTypeLfoRate;
class qkParameterTypeString;
class qkStreamInfo;

class ModulatorParams
{
public:
    static constexpr int kMaxPoints = 33;
    static constexpr int kNumParameters = 10;
    static constexpr int kNumPresets = 12;
    static constexpr int kNumSyncedRates = 16;
    // Bytes of a shape block with every point slot, and of a preset record
    // (12 zero bytes in front of it).
    static constexpr long kShapeBytes = 8 + kMaxPoints * 8;
    static constexpr long kPresetBytes = 12 + kShapeBytes;

    enum Parameter : int {
        kOn = 0,
        kMode = 1,
        kSync = 2,
        kRate = 3,
        kTrigger = 4,
        kDelay = 5,
        kFade = 6,
        kRateRandom = 7,
        kAmountRandom = 8,
        kPhaseRandom = 9,
    };
    enum Trigger : int { kTriggerOff = 0, kTriggerFirst = 1, kTriggerOn = 2 };

    struct ShapePoint {
        float x;
        float y;
    };
    // The shape as its data block lays it out (native byte order).
    struct Shape {
        std::uint8_t format = 1;
        std::uint8_t swapped = 0;
        std::uint8_t capacity = kMaxPoints;
        std::int8_t count = 0;
        std::uint8_t loopStart = 0;
        std::uint8_t loopEnd = 0;
        std::uint8_t stepGrid = 0;
        std::uint8_t reserved = 0;
        ShapePoint points[kMaxPoints] = {};
    };
    static_assert(sizeof(Shape) == kShapeBytes, "a shape is its data block");

    // One of the ten parameters as patches and synths name them: "LFO<n> " + suffix.
    struct ParameterInfo {
        const char* suffix;
        float defaultValue;
        const qkParameterType* type;
    };
    static const ParameterInfo& parameterInfo(int index);

    static const qkParameterTypeString& P_ModMode();
    static const qkParameterTypeLfoRate& P_ModRate();
    static const qkParameterTypeString& P_ModRateSync();
    static const qkParameterTypeLfoRate& P_ModTime();
    static const qkParameterTypeString& P_ModTrig();
    static const qkParameterTypeString& P_ModPresets();
    // Cycles per beat of the synced-rate choice (pinned to 0..15).
    static double syncedCyclesPerBeat(int index);
    // The preset record of kPresetBytes bytes; null outside 0..11.
    static const unsigned char* getPreset(int index);

    // Default shape, free rate 0.5, every setting at its table default, a
    // control rate of 44100 / 32.
    ModulatorParams();
    virtual ~ModulatorParams();
    ModulatorParams(const ModulatorParams&) = delete;
    ModulatorParams& operator=(const ModulatorParams&) = delete;

    // Owner's reset: control and sample rates from the stream; zeroes the
    // free-running phase. The rate is not recomputed (set it again).
    void reset(float controlRate, qkStreamInfo* info);
    // Control side. A value outside 0..1 is pinned, NaN takes the default.
    void setParameter(long index, float value);
    float getParameter(long index) const;
    // Bit 0x20 (tempo changed) with sync on: the rate from the new tempo.
    void resync(long flags);
    // Once per block, audio thread: the part-wide phases advance, a new shape is taken in.
    void render(long frames, double beatPosition);
    // Audio thread: the phase a new voice starts at ("1st" with firstNote restarts the free phase).
    double getStartPhase(bool firstNote);
    const qkParameterType& getRateDisplay() const;

    // Control side. The default shape for a null, short (below 24 bytes) or
    // other-format block (answers true); false, keeping the shape, for a
    // count outside 2..33 or a block shorter than its points. Taken points
    // are made safe: the first phase is 0, phases ascend within 0..1, values
    // lie in -1..1, and the loop points lie on the shape.
    bool setData(const void* data, long length);
    // The shape last set, 8 + 8n bytes.
    const void* getData(long& length) const;
    void resetData();

    // Audio thread: the shape in use.
    const Shape& shape() const { return m_shape; }
    float lookup(float x) const;
    int lookupPoint(float x) const;
    float gradient(int segment) const;

    int version() const { return m_version.get(); }
    bool isOn() const { return m_on; }
    bool stepMode() const { return m_stepMode; }
    bool isSynced() const { return m_sync; }
    int trigger() const { return m_trigger; }
    float delaySteps() const { return m_delaySteps; }
    float fadeStep() const { return m_fadeStep; }
    float rateRandom() const { return m_rateRandom; }
    float amountRandom() const { return m_amountRandom; }
    float phaseRandom() const { return m_phaseRandom; }
    double cyclesPerStep() const { return m_cyclesPerStep; }
    double cyclesPerSample() const { return m_cyclesPerSample; }
    double cyclesPerBeat() const { return m_cyclesPerBeat; }
    double freePhase() const { return m_freePhase; }
    double syncPhase() const { return m_syncPhase; }
    float controlRate() const { return m_controlRate; }
    ZqRandom& random() { return m_random; }

private:
    static Shape defaultShape();
    void applyRate();
    void publishShape();
    void takePendingShape();

    ControlVersion m_version;
    float m_stepsPerSample;
    float m_controlRate;
    float m_secondsPerStep;
    float m_secondsPerSample;
    Shape m_shape;
    ControlValue<bool> m_on { true };
    ControlValue<bool> m_stepMode { false };
    ControlValue<bool> m_sync { false };
    ControlValue<float> m_rateValue { 0.5f };
    ControlValue<float> m_delaySteps { 0.0f };
    ControlValue<float> m_fadeStep { 1.0f };
    ControlValue<float> m_rateRandom { 0.0f };
    ControlValue<float> m_amountRandom { 0.0f };
    ControlValue<float> m_phaseRandom { 0.0f };
    ControlValue<int> m_trigger { kTriggerOff };
    qkStreamInfo* m_streamInfo = nullptr;
    double m_freePhase = 0.0;
    double m_pendingPhase = 0.0;
    ControlValue<double> m_cyclesPerStep { 0.0 };
    ControlValue<double> m_cyclesPerSample { 0.0 };
    double m_syncPhase = 0.0;
    ControlValue<double> m_cyclesPerBeat { 1.0 };

    ControlValue<float> m_values[kNumParameters];
    // Control side's copy (getData answers it) and the hand-over slot.
    Shape m_controlShape;
    Shape m_pendingShape;
    enum SlotState : int { kSlotEmpty, kSlotWriting, kSlotReady, kSlotTaking };
    std::atomic<int> m_pendingState { kSlotEmpty };
    ZqRandom m_random { ZqRandom::seedFor("ModulatorParams", 0) };
};

class Modulator
{
public:
    // Off: output 0 until init.
    Modulator() = default;

    // Note-on: draws this voice's rate and amount, finds the start phase's
    // segment and sets up delay and fade.
    void init(ModulatorParams* params, bool firstNote);
    // Into the next segment (the owner calls it when `remaining` falls below 0).
    void nextStep();
    // Note-off: a shape that has points after its loop plays on to them and holds.
    void release();
    // Applies changed settings (rate, on/off).
    void update();
    // Holds the current segment's start value for 100 steps, then plays it again.
    void freeze();

    // The owner's control step, `rateModulation` the voice's rate factor.
    float step(float rateModulation = 1.0f)
    {
        if (fade < 1.0f) {
            fade += fadeStep;
            if (fade < 0.0f)
                return 0.0f;
            if (fade > 1.0f)
                fade = 1.0f;
        }
        remaining -= increment * rateModulation;
        if (remaining < 0.0f)
            nextStep();
        return (remaining * slope + endValue) * fade;
    }

    float endValue = 0.0f;
    float slope = 0.0f;
    float remaining = 0.0f;
    float increment = 0.0f;
    float fade = 0.0f;
    float fadeStep = 0.0f;
    int segment = 0;
    double rateFactor = 1.0;
    float amount = 1.0f;
    ModulatorParams* params = nullptr;
    int paramsVersion = 0;

private:
    void drawRandomFactors();
    void enterSegment(int k);
    void hold(int k);
};
