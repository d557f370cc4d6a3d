#pragma once
// Libraries on real folders, opened through the file layer over a real
// file factory.

#include "librariantestsupport.h"

#include "librarian/database.h"
#include "librarian/databaseconnectionsqlitevfs.h"
#include "librarian/uniquedatabaseconnection.h"

#include "ulvo/filefactory.h"

#include <memory>
#include <string>

namespace librariantest
{

class LibraryTest : public StorageTest
{
protected:
    std::shared_ptr<librarian::Database> library(
        const char* folder, librarian::EDatabaseType type = librarian::NormalDatabase)
    {
        return librarian::Database::create(log.callback(), path(folder), fileSystem, true,
            librarian::DatabaseConnectionInterface::kConnectionTypeSqlite, type);
    }

    // The leased SQLite connection behind a connection of a library.
    static librarian::DatabaseConnectionInterface* leased(
        const std::shared_ptr<librarian::DatabaseConnectionInterface>& connection)
    {
        auto* lease = dynamic_cast<librarian::UniqueDatabaseConnection*>(connection.get());
        return lease ? &lease->leased() : nullptr;
    }

    std::shared_ptr<ulvoFileFactory> factory = std::make_shared<ulvoFileFactory>(false);
    std::shared_ptr<librarian::DatabaseConnectionSqliteVFS> fileSystem
        = std::make_shared<librarian::DatabaseConnectionSqliteVFS>(log.callback(), factory);
};

} // namespace librariantest
