#include "assignments/assignmentspreferences.h"

#include "state/translators/integertranslator.h"

AssignmentsPreferences::AssignmentsPreferences(StateMap* map)
    : PreferenceSet(map, &AssignmentsPreferences::initialState)
{
}

AssignmentsPreferences::AssignmentsPreferences(StateMap* map, PathOf path)
    : PreferenceSet(map, std::move(path))
{
}

State AssignmentsPreferences::initialState(AssignmentsPreference preference, StateMap*)
{
    switch (preference) {
    case AssignmentsPreference::MidiClockOutputCompensation:
        return IntegerTranslator::createInitialState(0, -300, 300);
    case AssignmentsPreference::Count:
        break;
    }
    return State();
}
