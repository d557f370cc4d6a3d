#pragma once
// Small helpers the loop controls share: typed translator access, the
// presentation-only input gate, initial states, and the hand-over of a
// press made on another thread to the idle thread.

#include "state/property.h"
#include "state/statemap.h"
#include "state/translator.h"
#include "state/translators/actiontranslators.h"
#include "state/translators/externalcontrollertranslator.h"
#include "state/translators/twostatetranslator.h"

#include <QMetaObject>
#include <QObject>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

namespace loopsupport
{

constexpr int kLastPresentationOnlyChangeType = 4;

template <class T> ulvo::refptr<T> translatorAs(const Property* property)
{
    if (!property)
        return {};
    const ulvo::refptr<Translator> translator = property->translator();
    return ulvo::refptr<T>(qobject_cast<T*>(translator.get()));
}
template <class T> ulvo::refptr<T> translatorAs(const ulvo::refptr<Property>& property)
{
    return translatorAs<T>(property.get());
}

inline bool isOn(const ulvo::refptr<Property>& property)
{
    const auto t = translatorAs<TwoStateTranslator>(property);
    return t && t->state();
}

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

// A change of presentation only (editable flag, texts, flashing).
inline bool presentationOnly(const Property* property)
{
    const ulvo::refptr<Translator> t = property ? property->translator() : ulvo::refptr<Translator>();
    const auto* side = dynamic_cast<const ExternalControllerTranslator*>(t.get());
    return side && side->lastChangeType() > kLastPresentationOnlyChangeType;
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

// Runs the loop controls' logic on the idle thread: a change seen on another
// thread (a controller's MIDI handler) is posted there and handled in its
// turn; posts still queued when the owner goes are dropped with it.
class IdleThreadGate
{
public:
    explicit IdleThreadGate(StateMap* map)
        : m_map(map)
        , m_target(std::make_unique<QObject>())
    {
    }
    // True when the call was posted, so the caller stops here.
    bool postUnlessIdle(std::function<void()> call) const
    {
        if (!m_map || m_map->isIdleThread() || m_map->idleThreadId() == std::thread::id())
            return false;
        QMetaObject::invokeMethod(m_target.get(), std::move(call), Qt::QueuedConnection);
        return true;
    }

private:
    StateMap* const m_map;
    const std::unique_ptr<QObject> m_target;
};

} // namespace loopsupport
