#pragma once
// Small readers shared by the mixer controls: a property's translator as its
// concrete class, a string property's text, and the test that drops changes a controller mapping made
// with a change type the controls do not handle.

#include "state/property.h"
#include "state/translator.h"
#include "state/translators/externalcontrollertranslator.h"
#include "state/translators/stringtranslator.h"

#include <QString>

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

// The text of a string property; empty when it is missing or holds another type.
inline QString textOf(const Property* property)
{
    return property && property->stateType() == StringTranslator::kStateType
        ? StringTranslator::stringFromState(property->state())
        : QString();
}

// Sets a string property's text; nothing when it holds another type.
inline void setText(const Property* property, const QString& text)
{
    ulvo::refptr<Translator> holder;
    if (auto* translator = translatorAs<StringTranslator>(property, holder))
        translator->setString(text);
}

inline bool isIgnoredControllerChange(const Property* property)
{
    ulvo::refptr<Translator> holder;
    holder = property ? property->translator() : ulvo::refptr<Translator>();
    const auto* controller = dynamic_cast<const ExternalControllerTranslator*>(holder.get());
    return controller && controller->lastChangeType() > kHighestHandledChangeType;
}

} // namespace mixercontrols
