#pragma once
// A library browser controller with a background worker (a foreign
// library's update, the older controller's conversion): a state node under
// the librarian node, shared by reference count, whose worker may start only
// once the program allows it (after start-up).

#include "state/statemap.h"
#include "state/statenode.h"

#include <QObject>

#include <atomic>
#include <memory>
#include <string>

namespace librarian
{
class Librarian;
}

class WorkerNode : public QObject, public StateNode
{
    Q_OBJECT

public:
    WorkerNode(StateNode* parentNode, const std::string& nodeName, StateMap* map,
        std::shared_ptr<librarian::Librarian> librarian, QObject* parent)
        : QObject(parent)
        , StateNode(parentNode, nodeName, map, parentNode != nullptr)
        , m_librarian(librarian)
    {
    }

    Q_INVOKABLE void allowStartOfWorker(bool allowed)
    {
        if (allowed && !m_workerAllowed.exchange(allowed))
            workersAllowed();
        else
            m_workerAllowed.store(allowed);
    }
    bool isWorkerAllowed() const { return m_workerAllowed.load(); }

protected:
    // Workers were allowed just now: the place to start what was held back.
    virtual void workersAllowed() { }

    std::weak_ptr<librarian::Librarian> m_librarian;

private:
    std::atomic<bool> m_workerAllowed { false };
};
