#include "engine/effects/vantortrancegate.h"

#include "engine/effects/effectinitialstates.h"
#include "engine/effects/effectparametertypes.h"

#include "state/translators/bilineartranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{

const char* const kFilterModes = "Off|LP|BP|HP|Phaser";
const char* const kLfoWaves = "Random|2 steps|3 steps|4 steps|5 steps|6 steps|7 steps|8 steps|9 steps|10 steps|"
                              "11 steps|12 steps|16 steps|24 steps|32 steps|48 steps|64 steps|96 steps|128 steps|"
                              "192 steps|256 steps";

std::vector<std::string> patternNames()
{
    std::vector<std::string> names;
    for (int p = 0; p < TranceGatePatterns::kPatterns; ++p)
        names.emplace_back(TranceGatePatterns::presetName(p));
    return names;
}

// The trance gate's own parameter types, built once and shared read-only.
const qkParameterType& swingType()
{
    static const qkParameterTypeFloat type(50.0f, 66.67f, "%.1f", "%");
    return type;
}
const qkParameterType& patternNumberType()
{
    static const qkParameterTypeInt type(1, 32);
    return type;
}
const qkParameterType& filterModeType()
{
    static const qkParameterTypeString type(effecttypes::split(kFilterModes));
    return type;
}
const qkParameterType& lfoStepsType()
{
    static const qkParameterTypeString type(effecttypes::split(kLfoWaves));
    return type;
}

std::vector<qkParameterInfo> parameterTable()
{
    static const char* const kPatternSlots[TranceGatePatterns::kPatterns]
        = { "Pattern1", "Pattern2", "Pattern3", "Pattern4", "Pattern5", "Pattern6", "Pattern7", "Pattern8", "Pattern9",
              "Pattern10", "Pattern11", "Pattern12", "Pattern13", "Pattern14", "Pattern15", "Pattern16", "Pattern17",
              "Pattern18", "Pattern19", "Pattern20", "Pattern21", "Pattern22", "Pattern23", "Pattern24", "Pattern25",
              "Pattern26", "Pattern27", "Pattern28", "Pattern29", "Pattern30", "Pattern31", "Pattern32" };
    std::vector<qkParameterInfo> table {
        { "Pattern", 0.0f, &patternNumberType() },
        { "Rate", 0.58f, &effecttypes::rateChoices() },
        { "Swing", 0.0f, &swingType() },
        { "Attack", 0.25f, &ZqEffect::P_Percent() },
        { "Gate", 0.5f, &ZqEffect::P_Percent() },
        { "Release", 0.25f, &ZqEffect::P_Percent() },
        { "FilterMode", 0.25f, &filterModeType() },
        { "Cutoff", 0.5f, &ZqEffect::P_Bipolar() },
        { "Reso", 0.5f, &ZqEffect::P_Bipolar() },
        { "EnvMod", 0.5f, &ZqEffect::P_Bipolar() },
        { "LfoMod", 0.0f, &ZqEffect::P_Percent() },
        { "LfoSteps", 0.0f, &lfoStepsType() },
        { "Mix", 1.0f, &ZqEffect::P_Percent() },
    };
    for (const char* slot : kPatternSlots)
        table.push_back({ slot, 0.0f, nullptr });
    return table;
}

} // namespace

// --- the algorithm ----------------------------------------------------------------

VantorTranceGateAlgo::VantorTranceGateAlgo(qkDSP_Parent* parent, qkStreamInfo* info)
    // The deck's groove is set on its rendering thread, never asked of a parent.
    : TranceGate(parameterTable(), rateScale.data(), static_cast<int>(rateScale.size()), false, parent, info)
{
}

VantorTranceGateAlgo::~VantorTranceGateAlgo() = default;

// --- the node ---------------------------------------------------------------------

VantorTranceGate::VantorTranceGate(ulvo::INode* parent, const QString& name, StateMap* map, const QString& type)
    : VantorEffect(parent, name, map, type, true)
{
}

ulvo::refptr<VantorEffect> VantorTranceGate::create(
    ulvo::INode* parent, const QString& name, StateMap* map, const QString& type)
{
    return ulvo::refptr<VantorEffect>(new VantorTranceGate(parent, name, map, type));
}

VantorTranceGateAlgo* VantorTranceGate::algo(unsigned int deck) const
{
    return algoOf<VantorTranceGateAlgo>(deck);
}

void VantorTranceGate::init()
{
    using Algo = VantorTranceGateAlgo;
    const std::string name = path();
    createDsps([&name](int deck) {
        auto algo = std::make_unique<Algo>();
        algo->setSeed(ZqRandom::seedFor(name, static_cast<std::uint32_t>(deck)));
        (void)algo->setData(TranceGatePatterns::kLoadPresetsId, nullptr, 0);
        return algo;
    });
    bridgeLastAlgo();
    setSyncParameterIndex(Algo::kRate);

    constexpr int kOptions = Observe | Listed;
    constexpr int kMode = 11;
    const auto percent = [](float value) {
        return NormalizedFloatTranslator::createInitialState(value, value, 0.0f, 100.0f, -1.0f, "%.0f %%", 0);
    };
    const auto list = [](const char* choices, int index) {
        return StringListTranslator::createInitialStateUtf8(index, index, effecttypes::split(choices), 0, false);
    };
    (void)_wrapParam(Algo::kPattern, "Pattern",
        StringListTranslator::createInitialStateUtf8(0, 0, patternNames(), 0, false), kOptions, kMode);
    (void)_wrapParam(Algo::kSwing, "Swing",
        NormalizedFloatTranslator::createInitialState(0.0f, 0.0f, 50.0f, 66.67f, -1.0f, "%.0f %%", 0), kOptions, kMode);
    (void)_wrapParam(Algo::kAttack, "Attack", percent(0.25f), kOptions, kMode);
    (void)_wrapParam(Algo::kGate, "Hold", percent(0.5f), kOptions, kMode);
    (void)_wrapParam(Algo::kRelease, "Release", percent(0.25f), kOptions, kMode);
    (void)_wrapParam(Algo::kFilterMode, "FilterMode", list(kFilterModes, 1), kOptions, kMode);
    (void)_wrapParam(Algo::kCutoff, "Cutoff", effecttypes::bipolarPercentState(), kOptions, kMode);
    (void)_wrapParam(Algo::kReso, "Reso", effecttypes::bipolarPercentState(), kOptions, kMode);
    (void)_wrapParam(Algo::kEnvMod, "EnvMod", effecttypes::bipolarPercentState(), kOptions, kMode);
    (void)_wrapParam(Algo::kLfoMod, "LfoMod", percent(0.0f), kOptions, kMode);
    (void)_wrapParam(Algo::kLfoSteps, "LfoSteps", list(kLfoWaves, 0), kOptions, kMode);
    (void)_wrapParam(Algo::kMix, "Mix", percent(1.0f), kOptions, kMode);
    forceStateChanged(false);
}

void VantorTranceGate::setupStandardSmartControls()
{
    (void)setupStandardParameterRouting("Knob1", "Mix");
    (void)setupStandardParameterRouting("Knob2", "Cutoff");
    (void)setupStandardParameterRouting("Knob3", "Reso");
    (void)setupStandardParameterRouting("Button1", "Active");
}
