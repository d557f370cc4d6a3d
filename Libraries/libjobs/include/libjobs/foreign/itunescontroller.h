#pragma once
// The library browser's view of the iTunes library and its import: the
// node "ITunesController" under the librarian node.

#include "libjobs/foreign/workernode.h"

class ITunesController : public WorkerNode
{
    Q_OBJECT

public:
    ITunesController(StateNode* parentNode, StateMap* map, std::shared_ptr<librarian::Librarian> librarian,
        QObject* parent = nullptr)
        : WorkerNode(parentNode, "ITunesController", map, std::move(librarian), parent)
    {
    }
};
