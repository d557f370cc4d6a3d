#pragma once
// The library browser's filter box: the search text and the filter criteria
// that the collections apply. A state node "FilterBoxController" under the
// librarian node, shared by reference count.

#include "state/statemap.h"
#include "state/statenode.h"

#include <QObject>
#include <QQmlContext>

#include <memory>

namespace librarian
{
class Librarian;
}
class LibrarianCollectionController;

class FilterBoxController : public QObject, public StateNode
{
    Q_OBJECT

public:
    FilterBoxController(StateNode* parentNode, StateMap* map, std::shared_ptr<librarian::Librarian> librarian,
        LibrarianCollectionController* collectionController, QObject* parent = nullptr)
        : QObject(parent)
        , StateNode(parentNode, "FilterBoxController", map, parentNode != nullptr)
        , m_librarian(librarian)
    {
        Q_UNUSED(collectionController)
    }

    // The box index that names no filter box.
    static constexpr int kInvalidModelIndex = -1;
    // "FilterBoxInvalidModelIndex" for the interface.
    static void registerContextProperties(QQmlContext* context)
    {
        if (context)
            context->setContextProperty(QStringLiteral("FilterBoxInvalidModelIndex"), kInvalidModelIndex);
    }

private:
    std::weak_ptr<librarian::Librarian> m_librarian;
};
