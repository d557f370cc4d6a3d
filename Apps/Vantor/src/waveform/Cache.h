#pragma once
// A keyed cache of reusable instances: the keys in view each have an
// instance; released instances wait in a first-in, first-out pool (up to the
// cache size) for the next key instead of being destroyed. Render thread
// only.

#include <deque>
#include <map>

namespace ulvoUtils
{

template <class Key, class Instance> class Cache
{
public:
    using Map = std::map<Key, Instance>;

    explicit Cache(int cacheSize)
        : m_cacheSize(cacheSize)
    {
    }
    Cache(const Cache&) = delete;
    Cache& operator=(const Cache&) = delete;

    // The instance showing the key, made or taken from the pool when the key
    // is new; none (a default instance) when the key can't be shown yet.
    Instance instanceForKey(const Key& key, bool* found = nullptr)
    {
        if (found)
            *found = false;
        const auto it = m_assigned.find(key);
        if (it != m_assigned.end()) {
            if (found)
                *found = true;
            return it->second;
        }
        Instance instance {};
        if (!m_pool.empty()) {
            instance = m_pool.front();
            m_pool.pop_front();
        } else {
            instance = createInstance();
        }
        if (!setInstanceToKey(key, instance)) {
            // Kept for the next key even beyond the cache size.
            m_pool.push_back(instance);
            return Instance {};
        }
        m_assigned.emplace(key, instance);
        return instance;
    }

    // Unassigns one key; returns the entry after it.
    typename Map::iterator releaseKey(typename Map::iterator entry)
    {
        instanceRemovedFromKey(entry->first, entry->second);
        Instance instance = entry->second;
        auto next = m_assigned.erase(entry);
        if (static_cast<int>(m_pool.size()) < m_cacheSize)
            m_pool.push_back(instance);
        else
            destroyInstance(instance);
        return next;
    }

    void releaseAllKeys()
    {
        for (auto it = m_assigned.begin(); it != m_assigned.end();)
            it = releaseKey(it);
    }

    // Destroys every pooled instance.
    void destroyPool()
    {
        while (!m_pool.empty()) {
            Instance instance = m_pool.front();
            m_pool.pop_front();
            destroyInstance(instance);
        }
    }

    const Map& assigned() const { return m_assigned; }
    Map& assigned() { return m_assigned; }
    const std::deque<Instance>& pool() const { return m_pool; }
    int cacheSize() const { return m_cacheSize; }

protected:
    // Not virtual: the derived caches empty themselves in their own destructors.
    ~Cache() = default;

    virtual Instance createInstance() = 0;
    // Prepares an instance to show a key; false when the key can't be shown yet.
    virtual bool setInstanceToKey(const Key& key, Instance& instance) = 0;
    virtual void instanceRemovedFromKey(const Key& key, Instance& instance) = 0;
    virtual void destroyInstance(Instance& instance) = 0;

    void setCacheSize(int size) { m_cacheSize = size; }
    std::deque<Instance>& poolRef() { return m_pool; }

private:
    Map m_assigned;
    std::deque<Instance> m_pool;
    int m_cacheSize;
};

} // namespace ulvoUtils
