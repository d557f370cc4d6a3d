#pragma once
// A state map with one registered property, a counter of the changes that
// reach it and typed access to its translator.

#include "statetestsupport.h"

#include <gtest/gtest.h>

#include <QLoggingCategory>

#include <string>

namespace statetest
{

// A Qt property of a translator (Translator::property() names its owner).
inline QVariant qtProperty(QObject* object, const char* name)
{
    return object->property(name);
}

template <class T> struct TranslatorFixture {
    explicit TranslatorFixture(const State& initial, const std::string& path = "/Client/Value")
    {
        property = map->registerProperty(path, initial, false);
        property->addObserver(counter.get());
        counter->changes = 0;
    }
    T* translator() const { return qobject_cast<T*>(property->translator().get()); }
    State state() const { return property->state(); }
    // Puts `state` in place the way a peer's replace would.
    void put(const State& state) { property->replace(state, false); }
    int sent() const { return counter->changes; }

    ulvo::refptr<StateMap> map = makeMap();
    ulvo::refptr<ChangeCounter> counter { new ChangeCounter };
    ulvo::refptr<Property> property;
};

// A translator of class T whose own state is `state`, as a translator left
// behind after its property changed type would hold.
template <class T> ulvo::refptr<T> detached(StateMap* map, const State& state)
{
    ulvo::refptr<Property> property = map->getProperty("/Client/Detached");
    ulvo::refptr<T> translator(new T(property.get()));
    translator->setState(state);
    return translator;
}

// Turns the translators' debug lines on while it lives.
struct DebugLines {
    DebugLines() { QLoggingCategory::setFilterRules(QStringLiteral("ulvo.statemap.translator.debug=true")); }
    ~DebugLines() { QLoggingCategory::setFilterRules(QString()); }
    DebugLines(const DebugLines&) = delete;
    DebugLines& operator=(const DebugLines&) = delete;
};

} // namespace statetest
