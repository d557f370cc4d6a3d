#pragma once
// The controller of the file browser, which shows the folders and files of
// the drives: a state node "FileBrowserController" under the librarian node,
// shared by reference count. It keeps the supported file types and the
// collection selector it follows.

#include "state/statemap.h"
#include "state/statenode.h"

#include <QObject>

#include <memory>

namespace librarian
{
class Librarian;
}

class FileBrowserController : public QObject, public StateNode
{
    Q_OBJECT

public:
    FileBrowserController(StateNode* parentNode, StateMap* map, std::shared_ptr<librarian::Librarian> librarian,
        QObject* parent = nullptr)
        : QObject(parent)
        , StateNode(parentNode, "FileBrowserController", map, parentNode != nullptr)
        , m_librarian(librarian)
    {
        if (map) {
            m_supportedFileTypes = map->getProperty("/Client/SupportedFileTypes");
            m_collections = map->getProperty("/Client/Librarian/Collections");
        }
    }

private:
    std::weak_ptr<librarian::Librarian> m_librarian;
    ulvo::refptr<Property> m_supportedFileTypes;
    ulvo::refptr<Property> m_collections;
};
