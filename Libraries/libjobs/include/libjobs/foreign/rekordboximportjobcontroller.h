#pragma once
// Runs the import of a Rekordbox collection as jobs and reports their
// progress to the interface: the node "RekordBoxImportJobController" under
// the librarian node, shared by reference count.

#include "state/statemap.h"
#include "state/statenode.h"

#include <QObject>
#include <QString>

#include <memory>

namespace librarian
{
class Librarian;
}

class RekordBoxImportJobController : public QObject, public StateNode
{
    Q_OBJECT

public:
    RekordBoxImportJobController(StateNode* parentNode, StateMap* map, std::shared_ptr<librarian::Librarian> librarian,
        QObject* parent = nullptr)
        : QObject(parent)
        , StateNode(parentNode, "RekordBoxImportJobController", map, parentNode != nullptr)
        , m_librarian(librarian)
    {
    }

signals:
    // The import from the drive ended.
    void finished(const QString& drivePath);

private:
    std::weak_ptr<librarian::Librarian> m_librarian;
};
