#include "engine/mixer/fxcontrol.h"

#include "engine/clientpaths.h"
#include "engine/effects/fxfactory.h"
#include "engine/mixer/fxbankcontrol.h"
#include "engine/mixer/fxpresetcontrol.h"

#include "state/statemap.h"
#include "state/translators/stringlisttranslator.h"

#include <QStringList>

FxControl::FxControl(ulvo::INode* parent, StateMap* map)
    : RefcountedStateNode(parent, "Fx", map, false)
{
    const State emptyList = StringListTranslator::createInitialState(0, 0, QStringList(), 0, true);
    m_fxList = registerProperty("FxList", emptyList, 0);
    m_presetList = registerProperty("FxPresetList", emptyList, 0);
    setupBanks();
    setupSlotPresetList();
}

FxControl::~FxControl()
{
    m_presetControl.reset();
    m_presetList.reset();
    m_fxList.reset();
    while (!m_banks.empty())
        m_banks.pop_back();
}

void FxControl::setupBanks()
{
    const ulvo::refptr<StateMap> map = stateMap();
    if (!map)
        return;
    const ulvo::refptr<FxFactory> factory(new FxFactory);
    QStringList types { QString() };
    types += factory->registeredFxTypes();
    const ulvo::refptr<Translator> translator = m_fxList ? m_fxList->translator() : ulvo::refptr<Translator>();
    if (auto* list = qobject_cast<StringListTranslator*>(translator.get()))
        list->setQStringList(types);
    for (unsigned b = 0; b < NumBanks; ++b) {
        ulvo::refptr<FxBankControl> bank(new FxBankControl(this, map.get(), b, factory.get()));
        m_banks.push_back(bank);
        addChildNode(bank.get());
    }
}

void FxControl::setupSlotPresetList()
{
    const ulvo::refptr<StateMap> map = stateMap();
    if (!map)
        return;
    m_presetControl.reset();
    m_presetControl = ulvo::refptr<FxPresetControl>(
        new FxPresetControl(m_presetList.get(), map->getProperty(EngineClientPaths::kFxPresetFolder).get()));
}

FxBankControl* FxControl::bankControl(unsigned index) const
{
    return index < m_banks.size() ? m_banks[index].get() : nullptr;
}

void FxControl::idle()
{
    for (const ulvo::refptr<FxBankControl>& bank : m_banks)
        bank->idle();
}

void FxControl::stateChanged(Property* /*property*/) { }
