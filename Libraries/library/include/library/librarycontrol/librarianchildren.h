#pragma once
// The library browser's controllers that live above the library services:
// the program's list trees, prepare list, filter box and file browser, the
// library jobs' foreign-library, Rekordbox import and older-controller
// conversion controllers, and the engine's zone player. The librarian
// controller asks for each at its place in its construction; every one is a
// state node made under the librarian node. A null result leaves that
// controller out.

#include "library/librarycontrol/devicescontroller.h"
#include "library/librarycontrol/librarianchild.h"

#include <QString>

class LibrarianController;

class LibrarianChildren
{
public:
    // One list tree (a lists controller).
    struct Lists {
        int databaseType = 1; // librarian::EDatabaseType bits
        int viewType = 0; // LibrarianController::EViewType
        int listType = 0; // librarian::EListType
        const char* nodeName = "";
        const char* displayName = "";
        // The librarian controller is its Qt parent (the crates tree only).
        bool parentedToLibrarian = false;
    };
    enum class Foreign { ITunes, Serato, Traktor, RekordBox };

    virtual ~LibrarianChildren() = default;
    // A LibrarianCollectionController (node "Preparelist").
    virtual LibrarianChild createPreparelist(LibrarianController& librarian) = 0;
    virtual LibrarianChild createLists(LibrarianController& librarian, const Lists& lists) = 0;
    virtual LibrarianChild createFileBrowser(LibrarianController& librarian) = 0;
    virtual LibrarianChild createForeign(LibrarianController& librarian, Foreign library) = 0;
    virtual LibrarianChild createRekordBoxImport(LibrarianController& librarian) = 0;
    // A ZonePlayerInterface (node "ZoneOut").
    virtual LibrarianChild createZonePlayer(LibrarianController& librarian) = 0;
    virtual LibrarianChild createFilterBox(LibrarianController& librarian) = 0;
    virtual LibrarianChild createZvx7000(LibrarianController& librarian) = 0;
    // The upgrade of the library of a drive the drive search found.
    virtual DevicesController::DatabaseUpgradeJobMaker databaseUpgrades(LibrarianController& librarian) = 0;
    // The devices view's switch, ejection and compatibility jobs, and the
    // foreign export import it offers; none by default.
    virtual DevicesController::JobMakers devicesJobs(LibrarianController&) { return {}; }
    virtual DevicesController::ForeignImport foreignImport(LibrarianController&) { return {}; }
    // The list trees, file browser and prepare list as the devices view
    // shows them per drive; none by default.
    virtual std::shared_ptr<DeviceLists> deviceLists(LibrarianController&) { return {}; }
};
