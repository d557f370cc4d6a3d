#include "engine/effects/vantorpumper.h"

#include "engine/effects/effectparametertypes.h"

#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"

VantorPumper::VantorPumper(ulvo::INode* parent, const QString& name, StateMap* map, const QString& type)
    : VantorEffect(parent, name, map, type, false)
{
}

ulvo::refptr<VantorEffect> VantorPumper::create(
    ulvo::INode* parent, const QString& name, StateMap* map, const QString& type)
{
    return ulvo::refptr<VantorEffect>(new VantorPumper(parent, name, map, type));
}

Pumper* VantorPumper::algo(unsigned int deck) const
{
    VantorEffectDsp* block = effectDsp(deck);
    return block ? static_cast<Pumper*>(block->algo()) : nullptr;
}

void VantorPumper::init()
{
    createDsps([] { return std::make_unique<Pumper>(); });
    bridgeLastAlgo();
    constexpr int kOptions = Observe | Listed;
    constexpr int kMode = 11;
    const auto percent = [](float value) {
        return NormalizedFloatTranslator::createInitialState(value, value, 0.0f, 100.0f, -1.0f, "%.0f %%", 0);
    };
    (void)_wrapParam(Pumper::kDepth, "Depth", percent(0.8f), kOptions, kMode);
    (void)_wrapParam(Pumper::kAttackTime, "AttackTime", percent(0.05f), kOptions, kMode);
    (void)_wrapParam(Pumper::kHoldTime, "HoldTime", percent(0.1f), kOptions, kMode);
    (void)_wrapParam(Pumper::kReleaseTime, "ReleaseTime", percent(0.6f), kOptions, kMode);
    (void)_wrapParam(Pumper::kReleaseShape, "ReleaseShape", percent(0.1f), kOptions, kMode);
    (void)_wrapParam(Pumper::kShift, "Shift",
        NormalizedFloatTranslator::createInitialState(
            0.5f, 0.5f, -100.0f, 100.0f, -1.0f, "%.0f ms", NormalizedFloatTranslator::kSignedSquare),
        kOptions, kMode);
    (void)_wrapParam(Pumper::kSpeed, "Speed",
        StringListTranslator::createInitialStateUtf8(
            3, 3, effecttypes::split("1|1/2|1/2T|1/4|1/4T|1/8|1/8T|1/16|1/16T|1/32|1/32T"), 0, false),
        kOptions, kMode);
    forceStateChanged(false);
}

void VantorPumper::setupStandardSmartControls()
{
    (void)setupStandardParameterRouting("Knob1", "Depth");
    (void)setupStandardParameterRouting("Knob2", "AttackTime");
    (void)setupStandardParameterRouting("Knob3", "HoldTime");
    (void)setupStandardParameterRouting("Knob4", "ReleaseTime");
    (void)setupStandardParameterRouting("Button1", "Active");
}
