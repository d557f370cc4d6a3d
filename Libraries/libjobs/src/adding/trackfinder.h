#pragma once
// Finds the stored track of a file being added: the file-system mirror
// first, then every library and mirror (libraries first), answering as the
// Librarian's own look-ups do. Databases that held no track when last asked
// are not searched: each look-up is a statement of its own, and a folder
// added to an empty library would otherwise ask half a dozen empty databases
// per file. The add job asks again after every write, so a database is
// skipped at most until the next batch (the same second that the batching
// leaves between a file's look-up and its record's write).

#include "librarian/database.h"

#include <memory>
#include <string>
#include <vector>

namespace librarian
{
class Librarian;
class Track;
} // namespace librarian

class TrackFinder
{
public:
    explicit TrackFinder(librarian::Librarian& librarian);

    // Which databases hold tracks now; call after every write.
    void refresh();
    std::shared_ptr<librarian::Track> find(const std::string& key) const;
    // What find() gives for each key, in the order given, each database
    // asked once per few hundred keys.
    std::vector<std::shared_ptr<librarian::Track>> findMany(const std::vector<std::string>& keys) const;

private:
    struct Candidate {
        std::shared_ptr<librarian::Database> database;
        bool hasTracks;
    };

    librarian::Librarian& m_librarian;
    Candidate m_mirror;
    // Libraries before mirrors, in the order of their devices.
    std::vector<Candidate> m_databases;
};
