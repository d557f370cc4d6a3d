#include "library/librarycontrol/deferredtagwrites.h"

#include "library/librarylogging.h"

DeferredTagWrites::DeferredTagWrites(Writer writer)
    : m_writer(std::move(writer))
{
}

bool DeferredTagWrites::attachJournal(const QString& file, QString& problem)
{
    const KeptTagJournal::Read read = KeptTagJournal::load(file);
    const std::lock_guard<std::mutex> guard(m_mutex);
    m_journal = file;
    problem = read.problem;
    if (problem.isEmpty()) {
        for (const KeptTagJournal::Edit& edit : read.edits)
            m_kept.emplace(Key(edit.path, edit.field), QVariant());
    }
    // A damaged journal is set aside there, under the journal's lock.
    storeJournal();
    return problem.isEmpty();
}

void DeferredTagWrites::keep(const QString& path, int field, const QVariant& value)
{
    const std::lock_guard<std::mutex> guard(m_mutex);
    m_kept[Key(path, field)] = value;
    storeJournal();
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
        const Outcome outcome = m_writer(key.first, key.second, value);
        if (outcome == Outcome::InUse)
            continue;
        const std::lock_guard<std::mutex> guard(m_mutex);
        const auto held = m_kept.find(key);
        if (held == m_kept.end() || held->second != value || held->second.isValid() != value.isValid())
            continue; // edited again meanwhile: the newer value is still owed
        m_kept.erase(held);
        m_done.insert(key);
        storeJournal();
        if (outcome == Outcome::Failed)
            failures.push_back({ key.first, key.second, value });
    }
    return failures;
}

std::size_t DeferredTagWrites::count() const
{
    const std::lock_guard<std::mutex> guard(m_mutex);
    return m_kept.size();
}

void DeferredTagWrites::storeJournal()
{
    if (m_journal.isEmpty())
        return;
    std::vector<KeptTagJournal::Edit> owed;
    owed.reserve(m_kept.size());
    for (const auto& entry : m_kept)
        owed.push_back({ entry.first.first, entry.first.second });
    std::vector<KeptTagJournal::Edit> done;
    done.reserve(m_done.size());
    for (const Key& key : m_done)
        done.push_back({ key.first, key.second });
    QString problem;
    if (!KeptTagJournal::update(m_journal, owed, done, problem)) {
        qCWarning(log_library).noquote() << "The tag edits kept for files in use could not be stored in" << m_journal
                                         << "(" + problem + ") - a crash before they are written loses them";
        return; // what was done is taken off at the next change
    }
    m_done.clear();
}
