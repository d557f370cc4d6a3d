#pragma once
// Connects one lists controller and its model to the librarian's list
// notifications: a playlist's track count and a list's ordering are updated
// in place by unique id; a list added, renamed or removed in a library of the
// tree's kind and type has the tree read again. Called on the threads that
// change the library; everything it causes reaches the model and the
// controller as queued calls on their thread. It holds all three weakly.

#include "librarian/facade/listchangeobserverinterface.h"
#include "librarian/tracks/trackchangeobserverinterface.h"

#include "ulvo/refcounted.h"

#include <QtGlobal>

#include <memory>

namespace librarian
{
class Librarian;
enum EDatabaseType : int;
} // namespace librarian
class ListsController;
class ListsModel;
class QObject;

class ListsControllerListChangeObserver : public librarian::ListChangeObserverInterface,
                                          public librarian::TrackChangeObserverInterface,
                                          public librarian::ListStructureObserver
{
public:
    ListsControllerListChangeObserver(const std::shared_ptr<librarian::Librarian>& librarian,
        const ulvo::refptr<ListsModel>& model, ListsController* controller);

    // ListChangeObserverInterface
    void notifyListTrackCountChanged(long long uniqueListId, bool flag) override;
    void notifyListTrackCountChanged(const std::vector<std::string>& listPath, librarian::EListType type, bool flag,
        const std::string& text) override;
    void notifyListTracksRearranged(long long uniqueListId, bool flag) override;
    void notifyListTracksAdded(
        long long uniqueListId, const std::vector<long long>& universalIds, int firstTrackNumber) override;
    void notifyListOrderChanged(long long uniqueListId) override;

    // ListStructureObserver
    void onListAdded(const librarian::List& list, bool flag) override;
    void onListRemoved(const librarian::List& list, bool flag) override;
    void onListTitleChanged(const librarian::List& list, bool flag) override;

private:
    // The tree is read again when the change lies in a library of its kind
    // and in a list of its type.
    void structureChanged(int databaseType, librarian::EListType listType) const;
    // Refreshes the role of that list in the model on the model's thread.
    void postToModel(qint64 uniqueListId, int role) const;

    ulvo::weakptr<ListsController> m_controller;
    ulvo::weakptr<ListsModel> m_model;
    std::weak_ptr<librarian::Librarian> m_librarian;
    // The controller's kind and type, fixed when it is made.
    const int m_listType;
    const int m_databaseType;
    // A Qt object of the controller's thread that posted calls run on.
    const std::shared_ptr<QObject> m_context;
};
