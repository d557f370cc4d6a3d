#include "state/preferenceset.h"

#include "state/statemap.h"

PreferenceProperties::PreferenceProperties(StateMap* map, std::size_t count, const InitialOf& initial)
    : m_map(map)
{
    if (!map)
        return;
    m_own.reserve(count);
    for (std::size_t key = 0; key < count; ++key) {
        ulvo::refptr<Property> own(new Property(std::string(), map->translatorFactory(), map));
        const State state = initial ? initial(key) : State();
        if (!state.isEmpty())
            own->set(state, false);
        m_own.push_back(std::move(own));
    }
}

PreferenceProperties::PreferenceProperties(StateMap* map, PathOf path)
    : m_map(map)
    , m_path(std::move(path))
{
}

ulvo::refptr<Property> PreferenceProperties::property(std::size_t key) const
{
    if (!m_path)
        return key < m_own.size() ? m_own[key] : ulvo::refptr<Property>();
    const ulvo::refptr<StateMap> map = m_map.lock();
    const std::string path = map ? m_path(key) : std::string();
    return path.empty() ? ulvo::refptr<Property>() : map->getProperty(path);
}

ulvo::refptr<Property> PreferenceProperties::find(std::size_t key) const
{
    if (!m_path)
        return property(key);
    const ulvo::refptr<StateMap> map = m_map.lock();
    const std::string path = map ? m_path(key) : std::string();
    return path.empty() ? ulvo::refptr<Property>() : map->findProperty(path);
}
