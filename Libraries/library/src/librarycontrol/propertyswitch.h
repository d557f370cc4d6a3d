#pragma once
// Reads whether a two-state property (a switch, a held or a triggered
// action) is on; for the librarian controllers' own sources.

#include "state/property.h"
#include "state/translators/twostatetranslator.h"

#include "ulvo/refcounted.h"

#include <cstdint>

namespace librarycontrol
{

inline bool isOn(const Property* property)
{
    std::uint8_t value = 0;
    return property && TwoStateTranslator::isTwoStateType(property->stateType())
        && property->state().read(TwoStateData::kValueOffset, value) && value != 0;
}

inline bool isOn(const ulvo::refptr<Property>& property)
{
    return isOn(property.get());
}

} // namespace librarycontrol
