#pragma once
// The prepare list's controller: the tracks the DJ lines up to play next.
// A collection controller of its own node "Preparelist", shown while
// "/GUI/ShowPrepareArea" is on.

#include "library/librarycontrol/librariancollectioncontroller.h"

#include <QMetaObject>
#include <QThread>

#include <map>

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

    // Records which prepare-list row is being loaded onto deck 1 to N
    // (posted to the controller's thread from elsewhere).
    Q_INVOKABLE void setIndexForLoadingDeck(int rowIndex, int deck)
    {
        if (QThread::currentThread() != thread()) {
            QMetaObject::invokeMethod(
                this, [this, rowIndex, deck] { setIndexForLoadingDeck(rowIndex, deck); }, Qt::QueuedConnection);
            return;
        }
        if (deck >= 1)
            m_loadingRows[deck] = rowIndex;
    }
    // The row recorded for the deck, -1 when none.
    int indexForLoadingDeck(int deck) const
    {
        const auto found = m_loadingRows.find(deck);
        return found != m_loadingRows.end() ? found->second : -1;
    }

private:
    std::map<int, int> m_loadingRows;
};
