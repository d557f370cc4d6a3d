#include "state/translators/actiontranslators.h"

namespace
{

// The two-state state of the arguments under `type`.
State retyped(const State& state, std::int32_t type)
{
    return State(type, state.data(), state.size());
}

} // namespace

ActionHoldTranslator::ActionHoldTranslator(Property* property)
    : TwoStateTranslator(property)
{
}

ActionHoldTranslator::ActionHoldTranslator()
    : TwoStateTranslator()
{
}

State ActionHoldTranslator::createInitialState(
    bool value, bool defaultValue, const char* offText, const char* onText, bool toggleMode)
{
    return retyped(
        TwoStateTranslator::createInitialState(value, defaultValue, offText, onText, toggleMode), kStateType);
}

QString ActionHoldTranslator::getType() const
{
    return QStringLiteral("HoldAction");
}

ActionTriggerTranslator::ActionTriggerTranslator(Property* property)
    : TwoStateTranslator(property)
{
}

ActionTriggerTranslator::ActionTriggerTranslator()
    : TwoStateTranslator()
{
}

State ActionTriggerTranslator::createInitialState(
    bool value, bool defaultValue, const char* offText, const char* onText)
{
    return retyped(TwoStateTranslator::createInitialState(value, defaultValue, offText, onText, false), kStateType);
}

State ActionTriggerTranslator::createInitialState()
{
    return createInitialState(false, false, "", "");
}

int ActionTriggerTranslator::stateFromState(const State& state)
{
    std::uint8_t value = 0;
    if (state.type() != kStateType || state.size() != TwoStateData::kSize
        || !state.read(TwoStateData::kValueOffset, value))
        return -1;
    return value != 0 ? 1 : 0;
}

int ActionTriggerTranslator::stateFromStateModify(const State& state)
{
    std::uint8_t value = 0;
    if (state.type() != kModifyValue || state.size() != 6 || !state.read(5, value))
        return -1;
    return value != 0 ? 1 : 0;
}

QString ActionTriggerTranslator::getType() const
{
    return QStringLiteral("Action");
}

void ActionTriggerTranslator::trigger()
{
    toggle(true);
    toggle(false);
}
