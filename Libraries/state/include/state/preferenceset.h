#pragma once
// The live properties of the user's preferences that an area follows, named
// by a key of the area's own (an enum class ending in `Count`) rather than by
// a path: where preferences live, and which of them are registered there, is
// the program's business. A set is made over a state map in one of two ways:
//  - with the program's paths: a key's property is the one at its path in the
//    map, registered, restored and saved by the program and written by the
//    interface there; property() makes a missing one (untyped) as
//    StateMap::getProperty does, find() never does;
//  - free-standing, for an area run without the program (a tool, a test):
//    each key gets a property of its own, outside the map's path table (with
//    no path) but changed and told through the map, holding the area's
//    initial state for it, or none for a key the area gives none.
// Either way a control observes the property it is handed, so a change takes
// effect at once. Made and read on the main thread; the properties are
// ordinary properties, for any thread.

#include "state/property.h"
#include "state/state.h"
#include "state/statemap.h"

#include "ulvo/refcounted.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// The set's mechanics by the key's index.
class PreferenceProperties
{
public:
    using PathOf = std::function<std::string(std::size_t key)>;
    using InitialOf = std::function<State(std::size_t key)>;

    // Free-standing: `count` properties, each holding `initial(key)`.
    PreferenceProperties(StateMap* map, std::size_t count, const InitialOf& initial);
    // The program's: the property at `path(key)` in `map`.
    PreferenceProperties(StateMap* map, PathOf path);

    // Null without a map, for a key out of range, or one the program keeps
    // nowhere (an empty path).
    ulvo::refptr<Property> property(std::size_t key) const;
    ulvo::refptr<Property> find(std::size_t key) const;
    bool isFreeStanding() const noexcept { return !m_path; }
    // The free-standing properties (none over the program's paths), for
    // StateMap::updateObservers.
    const std::vector<ulvo::refptr<Property>>& freeStanding() const noexcept { return m_own; }

private:
    ulvo::weakptr<StateMap> m_map;
    PathOf m_path;
    std::vector<ulvo::refptr<Property>> m_own;
};

template <class Key> class PreferenceSet
{
public:
    static constexpr std::size_t kCount = static_cast<std::size_t>(Key::Count);
    using PathOf = std::function<std::string(Key)>;
    using InitialOf = State (*)(Key, StateMap*);

    // Free-standing, each key holding `initial(key, map)`.
    PreferenceSet(StateMap* map, InitialOf initial)
        : m_properties(map, kCount,
            [initial, map](std::size_t key) { return initial ? initial(static_cast<Key>(key), map) : State(); })
    {
    }
    // The program's, at `path(key)` in `map`.
    PreferenceSet(StateMap* map, PathOf path)
        : m_properties(map, [path = std::move(path)](std::size_t key) { return path(static_cast<Key>(key)); })
    {
    }

    ulvo::refptr<Property> property(Key key) const { return m_properties.property(static_cast<std::size_t>(key)); }
    ulvo::refptr<Property> find(Key key) const { return m_properties.find(static_cast<std::size_t>(key)); }
    bool isFreeStanding() const noexcept { return m_properties.isFreeStanding(); }
    const std::vector<ulvo::refptr<Property>>& freeStanding() const noexcept { return m_properties.freeStanding(); }

private:
    PreferenceProperties m_properties;
};
