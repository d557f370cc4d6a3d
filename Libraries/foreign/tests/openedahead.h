#pragma once
// Connections to a mirror opened before another program changes its tables,
// as a program long at work on the mirror has them. Opening a connection to
// a library without one of its tables is refused, so how far a run gets on
// such a mirror depends on whether it takes a connection opened before the
// change or a new one, and so on what its threads held at once: a test of
// the writes such a change refuses has every connection the run takes
// opened before it.

#include "librarian/connectionpoolbase.h"
#include "librarian/database.h"

#include <memory>
#include <vector>

namespace foreigntest
{

// Opens as many connections to the mirror's track file as its pool can
// still hand out at once (the library keeps some of its own) and gives them
// back to the pool; false when one could not be opened.
inline bool openConnectionsAhead(const std::shared_ptr<librarian::Database>& mirror)
{
    if (!mirror)
        return false;
    std::vector<std::shared_ptr<librarian::DatabaseConnectionInterface>> held;
    const int most = librarian::ConnectionPoolBase<librarian::DatabaseConnectionInterface>::kMaxConnectionsHandedOut
        - mirror->connectionsHandedOut();
    for (int i = 0; i < most; ++i) {
        held.push_back(mirror->getDatabaseConnectionMetaData());
        if (!held.back())
            return false;
    }
    return true;
}

} // namespace foreigntest
