#pragma once
// Small readers shared by the mixer controls: a property's translator as its
// concrete class, a string property's text, and the test that drops changes a controller mapping made
// with a change type the controls do not handle.

#include "state/property.h"
#include "state/statepayload.h"
#include "state/translator.h"
#include "state/translators/externalcontrollertranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/stringlisttranslator.h"
#include "state/translators/stringtranslator.h"

#include <QString>

#include <cstdint>
#include <type_traits>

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

// One reading of a normalised-float property: the position and the change
// type of the write that set it, both from the same stored state. Taken on
// the paths a fader or knob write runs, where a translator lookup per field
// would cost more than the control's own work.
struct FloatReading {
    float value = 0.0f;
    int changeType = 0;
    // False when the property is missing or holds another type.
    bool isFloat = false;
    // False when the stored state is too short to hold a value.
    bool valid = false;

    bool isIgnoredControllerChange() const { return changeType > kHighestHandledChangeType; }
};

// `held`, when given, is a translator the caller took from the property
// before: while the property still holds it, the state is read from it
// without taking the property's translator again.
inline FloatReading readFloat(const Property* property, const Translator* held = nullptr)
{
    FloatReading reading;
    if (!property)
        return reading;
    const State state = property->stateThrough(held);
    if (state.type() != NormalizedFloatTranslator::kStateType)
        return reading;
    reading.isFloat = true;
    reading.valid = state.size() >= NormalizedFloatData::kSize
        && state.read(NormalizedFloatData::kValueOffset, reading.value)
        && state.read(ControllerHeader::kLastChangeTypeOffset, reading.changeType);
    if (!reading.valid) {
        reading.value = 0.0f;
        reading.changeType = 0;
    }
    return reading;
}

inline bool isIgnoredControllerChange(const Property* property)
{
    ulvo::refptr<Translator> holder;
    holder = property ? property->translator() : ulvo::refptr<Translator>();
    const auto* controller = dynamic_cast<const ExternalControllerTranslator*>(holder.get());
    return controller && controller->lastChangeType() > kHighestHandledChangeType;
}

// Sets the "editable" flag of a property unless the write would leave its
// state as it is: a bind or a reset passes over the same flags many times,
// and every write reaches observers and peers. A controller's flag write
// also records its change type, so that is compared too.
template <class T> void setEditableFlag(const Property* property, bool editable)
{
    ulvo::refptr<Translator> holder;
    T* translator = translatorAs<T>(property, holder);
    if (!translator)
        return;
    if constexpr (std::is_same_v<T, StringTranslator> || std::is_same_v<T, StringListTranslator>) {
        if (translator->editable() == editable)
            return;
    } else {
        const State current = translator->propertyState();
        const State flag = StatePayload::pack(T::kModifyEditable, static_cast<std::uint8_t>(editable ? 1 : 0));
        if (translator->modifyState(current, flag).sameValueAs(current))
            return;
    }
    translator->setEditable(editable);
}

} // namespace mixercontrols
