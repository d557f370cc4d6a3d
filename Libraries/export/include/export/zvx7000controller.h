#pragma once
// The conversion of a drive to the older controller's drive layout, as the
// interface drives it: the node "zvx7000" under the librarian node.

#include "libjobs/workernode.h"

class Zvx7000Controller : public WorkerNode
{
    Q_OBJECT

public:
    Zvx7000Controller(StateNode* parentNode, StateMap* map, std::shared_ptr<librarian::Librarian> librarian,
        QObject* parent = nullptr)
        : WorkerNode(parentNode, "zvx7000", map, std::move(librarian), parent)
    {
    }
};
