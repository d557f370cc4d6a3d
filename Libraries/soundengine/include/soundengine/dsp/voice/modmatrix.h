#pragma once
// The synths' modulation matrix: 16 rows, each routing a source through an
// optional modifier (a second source, "via", or a function) to a destination
// with a depth. ModMatrixParams keeps a part's rows as parameters (five per
// row) and derives depth and evaluation mode; ModMatrixRow is the per-voice
// evaluated row, its source, via and destination resolved to the voice's own
// values, evaluated once per control period after the destinations were reset.
//
// Threads. setParameter runs on the control side: every field is stored
// atomically and the row counted in `version`, which a voice compares before
// it rebuilds its rows on its own thread. A voice's rows are plain data of
// that voice. The drift function draws from the row's own lock-free generator.

#include "soundengine/dsp/voice/controlvalue.h"
#include "soundengine/dsp/zqrandom.h"
#include "soundengine/framework/qkparametertype.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

class ModMatrixRow;

class ModMatrixParams
{
public:
    static constexpr int kNumRows = 16;
    static constexpr int kParametersPerRow = 5;
    static constexpr int kNumParameters = kNumRows * kParametersPerRow;
    static constexpr int kNumSources = 33;
    static constexpr int kNumModifiers = 51;
    static constexpr int kNumDestinations = 19;
    static constexpr int kMaxDestinations = 24;

    enum Source : int {
        kSourceNone = 0,
        kLfo1 = 1,
        kLfo2 = 2,
        kLfo3 = 3,
        kLfo4 = 4,
        kFiltEnv = 5,
        kAmpEnv = 6,
        kPitchBend = 7,
        kAftertouch = 8,
        kPolyPress = 9,
        kModWheel = 10,
        kBreathCtl = 11,
        kWheel3 = 12,
        kFootCtl = 13,
        kSustain = 14,
        kSoftPedal = 15,
        kKnob1 = 16,
        kKnob6 = 21,
        kBusA = 22,
        kBusB = 23,
        kGate = 24,
        kLegato = 25,
        kVel = 26,
        kOffVel = 27,
        kKey = 28,
        kPitch = 29,
        kConstant = 30,
        kAlternate = 31,
        kRandom = 32,
    };
    // Modifiers 1..32 are the sources (as via); the functions follow.
    enum Modifier : int {
        kModifierNone = 0,
        kFirstFunction = 33,
        kSwitch = 33,
        kOffset = 34,
        kScale = 35,
        kClipPos = 36,
        kClipNeg = 37,
        kDrive = 38,
        kWrap = 39,
        kXFade = 40,
        kCurve = 41,
        kExp = 42,
        kQuantize = 43,
        kSampleHold = 44,
        kDrift = 45,
        kFadeIn = 46,
        kFadeOut = 47,
        kLag = 48,
        kSmooth = 49,
        kPeakHold = 50,
    };
    enum Destination : int {
        kDestNone = 0,
        kDelay = 1,
        kDestPitch = 2,
        kCutoff = 3,
        kReso = 4,
        kAmp = 5,
        kPan = 6,
        kFiltAttack = 7,
        kFiltHold = 8,
        kFiltDecay = 9,
        kFiltRelease = 10,
        kAmpAttack = 11,
        kAmpHold = 12,
        kAmpDecay = 13,
        kAmpRelease = 14,
        kLfo3Rate = 15,
        kLfo4Rate = 16,
        kDestBusA = 17,
        kDestBusB = 18,
    };
    // Evaluation modes besides a function's own index.
    enum Mode : int { kModeAdd = 0, kModeAmpBipolar = 1, kModeAmpUnipolar = 2, kModeAmpUni = 256, kModeAmpBi = 512 };
    // Polarity classes of the sources.
    enum Polarity : int { kUnipolar = 0, kBipolar = 1, kCentred = 2 };

    struct Row {
        ControlValue<std::int32_t> source { 0 };
        ControlValue<std::int32_t> modifier { 0 };
        ControlValue<float> modParam { 0.5f };
        ControlValue<std::int32_t> dest { 0 };
        ControlValue<float> depth { 0.0f };
        ControlValue<std::int32_t> mode { 0 };
        ControlValue<float> rawDepth { 0.5f };
    };

    static const std::int32_t isBipolar[kNumSources];
    // The texts of the three lists, '|'-separated.
    static const char* sourceList();
    static const char* modifierList();
    static const char* destinationList();

    ModMatrixParams();
    ModMatrixParams(const ModMatrixParams&) = delete;
    ModMatrixParams& operator=(const ModMatrixParams&) = delete;

    // Shared control rate of every part's time steps.
    void reset(float controlRate);
    // Control side, index 0..79 (others ignored): row index / 5, field index % 5.
    // A choice out of its list is pinned; a value outside 0..1 pinned, NaN the default.
    void setParameter(long index, float value, int intValue);
    // The type that shows parameter `index`.
    const qkParameterType& getParameterDisplay(int index) const;

    // The depth of a normalised depth on a destination.
    static float depthFor(int dest, float rawDepth);

