#pragma once
// Weak references to the records of a library that somebody holds, by
// universal id: while a record is held anywhere, everybody who asks for it
// gets that same object. A record nobody holds is not kept alive; its entry
// stays until it is replaced or removeExpired() drops it.
//
// The mutex guards the table only; records are read from the database
// outside it, and the first of two threads that loaded the same record wins
// (adopt()).

#include <cstddef>
#include <iterator>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace librarian
{

template <typename Record> class SharedRecordCache
{
public:
    SharedRecordCache() { _table.max_load_factor(1.0f); }
    SharedRecordCache(const SharedRecordCache&) = delete;
    SharedRecordCache& operator=(const SharedRecordCache&) = delete;

    // The live record of the id that `usable` accepts; empty otherwise.
    template <typename Usable> std::shared_ptr<Record> find(long long universalId, Usable usable) const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        const auto found = _table.find(universalId);
        if (found == _table.end())
            return {};
        std::shared_ptr<Record> record = found->second.lock();
        return record && usable(*record) ? record : nullptr;
    }

    // The live records of the ids that `usable` accepts, in the order given
    // (null for the others), under one lock of the table.
    template <typename Usable>
    std::vector<std::shared_ptr<Record>> findEach(const std::vector<long long>& universalIds, Usable usable) const
    {
        std::vector<std::shared_ptr<Record>> records(universalIds.size());
        std::lock_guard<std::mutex> lock(_mutex);
        if (_table.empty())
            return records;
        for (std::size_t i = 0; i < universalIds.size(); ++i) {
            const auto found = _table.find(universalIds[i]);
            if (found == _table.end())
                continue;
            std::shared_ptr<Record> record = found->second.lock();
            if (record && usable(*record))
                records[i] = std::move(record);
        }
        return records;
    }

    // Keeps `loaded` under the id unless a live record is there already
    // (loaded meanwhile by another thread), which is returned instead.
    std::shared_ptr<Record> adopt(long long universalId, std::shared_ptr<Record> loaded)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        std::weak_ptr<Record>& entry = _table[universalId];
        if (std::shared_ptr<Record> meanwhile = entry.lock())
            return meanwhile;
        entry = loaded;
        return loaded;
    }

    // The entry of the id becomes `record`, whatever it held.
    void put(long long universalId, std::weak_ptr<Record> record)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _table[universalId] = std::move(record);
    }

    // Drops the entry of the id unless it refers to `kept`: a record saved
    // from another object leaves the live one stale, and the next request
    // reads the stored state instead.
    void eraseUnless(long long universalId, const Record* kept)
    {
        // Let go of after the lock: it may be the last reference.
        std::shared_ptr<Record> live;
        std::lock_guard<std::mutex> lock(_mutex);
        const auto found = _table.find(universalId);
        if (found == _table.end())
            return;
        live = found->second.lock();
        if (live.get() != kept)
            _table.erase(found);
    }

    void erase(long long universalId)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _table.erase(universalId);
    }

    void removeExpired()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        for (auto it = _table.begin(); it != _table.end();)
            it = it->second.expired() ? _table.erase(it) : std::next(it);
    }

    std::size_t size() const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _table.size();
    }

private:
    mutable std::mutex _mutex;
    std::unordered_map<long long, std::weak_ptr<Record>> _table;
};

} // namespace librarian
