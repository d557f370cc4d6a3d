#pragma once
// Two-state actions: type 2 stays on while its control holds it, type 3 fires
// once. Both use the two-state layout and modifications under their own type.

#include "state/translators/twostatetranslator.h"

class ActionHoldTranslator : public TwoStateTranslator
{
    Q_OBJECT
public:
    static constexpr std::int32_t kStateType = 2;

    explicit ActionHoldTranslator(Property* property);
    // Nothing builds translators without a property: ends the program.
    ActionHoldTranslator();

    static State createInitialState(
        bool value, bool defaultValue, const char* offText, const char* onText, bool toggleMode);
    QString getType() const override;
};

class ActionTriggerTranslator : public TwoStateTranslator
{
    Q_OBJECT
public:
    static constexpr std::int32_t kStateType = 3;

    explicit ActionTriggerTranslator(Property* property);
    // Nothing builds translators without a property: ends the program.
    ActionTriggerTranslator();

    static State createInitialState(bool value, bool defaultValue, const char* offText, const char* onText);
    static State createInitialState();
    // The value (0 or 1) of a 160-byte state of type 3; -1 for anything else.
    static int stateFromState(const State& state);
    // The new value (0 or 1) of a two-state value modification; -1 for anything else.
    static int stateFromStateModify(const State& state);

    QString getType() const override;

public slots:
    // On and at once off again: observers see one pulse.
    void trigger();
};
