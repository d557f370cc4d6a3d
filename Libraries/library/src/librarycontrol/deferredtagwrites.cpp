#include "library/librarycontrol/deferredtagwrites.h"

#include "library/librarylogging.h"

#include <QFile>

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
    if (!problem.isEmpty()) {
        // Kept for a look, out of the way of the next journal.
        const QString aside = file + QStringLiteral(".damaged");
        QFile::remove(aside);
        if (!QFile::rename(file, aside))
            QFile::remove(file);
        storeJournal();
        return false;
    }
    for (const KeptTagJournal::Edit& edit : read.edits)
        m_kept.emplace(Key(edit.path, edit.field), QVariant());
    storeJournal();
    return true;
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

void DeferredTagWrites::storeJournal() const
{
    if (m_journal.isEmpty())
        return;
    std::vector<KeptTagJournal::Edit> edits;
    edits.reserve(m_kept.size());
    for (const auto& entry : m_kept)
        edits.push_back({ entry.first.first, entry.first.second });
    if (!KeptTagJournal::store(m_journal, edits))
        qCWarning(log_library).noquote() << "The tag edits kept for files in use could not be stored in" << m_journal
                                         << "- a crash before they are written loses them";
}
