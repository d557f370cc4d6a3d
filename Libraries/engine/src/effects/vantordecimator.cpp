#include "engine/effects/vantordecimator.h"

#include "engine/effects/effectinitialstates.h"
#include "engine/effects/effectparametertypes.h"

#include "state/translators/bilineartranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/twostatetranslator.h"

namespace
{

const char* const kShapes = "Sine|Tri|Saw|Square|Morse|S&H|Random";

Decimator::Flavour deckFlavour()
{
    Decimator::Flavour flavour;
    flavour.sampleRateFalls = true;
    flavour.zeroSilentOutputs = true;
    flavour.dcStartsAtQuantisedSilence = true;
    flavour.outputBeforeFollowers = true;
    flavour.sleepFractionalTicks = true;
    return flavour;
}

} // namespace

// --- the algorithm ----------------------------------------------------------------

VantorDecimatorAlgo::VantorDecimatorAlgo(qkDSP_Parent* parent, qkStreamInfo* info)
    : Decimator(parameterTable(0.0f), deckFlavour(), parent, info)
{
    // The deck's synced rates, now that this class's hooks answer.
    reset(nullptr);
}

VantorDecimatorAlgo::~VantorDecimatorAlgo() = default;

float VantorDecimatorAlgo::syncedCyclesPerBeat(float rateValue) const noexcept
{
    return rateScale[static_cast<std::size_t>(effecttypes::choice(rateValue, 6))];
}

const qkParameterType* VantorDecimatorAlgo::rateType(bool synced) const noexcept
{
    return effecttypes::lfoRateType(synced);
}

// --- the node ---------------------------------------------------------------------

VantorDecimator::VantorDecimator(
    ulvo::INode* parent, const QString& name, StateMap* map, const QString& type, bool synced)
    : VantorEffect(parent, name, map, type, synced)
{
}

VantorDecimator::~VantorDecimator() = default;

VantorDecimatorAlgo* VantorDecimator::algo(unsigned int deck) const
{
    return algoOf<VantorDecimatorAlgo>(deck);
}

void VantorDecimator::init()
{
    using Algo = VantorDecimatorAlgo;
    createDsps([] { return std::make_unique<Algo>(); });
    bridgeLastAlgo();
    setSyncParameterIndex(Algo::kLfoRate);
    _setParameter(Algo::kLfoSync, isSynced() ? 1.0f : 0.0f);

    constexpr int kOptions = Observe | Listed;
    constexpr int kMode = 11;
    using Curve = NormalizedFloatTranslator::Curve;
    (void)_wrapParam(Algo::kBitDepth, "BitDepth",
        effecttypes::rangeState(1.0f, 1.0f, 16.0f, "%.0f bit", Curve::kSquare), kOptions, kMode);
    (void)_wrapParam(
        Algo::kClip, "Clip", effecttypes::rangeState(0.0f, 0.0f, 40.0f, "%.1f dB", Curve::kLinear), kOptions, kMode);
    (void)_wrapParam(Algo::kRectify, "Rectify", effecttypes::rangeState(0.0f, 0.0f, 100.0f, "%.0f %%", Curve::kLinear),
        kOptions, kMode);
    (void)_wrapParam(
        Algo::kNoise, "Noise", effecttypes::rangeState(0.0f, 0.0f, 100.0f, "%.0f %%", Curve::kLinear), kOptions, kMode);
    (void)_wrapParam(Algo::kSampleRate, "SampleRate",
        effecttypes::rangeState(0.0f, 50000.0f, 500.0f, "%.0f", Curve::kLogarithmic), kOptions, kMode);
    (void)_wrapParam(Algo::kAntiAlias, "AntiAlias",
        TwoStateTranslator::createInitialState(false, false, "Off", "On", false), kOptions, kMode);
    (void)_wrapParam(Algo::kPreFilter, "PreFilter",
        effecttypes::rangeState(0.5f, 0.125f, 2.0f, "%.0f Fs", Curve::kLogarithmic), kOptions, kMode);
    (void)_wrapParam(Algo::kPostFilter, "PostFilter",
        effecttypes::rangeState(0.75f, 0.125f, 2.0f, "%.0f Fs", Curve::kLogarithmic), kOptions, kMode);
    if (!isSynced() && numberOfDsps() > 0) {
        const float r = algo(numberOfDsps() - 1)->getParameter(Algo::kLfoRate);
        m_lfoRate = _wrapParam(Algo::kLfoRate, "LfoRate",
            BiLinearTranslator::createInitialState(r, r, 0.01f, 1.0f, 10.0f, -1.0f, "%.0f Hz"), kOptions, kMode);
    }
    (void)_wrapParam(Algo::kLfoWave, "LfoWave",
        StringListTranslator::createInitialStateUtf8(0, 0, effecttypes::split(kShapes), 0, false), kOptions, kMode);
    (void)_wrapParam(Algo::kLfoDepth, "LfoDepth", effecttypes::bipolarPercentState(), kOptions, kMode);
    (void)_wrapParam(Algo::kEnvAttack, "EnvAttack",
        effecttypes::rangeState(0.33f, 0.1f, 10.0f, "%.0f s", Curve::kLogarithmic), kOptions, kMode);
    (void)_wrapParam(Algo::kEnvRelease, "EnvRelease",
        effecttypes::rangeState(0.33f, 0.1f, 10.0f, "%.0f s", Curve::kLogarithmic), kOptions, kMode);
    (void)_wrapParam(Algo::kEnvDepth, "EnvDepth", effecttypes::bipolarPercentState(), kOptions, kMode);
    (void)_wrapParam(
        Algo::kMix, "Mix", effecttypes::rangeState(1.0f, 0.0f, 100.0f, "%.0f %%", Curve::kLinear), kOptions, kMode);
    forceStateChanged(false);
}

void VantorDecimator::setupStandardSmartControls()
{
    (void)setupStandardParameterRouting("Knob1", "Mix");
    (void)setupStandardParameterRouting("Knob2", "BitDepth");
    (void)setupStandardParameterRouting("Knob3", "Rectify");
    (void)setupStandardParameterRouting("Button1", "Active");
    (void)setupStandardParameterRouting("Button2", "AntiAlias");
}
