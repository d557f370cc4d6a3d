#pragma once

#include "state/property.h"
#include "state/translator.h"

// The translator of `property` as a T: null when there is no property, no
// translator, or a translator of another kind.
template <class T> ulvo::refptr<T> translatorOf(const ulvo::refptr<Property>& property)
{
    const ulvo::refptr<Translator> translator = property ? property->translator() : ulvo::refptr<Translator>();
    return ulvo::refptr<T>(qobject_cast<T*>(translator.get()));
}
