#include "engine/effects/vantorphaser.h"

#include "engine/effects/effectinitialstates.h"
#include "engine/effects/effectparametertypes.h"

#include "state/translators/bilineartranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

const char* const kPoles = "2|4|6|8";

// The phaser's own types, built once in this order.
const qkParameterTypeExp& centreType()
{
    static const qkParameterTypeExp type(100.0f, 10000.0f, "%.0f", "Hz");
    return type;
}
const qkParameterType& poleChoices()
{
    static const qkParameterTypeString type(effecttypes::split(kPoles));
    return type;
}

std::vector<qkParameterInfo> parameterTable()
{
    effecttypes::rateChoices();
    centreType();
    const qkParameterType* percent = &ZqEffect::P_Percent();
    return {
        { "Sync", 0.0f, &ZqEffect::P_OffOn() },
        { "Rate", 0.5f, &ZqEffect::P_LfoRate() },
        { "Depth", 0.5f, percent },
        { "Feedback", 0.5f, percent },
        { "LowCut", 0.0f, &ZqEffect::P_LowCut() },
        { "Centre", 0.5f, &centreType() },
        { "Poles", 0.666667f, &poleChoices() },
        { "LfoWave", 0.0f, percent },
        { "Offset", 0.5f, &ZqEffect::P_Degrees() },
        { "Mix", 0.5f, percent },
    };
}

} // namespace

// --- the algorithm ----------------------------------------------------------------

namespace
{

Phaser::Flavour deckFlavour()
{
    Phaser::Flavour flavour;
    flavour.zeroSilentOutputs = true;
    flavour.silentAdvancePerFrame = true;
    flavour.syncNotifyCode = qkObserver::kParameterChanged;
    return flavour;
}

} // namespace

VantorPhaserAlgo::VantorPhaserAlgo(qkDSP_Parent* parent, qkStreamInfo* info)
    : Phaser(parameterTable(), deckFlavour(), parent, info)
{
    // The deck's synced rates, now that this class's hooks answer.
    applyAll();
}

VantorPhaserAlgo::~VantorPhaserAlgo() = default;

float VantorPhaserAlgo::syncedCyclesPerBeat(float rateValue) const noexcept
{
    return rateScale[static_cast<std::size_t>(effecttypes::choice(rateValue, 6))];
}

const qkParameterType* VantorPhaserAlgo::rateType(bool synced) const noexcept
{
    return effecttypes::lfoRateType(synced);
}

// --- the node ---------------------------------------------------------------------

VantorPhaser::VantorPhaser(ulvo::INode* parent, const QString& name, StateMap* map, const QString& type, bool synced)
    : VantorEffect(parent, name, map, type, synced)
{
}

VantorPhaser::~VantorPhaser() = default;

VantorPhaserAlgo* VantorPhaser::algo(unsigned int deck) const
{
    return algoOf<VantorPhaserAlgo>(deck);
}

void VantorPhaser::init()
{
    using Algo = VantorPhaserAlgo;
    createDsps([] { return std::make_unique<Algo>(); });
    bridgeLastAlgo();
    setSyncParameterIndex(Algo::kRate);
    _setParameter(Algo::kSync, isSynced() ? 1.0f : 0.0f);

    constexpr int kOptions = Observe | Listed;
    constexpr int kMode = 11;
    if (!isSynced() && numberOfDsps() > 0) {
        const float r = algo(numberOfDsps() - 1)->getParameter(Algo::kRate);
        m_rate = _wrapParam(Algo::kRate, "Rate",
            BiLinearTranslator::createInitialState(r, r, 0.01f, 1.0f, 10.0f, -1.0f, "%.0f Hz"), kOptions, kMode);
    }
    using Curve = NormalizedFloatTranslator::Curve;
    (void)_wrapParam(
        Algo::kDepth, "Depth", effecttypes::rangeState(0.5f, 0.0f, 100.0f, "%.0f %%", Curve::kLinear), kOptions, kMode);
    (void)_wrapParam(Algo::kFeedback, "Feedback",
        effecttypes::rangeState(0.5f, 0.0f, 100.0f, "%.0f %%", Curve::kLinear), kOptions, kMode);
    (void)_wrapParam(Algo::kLowCut, "LowCut",
        effecttypes::rangeState(0.0f, 20.0f, 1000.0f, "%.0f Hz", Curve::kLogarithmic), kOptions, kMode);
    (void)_wrapParam(Algo::kCentre, "Center",
        effecttypes::rangeState(0.5f, 100.0f, 10000.0f, "%.0f Hz", Curve::kLogarithmic), kOptions, kMode);
    (void)_wrapParam(Algo::kPoles, "Poles",
        StringListTranslator::createInitialStateUtf8(2, 2, effecttypes::split(kPoles), 0, false), kOptions, kMode);
    (void)_wrapParam(Algo::kLfoWave, "LfoWave", effecttypes::rangeState(0.0f, 0.0f, 100.0f, "%.0f %%", Curve::kLinear),
        kOptions, kMode);
    (void)_wrapParam(Algo::kOffset, "Offset", effecttypes::rangeState(0.5f, -180.0f, 180.0f, "%+.0f", Curve::kLinear),
        kOptions, kMode);
    (void)_wrapParam(
        Algo::kMix, "Mix", effecttypes::rangeState(0.5f, 0.0f, 100.0f, "%.0f %%", Curve::kLinear), kOptions, kMode);
    forceStateChanged(false);
}

void VantorPhaser::setupStandardSmartControls()
{
    (void)setupStandardParameterRouting("Knob1", "Mix");
    (void)setupStandardParameterRouting("Button1", "Active");
    (void)setupStandardParameterRouting("Button2", "Sync");
}
