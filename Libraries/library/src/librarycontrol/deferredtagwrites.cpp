#include "library/librarycontrol/deferredtagwrites.h"

DeferredTagWrites::DeferredTagWrites(Writer writer)
    : m_writer(std::move(writer))
{
}

void DeferredTagWrites::keep(const QString& path, int field, const QVariant& value)
{
    const std::lock_guard<std::mutex> guard(m_mutex);
    m_kept[Key(path, field)] = value;
}

std::vector<DeferredTagWrites::Failure> DeferredTagWrites::writeKept()
{
    std::map<Key, QVariant> kept;
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        kept = m_kept;
    }
    std::vector<Failure> failures;
    for (const auto& [key, value] : kept) {
        // Written outside the lock: a write takes as long as the file's tags.
        const MetaDataWriter::Outcome outcome = m_writer(key.first, key.second, value);
        if (outcome == MetaDataWriter::Outcome::InUse)
            continue;
        const std::lock_guard<std::mutex> guard(m_mutex);
        const auto held = m_kept.find(key);
        if (held == m_kept.end() || held->second != value)
            continue; // edited again meanwhile: the newer value is still owed
        m_kept.erase(held);
        if (outcome == MetaDataWriter::Outcome::Failed)
            failures.push_back({ key.first, key.second, value });
    }
    return failures;
}

std::size_t DeferredTagWrites::count() const
{
    const std::lock_guard<std::mutex> guard(m_mutex);
    return m_kept.size();
}