    const Row& row(int index) const { return m_rows[index]; }
    int activeRows() const { return m_activeRows.load(std::memory_order_relaxed); }
    int version() const { return m_version.get(); }
    // A synth with destinations of its own after the base's (from 19 on)
    // widens the choice range once, before any parameter is set; at most
    // kMaxDestinations.
    void setDestinationCount(int count) { m_destinations = std::clamp(count, kNumDestinations, kMaxDestinations); }

private:
    void updateMode(Row& row);
    void updateActiveRows(int rowIndex);

    Row m_rows[kNumRows];
    int m_destinations = kNumDestinations;
    std::atomic<int> m_activeRows { 0 };
    ControlVersion m_version;
};

class ModMatrixRow
{
public:
    using Function = void (*)(ModMatrixRow&);

    // "inf" from 0.99 up, else an exponential time.
    class qkParameterTypeExpInf : public qkParameterTypeExp
    {
    public:
        qkParameterTypeExpInf(float minimum, float maximum, std::string format, std::string units);
        void value2string(char* buffer, float value) const override;
        void units2string(char* buffer, float value) const override;
    };

    static const qkParameterTypeString& P_Source();
    static const qkParameterTypeString& P_Modifier();
    static const qkParameterTypeString& P_Dest();
    static const qkParameterTypeBiSquared& P_PitchDepth();
    static const qkParameterTypeBiPercent& P_PercentDepth();
    static const qkParameterTypeString& P_XFade();
    static const qkParameterTypeSquared& P_1_10_Squared();
    static const qkParameterTypeInt& P_Quantize();
    static const qkParameterTypeExpInf& P_Time();

    // Shared control rate and ln(100 / control rate), written by ModMatrixParams::reset.
    static std::atomic<float> kRateHack;
    static std::atomic<float> ln_i_001_k;
    // Per X-Fade choice: zone centre, zones - 1.
    static const float xfadeTab[20][2];

    static float PitchDepth(float v);
    static float CutoffDepth(float v);
    static float PercentDepth(float v);
    // Steps per control tick of a ramp of 0.01 × 10^(4v) s; 0 (for ever) above 0.99.
    static float timeStep(float v);
    // As timeStep, reaching down to 1 ms below v = 0.25.
    static float timeStep0(float v);
    // The function of a modifier (null for none or a via source); `amp` its Amp variant.
    static Function functionFor(int modifier, bool amp);

    // Builds the row of the voice from a stored row: function, parameter,
    // depth and state. `via` is ignored for a row without a via source.
    void setup(const ModMatrixParams::Row& row, float* sourceValue, float* viaValue, float* destValue);

    // One control period.
    void evaluate()
    {
        if (modify)
            modify(*this);
        else
            *dest += (*via * param + depth) * *source;
    }

    Function modify = nullptr;
    float* source = &param;
    float* via = &param;
    float param = 0.0f;
    float depth = 0.0f;
    float* dest = &held;
    float aux = 0.0f;
    float held = 0.0f;
    float base = 0.0f;
    // The drift's targets; owners give each voice's rows a seed of their own
    // (ZqRandom::seedFor) so that voices drift apart.
    ZqRandom random { ZqRandom::seedFor("ModMatrixRow", 0) };

    static void _ampMod(ModMatrixRow& r);
    static void _ampModUniNeg(ModMatrixRow& r);
    static void _ampModPatchBi(ModMatrixRow& r);
    static void _ampModPatchUni(ModMatrixRow& r);
    static void _switch(ModMatrixRow& r);
    static void _switchAmp(ModMatrixRow& r);
    static void _offset(ModMatrixRow& r);
    static void _offsetAmp(ModMatrixRow& r);
    static void _scale(ModMatrixRow& r);
    static void _scaleAmp(ModMatrixRow& r);
    static void _clipPos(ModMatrixRow& r);
    static void _clipPosAmp(ModMatrixRow& r);
    static void _clipNeg(ModMatrixRow& r);
    static void _clipNegAmp(ModMatrixRow& r);
    static void _drive(ModMatrixRow& r);
    static void _driveAmp(ModMatrixRow& r);
    static void _wrap(ModMatrixRow& r);
    static void _wrapAmp(ModMatrixRow& r);
    static void _curve(ModMatrixRow& r);
    static void _curveAmp(ModMatrixRow& r);
    static void _xfade(ModMatrixRow& r);
    static void _xfadeAmp(ModMatrixRow& r);
    static void _exp(ModMatrixRow& r);
    static void _expAmp(ModMatrixRow& r);
    static void _quantize(ModMatrixRow& r);
    static void _quantizeAmp(ModMatrixRow& r);
    static void _s_h(ModMatrixRow& r);
    static void _s_hAmp(ModMatrixRow& r);
    static void _drift(ModMatrixRow& r);
    static void _driftAmp(ModMatrixRow& r);
    static void _fadeIn(ModMatrixRow& r);
    static void _fadeInAmp(ModMatrixRow& r);
    static void _fadeOut(ModMatrixRow& r);
    static void _fadeOutAmp(ModMatrixRow& r);
    static void _lag(ModMatrixRow& r);
    static void _lagAmp(ModMatrixRow& r);
    static void _smooth(ModMatrixRow& r);
    static void _smoothAmp(ModMatrixRow& r);
    static void _peakHold(ModMatrixRow& r);
    static void _peakHoldAmp(ModMatrixRow& r);
};
