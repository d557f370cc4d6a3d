#pragma once
// The child factory of an effect bank slot: when the slot's child list
// names "DSP" with an effect type, the effect of that type is created as the
// slot's child and handed to the slot; when the entry goes, the effect goes.
// A child of the type already in place is kept. "Parameters" is never
// removed. Main (idle) thread only.

#include "state/state.h"
#include "state/translators/childlisttranslator.h"

#include "ulvo/refcounted.h"

class FxBankSlotControl;
class FxFactory;

class FxChildFactory : public ChildListTranslator::ChildFactory
{
public:
    // The state type of a refused creation.
    static constexpr std::int32_t kRefusedStateType = 10000000;

    FxChildFactory(FxBankSlotControl* slot, FxFactory* factory);
    ~FxChildFactory() override;

    // A State of type -1 when handled; an empty State of kRefusedStateType
    // when the type is not registered, a creation is under way or the slot is gone.
    State createChild(const char* name, const char* type) override;
    // Whether `type` names an effect this factory can create.
    bool isEffectType(const QString& type) const;
    bool removeChild(const char* name) override;

private:
    const ulvo::weakptr<FxBankSlotControl> m_slot;
    const ulvo::refptr<FxFactory> m_factory;
    bool m_creating = false;
    bool m_removing = false;
};
