#pragma once
// Small readers and writers of preferences through their translators, for
// the preference nodes: each does nothing for a missing property or one of
// another type.

#include "state/property.h"
#include "state/translators/externalcontrollertranslator.h"
#include "state/translators/twostatetranslator.h"

namespace PreferenceTranslators
{

template <class T> T* as(const ulvo::refptr<Property>& property, ulvo::refptr<Translator>& holder)
{
    holder = property ? property->translator() : ulvo::refptr<Translator>();
    return qobject_cast<T*>(holder.get());
}

inline void setToDefault(const ulvo::refptr<Property>& property)
{
    const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
    if (auto* controller = dynamic_cast<ExternalControllerTranslator*>(translator.get()))
        controller->setValueToDefault();
}

// The state of a two-state, action-hold or action-trigger property.
inline bool isOn(const ulvo::refptr<Property>& property)
{
    ulvo::refptr<Translator> holder;
    const auto* twoState = as<TwoStateTranslator>(property, holder);
    return twoState && twoState->state();
}

// The kind of the translator's last change (0 for one without a controller view).
inline int lastChangeType(Property* property)
{
    const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
    const auto* controller = dynamic_cast<ExternalControllerTranslator*>(translator.get());
    return controller ? controller->lastChangeType() : 0;
}

} // namespace PreferenceTranslators
