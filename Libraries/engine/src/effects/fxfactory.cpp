#include "engine/effects/fxfactory.h"

#include "engine/effects/vantorbrake.h"
#include "engine/effects/vantordecimator.h"
#include "engine/effects/vantordynamicdelay.h"
#include "engine/effects/vantorflanger.h"
#include "engine/effects/vantorphaser.h"
#include "engine/effects/vantorpumper.h"
#include "engine/effects/vantorstereoreverb.h"
#include "engine/effects/vantortrancegate.h"

FxFactory::FxFactory()
{
    registerFx();
}

FxFactory::~FxFactory() = default;

void FxFactory::registerFx()
{
    const struct {
        const char* name;
        Creator creator;
    } entries[] = {
        { "Flanger", &VantorFlanger::create },
        { "FlangerSynced", &VantorFlanger::createSynced },
        { "Decimator", &VantorDecimator::create },
        { "DecimatorSynced", &VantorDecimator::createSynced },
        { "DynDelay", &VantorDynDelay::create },
        { "DynDelaySynced", &VantorDynDelay::createSynced },
        { "Phaser", &VantorPhaser::create },
        { "PhaserSynced", &VantorPhaser::createSynced },
        { "Pumper", &VantorPumper::create },
        { "TranceGate", &VantorTranceGate::create },
        { "Brake", &VantorBrake::create },
        { "Reverb", &VantorStereoReverb::create },
    };
    for (const auto& entry : entries)
        m_registry[QString::fromLatin1(entry.name)] = entry.creator;
}

ulvo::refptr<VantorEffect> FxFactory::createFx(
    ulvo::INode* parent, const QString& name, StateMap* map, const QString& type) const
{
    if (type.isEmpty() || m_registry.empty())
        return {};
    const auto entry = m_registry.find(type);
    if (entry == m_registry.end())
        return {};
    ulvo::refptr<VantorEffect> effect = entry->second(parent, name, map, type);
    if (effect)
        effect->init();
    return effect;
}

bool FxFactory::isDspRegistered(const QString& type) const
{
    return !type.isEmpty() && m_registry.count(type) != 0;
}

QStringList FxFactory::registeredFxTypes() const
{
    QStringList names;
    for (const auto& entry : m_registry)
        names << entry.first;
    return names;
}
