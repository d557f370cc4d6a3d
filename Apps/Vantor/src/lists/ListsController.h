#pragma once
// The controller of one list tree (playlists, crates, history lists, a
// foreign library's lists) in the library browser: a state node under the
// librarian node, shared by reference count. So far it knows which tree it
// is and counts the readings of its structure; its model comes with the
// list trees.

#include "library/librarycontrol/librarianchildren.h"

#include "state/statemap.h"
#include "state/statenode.h"

#include <QObject>
#include <QString>

#include <memory>

namespace librarian
{
class Librarian;
}
class JobController;
class LibrarianCollectionController;
class LibrarianController;

class ListsController : public QObject, public StateNode
{
    Q_OBJECT
    Q_PROPERTY(QString displayName READ displayName CONSTANT)
    Q_PROPERTY(int viewType READ viewType CONSTANT)

public:
    ListsController(StateNode* parentNode, StateMap* map, std::shared_ptr<librarian::Librarian> librarian,
        const LibrarianChildren::Lists& lists, LibrarianController* librarianController,
        LibrarianCollectionController* collectionController, const ulvo::weakptr<JobController>& jobController,
        QObject* parent = nullptr);

    QString displayName() const { return m_displayName; }
    int databaseType() const { return m_databaseType; }
    int viewType() const { return m_viewType; }
    int listType() const { return m_listType; }
    int structureReads() const { return m_structureReads; }

    // Reads the tree's structure from the libraries again.
    Q_INVOKABLE void reReadStructure();
    // The list chosen in the tree (librarian::Librarian::kInvalidListId: none).
    Q_INVOKABLE qlonglong getSelectedListId() const { return m_selectedListId; }
    void setSelectedListId(qlonglong listId) { m_selectedListId = listId; }

signals:
    void modelStructureUpdated();

private:
    std::weak_ptr<librarian::Librarian> m_librarian;
    ulvo::weakptr<LibrarianController> m_librarianController;
    ulvo::weakptr<JobController> m_jobController;
    QString m_displayName;
    int m_databaseType;
    int m_viewType;
    int m_listType;
    int m_structureReads = 0;
    qlonglong m_selectedListId = -1;
};
