#pragma once
// Reading and writing properties through their translators. A property
// without a translator of the expected kind reads as off, 0 or empty, and
// writes to it do nothing.

#include "state/property.h"
#include "state/translator.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/externalcontrollertranslator.h"
#include "state/translators/integertranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"
#include "state/translators/twostatetranslator.h"

#include "ulvo/refcounted.h"

#include <QString>

namespace PropertyValues
{

template <class T> ulvo::refptr<T> translatorAs(const Property* property)
{
    if (!property)
        return {};
    ulvo::refptr<Translator> translator = property->translator();
    T* const typed = qobject_cast<T*>(translator.get());
    if (!typed)
        return {};
    // The reference taken above moves to the typed handle: one count, not two.
    (void)translator.detach();
    return ulvo::refptr<T>(typed, false);
}

template <class T> ulvo::refptr<T> translatorAs(const ulvo::refptr<Property>& property)
{
    return translatorAs<T>(property.get());
}

// The same through `held`, a translator of the property taken before: it
// is used while the property still holds it, else the property is asked.
template <class T> ulvo::refptr<T> translatorAs(const ulvo::refptr<Property>& property, const ulvo::refptr<T>& held)
{
    if (held && property && property->holdsTranslator(held.get()))
        return held;
    return translatorAs<T>(property.get());
}

// Two-state, action-hold and action-trigger properties.
inline bool isOn(const Property* property)
{
    const auto t = translatorAs<TwoStateTranslator>(property);
    return t && t->state();
}
inline bool isOn(const ulvo::refptr<Property>& property)
{
    return isOn(property.get());
}
inline bool isOn(const ulvo::refptr<Property>& property, const ulvo::refptr<TwoStateTranslator>& held)
{
    const auto t = translatorAs<TwoStateTranslator>(property, held);
    return t && t->state();
}
inline void setOn(const ulvo::refptr<Property>& property, bool on)
{
    if (const auto t = translatorAs<TwoStateTranslator>(property))
        t->toggle(on);
}
inline void trigger(const ulvo::refptr<Property>& property)
{
    if (const auto t = translatorAs<ActionTriggerTranslator>(property))
        t->trigger();
}

inline QString text(const ulvo::refptr<Property>& property)
{
    const auto t = translatorAs<StringTranslator>(property);
    return t ? t->string() : QString();
}
inline void setText(const ulvo::refptr<Property>& property, const QString& text)
{
    if (const auto t = translatorAs<StringTranslator>(property))
        t->setString(text);
}

inline int integer(const ulvo::refptr<Property>& property)
{
    const auto t = translatorAs<IntegerTranslator>(property);
    return t ? t->getUnnormalized() : 0;
}
inline int integer(const ulvo::refptr<Property>& property, const ulvo::refptr<IntegerTranslator>& held)
{
    const auto t = translatorAs<IntegerTranslator>(property, held);
    return t ? t->getUnnormalized() : 0;
}
inline void setInteger(const ulvo::refptr<Property>& property, const ulvo::refptr<IntegerTranslator>& held, int value)
{
    if (const auto t = translatorAs<IntegerTranslator>(property, held))
        t->setUnnormalized(value);
}
inline void setInteger(const ulvo::refptr<Property>& property, int value)
{
    if (const auto t = translatorAs<IntegerTranslator>(property))
        t->setUnnormalized(value);
}

// Normalized floats, in their displayed unit.
inline float unnormalized(const ulvo::refptr<Property>& property)
{
    const auto t = translatorAs<NormalizedFloatTranslator>(property);
    return t ? t->unnormalized() : 0.0f;
}
inline void setUnnormalized(const ulvo::refptr<Property>& property, float value)
{
    if (const auto t = translatorAs<NormalizedFloatTranslator>(property))
        t->setUnnormalized(value);
}

// String lists: the selected entry, -1 without a list.
inline int listIndex(const ulvo::refptr<Property>& property)
{
    const auto t = translatorAs<StringListTranslator>(property);
    return t ? t->currentIdx() : -1;
}
inline void setListIndex(const ulvo::refptr<Property>& property, int index)
{
    if (const auto t = translatorAs<StringListTranslator>(property))
        t->setCurrentIdx(index);
}

// The controller side of any translator that has one.
inline ExternalControllerTranslator* controllerSide(const ulvo::refptr<Translator>& translator)
{
    return dynamic_cast<ExternalControllerTranslator*>(translator.get());
}
inline bool isEditable(const ulvo::refptr<Property>& property)
{
    if (!property)
        return false;
    const ulvo::refptr<Translator> translator = property->translator();
    const ExternalControllerTranslator* side = controllerSide(translator);
    return side && side->editable();
}
// Changes the editable state only when it differs.
inline void setEditable(const ulvo::refptr<Property>& property, bool editable)
{
    if (!property)
        return;
    const ulvo::refptr<Translator> translator = property->translator();
    if (ExternalControllerTranslator* side = controllerSide(translator)) {
        if (side->editable() != editable)
            side->setEditable(editable);
    }
}

} // namespace PropertyValues
