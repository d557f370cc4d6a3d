#include "engine/mixer/fxchildfactory.h"

#include "engine/effects/fxfactory.h"
#include "engine/mixer/fxbankslotcontrol.h"

#include "fxpresetfiles.h"
#include "scopedflag.h"

#include <QString>

namespace
{

constexpr const char* kDspName = "DSP";
constexpr const char* kParametersName = "Parameters";

VantorEffect* effectChild(FxBankSlotControl* slot)
{
    return dynamic_cast<VantorEffect*>(slot->firstChildNode(kDspName));
}

} // namespace

FxChildFactory::FxChildFactory(FxBankSlotControl* slot, FxFactory* factory)
    : ChildListTranslator::ChildFactory(slot ? slot->childrenProperty().get() : nullptr, false)
    , m_slot(slot)
    , m_factory(factory)
{
}

FxChildFactory::~FxChildFactory() = default;

bool FxChildFactory::isEffectType(const QString& type) const
{
    return m_factory && !type.isEmpty() && m_factory->isDspRegistered(type);
}

State FxChildFactory::createChild(const char* name, const char* type)
{
    const ulvo::refptr<FxBankSlotControl> slot = m_slot.lock();
    const QString childName = QString::fromUtf8(name ? name : "");
    const QString typeName = QString::fromUtf8(type ? type : "");
    // A slot holds one effect, always named "DSP": another name would leave a
    // second effect node that nothing removes.
    if (!slot || m_creating || !m_factory || !m_factory->isDspRegistered(typeName)
        || childName != QLatin1String(kDspName)) {
        if (slot && !m_creating && !typeName.isEmpty() && childName == QLatin1String(kDspName))
            qCWarning(lcFxPresets).noquote() << "Unknown effect type" << typeName << "for"
                                             << QString::fromStdString(slot->path()) << "; no effect is created";
        return State(kRefusedStateType, 0);
    }
    const ScopedFlag creating(m_creating);
    if (VantorEffect* existing = effectChild(slot.get())) {
        // The effect of that type is already in place: keep it.
        if (existing->typeID() == typeName)
            return State();
        removeChild(kDspName);
    }
    const ulvo::refptr<StateMap> map = slot->stateMap();
    const ulvo::refptr<VantorEffect> effect = m_factory->createFx(slot.get(), childName, map.get(), typeName);
    if (effect) {
        slot->addChildNode(effect.get(), typeName.toStdString(), 0);
        slot->dspSet(effect.get());
    }
    return State();
}

bool FxChildFactory::removeChild(const char* name)
{
    const ulvo::refptr<FxBankSlotControl> slot = m_slot.lock();
    const std::string childName = name ? name : "";
    ulvo::INode* child = slot ? slot->firstChildNode(childName) : nullptr;
    if (!child) {
        m_removing = false;
        return false;
    }
    if (m_removing)
        return true;
    if (childName == kParametersName)
        return false;
    const ScopedFlag removing(m_removing);
    auto* node = dynamic_cast<StateNode*>(child);
    // Hold the child while it is taken apart.
    const ulvo::refptr<StateNode> held(node);
    if (node)
        node->cleanForDestruction(false);
    if (auto* asNode = dynamic_cast<ulvo::Node*>(child))
        slot->removeChild(asNode);
    if (childName == kDspName)
        slot->dspSet(nullptr);
    return true;
}
