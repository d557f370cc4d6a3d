#pragma once
// Picks, from the librarian, the library databases on drives that cannot be
// ejected (the computer's own disks). Stateless; the librarian locks its
// own device list.

#include "ulvo/refcounted.h"

#include <memory>
#include <vector>

namespace librarian
{
class DatabaseConnectionInterface;
class Librarian;
enum EDatabaseType : int;
} // namespace librarian
class LibrarianController;

class DeviceHelper
{
public:
    DeviceHelper() = delete;

    // The meta-data connections of the databases of `type` on the drives
    // the controller does not count as ejectable; empty without a controller.
    static std::vector<std::shared_ptr<librarian::DatabaseConnectionInterface>>
    getNormalDatabasesOfNonRemovableDevicesFromLibrarian(librarian::Librarian& librarian,
        const ulvo::refptr<LibrarianController>& librarianController, librarian::EDatabaseType type);

    // Whether the list lies in one of the program's own libraries on such a
    // drive (false without a controller).
    static bool doesListBelongToNonRemovableDatabase(long long uniqueListId, librarian::Librarian& librarian,
        const ulvo::refptr<LibrarianController>& librarianController);
};
