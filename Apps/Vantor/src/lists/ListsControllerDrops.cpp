// Files dropped onto the list chosen in a lists tree.
#include "lists/ListsController.h"

#include "library/librarycontrol/librariancollectioncontroller.h"
#include "library/librarycontrol/librariancontroller.h"
#include "library/librarylogging.h"

#include "librarian/facade/librarian.h"
#include "librarian/lists/list.h"

bool ListsController::addTracksFromUrlListToCurrentlySelectedList(const QList<QUrl>& urls, int insertIndex)
{
    const std::shared_ptr<librarian::List> list
        = m_librarian && m_selectedListId != -1 ? m_librarian->getListByUniqueListId(m_selectedListId) : nullptr;
    if (!list) {
        qCWarning(log_vantor_database) << "No list currently selected";
        return false;
    }
    const ulvo::refptr<LibrarianController> controller = m_librarianController.lock();
    if (!controller)
        return false;
    // Crates are unordered: their tracks go to the end, as do a playlist's
    // dropped outside its rows.
    const bool inside = insertIndex >= 0 && insertIndex <= list->getTrackCount();
    const int position = list->isType(librarian::Playlist) && inside ? insertIndex : -1;
    if (!controller->addTracksToLibrarian(urls, list, position, m_collectionController.lock().get(), false)) {
        qCWarning(log_vantor_database) << "The dropped files could not be added to the list" << m_selectedListId;
        return false;
    }
    return true;
}
