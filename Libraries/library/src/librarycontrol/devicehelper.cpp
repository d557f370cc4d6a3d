#include "library/librarycontrol/devicehelper.h"

#include "library/librarycontrol/librariancontroller.h"

#include "librarian/database.h"
#include "librarian/databaseconnectioninterface.h"
#include "librarian/facade/device.h"
#include "librarian/facade/librarian.h"

std::vector<std::shared_ptr<librarian::DatabaseConnectionInterface>>
DeviceHelper::getNormalDatabasesOfNonRemovableDevicesFromLibrarian(librarian::Librarian& librarian,
    const ulvo::refptr<LibrarianController>& librarianController, librarian::EDatabaseType type)
{
    std::vector<std::shared_ptr<librarian::DatabaseConnectionInterface>> connections;
    if (!librarianController)
        return connections;
    for (const std::shared_ptr<librarian::Device>& device : librarian.getDevices()) {
        if (!device || librarianController->isEjectable(QString::fromStdString(device->getPath())))
            continue;
        for (const std::shared_ptr<librarian::Database>& database : device->getDatabases()) {
            if (!database || !database->isOfDatabaseType(type))
                continue;
            if (std::shared_ptr<librarian::DatabaseConnectionInterface> connection
                = database->getDatabaseConnectionMetaData())
                connections.push_back(std::move(connection));
        }
    }
    return connections;
}

bool DeviceHelper::doesListBelongToNonRemovableDatabase(long long uniqueListId, librarian::Librarian& librarian,
    const ulvo::refptr<LibrarianController>& librarianController)
{
    for (const std::shared_ptr<librarian::DatabaseConnectionInterface>& connection :
        getNormalDatabasesOfNonRemovableDevicesFromLibrarian(
            librarian, librarianController, librarian::NormalDatabase)) {
        const std::shared_ptr<librarian::Database> database = connection->getDatabase();
        if (database && database->containsUniqueListId(uniqueListId))
            return true;
    }
    return false;
}
