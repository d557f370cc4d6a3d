#include "trackfinder.h"

#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"
#include "librarian/tracks/track.h"

TrackFinder::TrackFinder(librarian::Librarian& librarian)
    : m_librarian(librarian)
{
    refresh();
}

void TrackFinder::refresh()
{
    const std::shared_ptr<librarian::Database> mirror = m_librarian.getFilesystemDatabase();
    m_mirror = { mirror, mirror && mirror->hasTracks() };
    std::vector<Candidate> others;
    m_databases.clear();
    for (const std::shared_ptr<librarian::Device>& device : m_librarian.getDevices())
        for (std::shared_ptr<librarian::Database>& database : device->getDatabases())
            if (database) {
                const bool hasTracks = database->hasTracks();
                (database->getDatabaseType() == librarian::NormalDatabase ? m_databases : others)
                    .push_back({ std::move(database), hasTracks });
            }
    m_databases.insert(m_databases.end(), others.begin(), others.end());
}

std::shared_ptr<librarian::Track> TrackFinder::find(const std::string& key) const
{
    if (m_mirror.hasTracks)
        if (std::shared_ptr<librarian::Track> track = m_mirror.database->findTrackByPath(key))
            return track;
    if (librarian::Librarian::isNetworkPath(key))
        return nullptr;
    // A track of a library wins; otherwise the answer of the last database
    // asked, as the Librarian's search over all databases gives it.
    std::shared_ptr<librarian::Track> last;
    for (const Candidate& candidate : m_databases) {
        last = candidate.hasTracks ? candidate.database->findTrackByPath(key) : nullptr;
        if (last && !last->_isExternalTrack.getValue())
            return last;
    }
    return last;
}

std::vector<std::shared_ptr<librarian::Track>> TrackFinder::findMany(const std::vector<std::string>& keys) const
{
    std::vector<std::shared_ptr<librarian::Track>> found(keys.size());
    if (m_mirror.hasTracks)
        found = m_mirror.database->findTracksByPaths(keys);
    // The keys each database is still asked for, as find() asks them.
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (!found[i] && !librarian::Librarian::isNetworkPath(keys[i]))
            open.push_back(i);
    std::vector<std::string> asked;
    for (const Candidate& candidate : m_databases) {
        if (open.empty())
            break;
        std::vector<std::shared_ptr<librarian::Track>> answers(open.size());
        if (candidate.hasTracks) {
            asked.clear();
            for (const std::size_t i : open)
                asked.push_back(keys[i]);
            answers = candidate.database->findTracksByPaths(asked);
        }
        std::vector<std::size_t> still;
        for (std::size_t k = 0; k < open.size(); ++k) {
            // The last database's answer stands unless a library's track wins.
            found[open[k]] = std::move(answers[k]);
            if (!found[open[k]] || found[open[k]]->_isExternalTrack.getValue())
                still.push_back(open[k]);
        }
        open.swap(still);
    }
    return found;
}
