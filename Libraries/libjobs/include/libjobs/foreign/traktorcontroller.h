#pragma once
// The library browser's view of the Traktor collection and its import: the
// node "TraktorController" under the librarian node.

#include "libjobs/foreign/workernode.h"

class TraktorController : public WorkerNode
{
    Q_OBJECT

public:
    TraktorController(StateNode* parentNode, StateMap* map, std::shared_ptr<librarian::Librarian> librarian,
        QObject* parent = nullptr)
        : WorkerNode(parentNode, "TraktorController", map, std::move(librarian), parent)
    {
    }
};
