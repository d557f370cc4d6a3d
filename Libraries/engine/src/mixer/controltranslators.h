#pragma once
// Small readers shared by the mixer controls: a property's translator as its
// concrete class, and the test that drops changes a controller mapping made
// with a change type the controls do not handle.

#include "state/property.h"
#include "state/translator.h"
#include "state/translators/externalcontrollertranslator.h"

namespace mixercontrols
{

// Change types above this one come from controller mappings and are ignored.
constexpr int kHighestHandledChangeType = 4;

// The property's translator as `T`, kept alive by `holder`; null when the
// property is missing or holds another type.
template <class T> T* translatorAs(const Property* property, ulvo::refptr<Translator>& holder)
{
    holder = property ? property->translator() : ulvo::refptr<Translator>();
    return qobject_cast<T*>(holder.get());
}

inline bool isIgnoredControllerChange(const Property* property)
{
    ulvo::refptr<Translator> holder;
    holder = property ? property->translator() : ulvo::refptr<Translator>();
    const auto* controller = dynamic_cast<const ExternalControllerTranslator*>(holder.get());
    return controller && controller->lastChangeType() > kHighestHandledChangeType;
}

} // namespace mixercontrols
