#pragma once
// Small helpers the loop controls share: typed translator access, initial
// states, and what a change seen on another thread hands to the idle thread.

#include "state/presentationchange.h"
#include "state/property.h"
#include "state/propertyvalues.h"
#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/externalcontrollertranslator.h"
#include "state/translators/normalizedfloattranslator.h"
#include "state/translators/twostatetranslator.h"

#include <string>
#include <thread>

namespace loopsupport
{

// Typed translator access.
using PropertyValues::isOn;
using PropertyValues::translatorAs;

// Sets a two-state value only when it differs.
inline void setOn(const ulvo::refptr<Property>& property, bool on)
{
    if (const auto t = translatorAs<TwoStateTranslator>(property)) {
        if (t->state() != on)
            t->toggle(on);
    }
}

// A trigger back to off after its action.
inline void release(const ulvo::refptr<Property>& property)
{
    if (const auto t = translatorAs<TwoStateTranslator>(property))
        t->toggle(false);
}

inline bool editable(const ulvo::refptr<Property>& property)
{
    const ulvo::refptr<Translator> t = property ? property->translator() : ulvo::refptr<Translator>();
    const auto* side = dynamic_cast<const ExternalControllerTranslator*>(t.get());
    return side && side->editable();
}

// Writes the editable flag; `onlyOnChange` skips a write of the same flag.
inline void setEditable(const ulvo::refptr<Property>& property, bool on, bool onlyOnChange = false)
{
    const ulvo::refptr<Translator> t = property ? property->translator() : ulvo::refptr<Translator>();
    auto* side = dynamic_cast<ExternalControllerTranslator*>(t.get());
    if (!side || (onlyOnChange && side->editable() == on))
        return;
    side->setEditable(on);
}

// Doubles compare equal, a NaN never.
inline bool sameDouble(double a, double b)
{
    return a == b;
}

inline State twoState(const char* off, const char* on)
{
    return TwoStateTranslator::createInitialState(false, false, off, on, false);
}
inline State trigger(const char* off, const char* on)
{
    return ActionTriggerTranslator::createInitialState(false, false, off, on);
}
inline State hold(const char* off, const char* on)
{
    return ActionHoldTranslator::createInitialState(false, false, off, on, false);
}

inline std::string deckPath(unsigned int deckIndex, const std::string& leaf)
{
    return "/Engine/Deck" + std::to_string(deckIndex + 1) + "/" + leaf;
}

// What a change was when it was seen: a press handled later on the idle
// thread acts on this copy, so that quick presses and encoder steps made
// before it runs each count, in their order.
struct Change {
    bool on = false;
    int type = 0;
    // The value of a number entry (a tempo, a level); 0 for buttons.
    float value = 0.0f;

    static Change of(const Property* property)
    {
        Change change;
        const ulvo::refptr<Translator> t = property ? property->translator() : ulvo::refptr<Translator>();
        if (const auto* twoState = qobject_cast<const TwoStateTranslator*>(t.get()))
            change.on = twoState->state();
        if (const auto* number = qobject_cast<const NormalizedFloatTranslator*>(t.get()))
            change.value = number->unnormalized();
        if (const auto* side = dynamic_cast<const ExternalControllerTranslator*>(t.get()))
            change.type = side->lastChangeType();
        return change;
    }
};

// Whether a change seen on this thread is handled at once: on the idle
// thread, or before the map knows which thread that is. Elsewhere (a
// controller's MIDI handler) it is posted through the deck control.
inline bool handledHere(const StateMap* map)
{
    return !map || map->isIdleThread() || map->idleThreadId() == std::thread::id();
}

// What a posted call holds to keep `object` alive until it has run, so
// that the last reference never goes on a controller thread. Null while
// the object is still being built or already going (count 0): a call
// holding it would delete it.
template <class T> ulvo::refptr<T> keptAlive(T* object)
{
    return ulvo::weakptr<T>(object).lock();
}

// Hands a change `self` saw on `property` to its `handle`: at once where
// changes are handled here, else posted to the main thread through `loops`
// with `self` kept alive until the call has run.
template <class Control, class Loops>
void handleOrPost(Control* self, void (Control::*handle)(Property*, const Change&), const StateMap* map,
    const ulvo::weakptr<Loops>& loops, Property* property)
{
    const Change change = Change::of(property);
    if (handledHere(map)) {
        (self->*handle)(property, change);
        return;
    }
    const auto loopControl = loops.lock();
    if (!loopControl)
        return;
    loopControl->callOnMainThread([kept = keptAlive(self), handle, property, change] {
        if (kept)
            (kept.get()->*handle)(property, change);
    });
}

// The same for a control that the deck control `deck` owns: the posted call
// keeps neither alive (the deck owns the control) and is dropped when either
// has gone by the time it runs.
template <class Control, class Deck>
void handleOrPost(Control* self, void (Control::*handle)(Property*, const Change&), const StateMap* map, Deck* deck,
    Property* property)
{
    const Change change = Change::of(property);
    if (handledHere(map) || !deck) {
        (self->*handle)(property, change);
        return;
    }
    deck->callOnMainThread(
        [weakDeck = ulvo::weakptr<Deck>(deck), weakSelf = ulvo::weakptr<Control>(self), handle, property, change] {
            const ulvo::refptr<Deck> keptDeck = weakDeck.lock();
            const ulvo::refptr<Control> keptSelf = weakSelf.lock();
            if (keptDeck && keptSelf)
                (keptSelf.get()->*handle)(property, change);
        });
}

} // namespace loopsupport
