#pragma once
// The program's makers of the library browser controllers that live above
// the library services (list trees, prepare list, filter box, file browser,
// foreign libraries, Rekordbox import, zone player, older-controller
// conversion), handed to the librarian controller while it is made. Drives
// found by the drive search are upgraded with the library jobs; the devices
// view switches, ejects and checks drives with them.

#include "library/librarycontrol/librarianchildren.h"

#include "foreign/foreignpreferences.h"

#include "ulvo/refcounted.h"

#include <memory>

namespace librarian
{
class Librarian;
}
namespace ulvo
{
class TimeService;
}
class JobController;
class StateMap;
class ulvoFileFormats;

class VantorLibrarianChildren : public LibrarianChildren
{
public:
    VantorLibrarianChildren(StateMap* map, ulvo::TimeService* timer, std::shared_ptr<librarian::Librarian> librarian,
        ulvo::weakptr<JobController> jobController, std::shared_ptr<ulvoFileFormats> fileFormats = {});

    LibrarianChild createPreparelist(LibrarianController& librarian) override;
    LibrarianChild createLists(LibrarianController& librarian, const Lists& lists) override;
    LibrarianChild createFileBrowser(LibrarianController& librarian) override;
    LibrarianChild createForeign(LibrarianController& librarian, Foreign library) override;
    LibrarianChild createRekordBoxImport(LibrarianController& librarian) override;
    LibrarianChild createZonePlayer(LibrarianController& librarian) override;
    LibrarianChild createFilterBox(LibrarianController& librarian) override;
    LibrarianChild createZvx7000(LibrarianController& librarian) override;

    // A found drive's library is upgraded by a sequence of its migration
    // (weight 99), then its history list for the session (weight 1).
    DevicesController::DatabaseUpgradeJobMaker databaseUpgrades(LibrarianController& librarian) override;
    // The library jobs' device switch and drive ejection, and the export's
    // compatibility check for the older controller.
    DevicesController::JobMakers devicesJobs(LibrarianController& librarian) override;
    // The Rekordbox import of a drive's device export.
    DevicesController::ForeignImport foreignImport(LibrarianController& librarian) override;
    // The list trees, file browser and prepare list per drive.
    std::shared_ptr<DeviceLists> deviceLists(LibrarianController& librarian) override;

private:
    StateMap* m_map;
    ulvo::TimeService* m_timer;
    std::shared_ptr<librarian::Librarian> m_librarian;
    ulvo::weakptr<JobController> m_jobController;
    // The readers the zone player opens its tracks with.
    std::shared_ptr<ulvoFileFormats> m_fileFormats;
    // The preferences the foreign libraries' controllers follow.
    const ForeignPreferences m_foreignPreferences;
};
