#pragma once
// The prepare list's controller: the tracks the DJ lines up to play next.
// A collection controller of its own node "Preparelist", shown while
// "/GUI/ShowPrepareArea" is on.

#include "library/librarycontrol/librariancollectioncontroller.h"

class PreparelistController : public LibrarianCollectionController
{
    Q_OBJECT

public:
    static constexpr const char* kViewVisibilityPath = "/GUI/ShowPrepareArea";

    PreparelistController(StateNode* parentNode, StateMap* map, ulvo::TimeService* timer,
        AnalysisController* analysisController, std::shared_ptr<librarian::Librarian> librarian,
        LibrarianController* librarianController, const ulvo::weakptr<JobController>& jobController)
        : LibrarianCollectionController(parentNode, "Preparelist", map, kViewVisibilityPath, timer, analysisController,
            std::move(librarian), librarianController, jobController)
    {
    }
};
