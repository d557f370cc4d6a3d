#pragma once
// Whether a property's last change touched only how it is shown (editable
// flag, soft value, flashing) rather than its value: the handlers of presses
// and settings skip those.

#include "state/property.h"
#include "state/translator.h"
#include "state/translators/externalcontrollertranslator.h"

namespace ControllerChange
{

// Change types up to this one set a value; the ones above present it.
constexpr int kLastValueChangeType = 4;

inline bool isPresentationOnly(const Property* property)
{
    const ulvo::refptr<Translator> t = property ? property->translator() : ulvo::refptr<Translator>();
    const auto* side = dynamic_cast<const ExternalControllerTranslator*>(t.get());
    return side && side->lastChangeType() > kLastValueChangeType;
}

} // namespace ControllerChange
