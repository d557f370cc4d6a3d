#pragma once
// The library browser's view of the Rekordbox collection (XML and device export) and its import: the
// node "RekordBoxController" under the librarian node.

#include "libjobs/foreign/workernode.h"

class RekordBoxController : public WorkerNode
{
    Q_OBJECT

public:
    RekordBoxController(StateNode* parentNode, StateMap* map, std::shared_ptr<librarian::Librarian> librarian,
        QObject* parent = nullptr)
        : WorkerNode(parentNode, "RekordBoxController", map, std::move(librarian), parent)
    {
    }
};
