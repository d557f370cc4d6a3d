#include "lists/ListsController.h"

#include "library/librarycontrol/librariancontroller.h"

#include "jobs/framework/jobcontroller.h"

ListsController::ListsController(StateNode* parentNode, StateMap* map, std::shared_ptr<librarian::Librarian> librarian,
    const LibrarianChildren::Lists& lists, LibrarianController* librarianController,
    LibrarianCollectionController* collectionController, const ulvo::weakptr<JobController>& jobController,
    QObject* parent)
    : QObject(parent)
    , StateNode(parentNode, lists.nodeName, map, parentNode != nullptr)
    , m_librarian(librarian)
    , m_librarianController(librarianController)
    , m_jobController(jobController)
    , m_displayName(QString::fromUtf8(lists.displayName))
    , m_databaseType(lists.databaseType)
    , m_viewType(lists.viewType)
    , m_listType(lists.listType)
{
    Q_UNUSED(collectionController)
}

void ListsController::reReadStructure()
{
    ++m_structureReads;
    emit modelStructureUpdated();
}
