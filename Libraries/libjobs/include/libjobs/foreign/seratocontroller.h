#pragma once
// The library browser's view of the Serato library and its import: the
// node "SeratoController" under the librarian node.

#include "libjobs/foreign/workernode.h"

class SeratoController : public WorkerNode
{
    Q_OBJECT

public:
    SeratoController(StateNode* parentNode, StateMap* map, std::shared_ptr<librarian::Librarian> librarian,
        QObject* parent = nullptr)
        : WorkerNode(parentNode, "SeratoController", map, std::move(librarian), parent)
    {
    }
};
