#pragma once
// The controller of the file browser, which shows the folders and files of
// the drives: a state node "FileBrowserController" under the librarian node,
// shared by reference count. It keeps the supported file types and the
// collection selector it follows.

#include "state/files/configuration.h"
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

public slots:
    // The drive at `path` is about to be released: on desktop
    // configurations the view's drives model is told to let go of it
    // (driveReleased); embedded configurations keep no drives model.
    void deviceReleaseRequested(const QString& path)
    {
        const ulvo::refptr<StateMap> map = stateMap();
        if (map && Configuration::isEmbedded(map.get()))
            return;
        emit driveReleased(path);
    }

signals:
    void driveReleased(const QString& path);

private:
    std::weak_ptr<librarian::Librarian> m_librarian;
    ulvo::refptr<Property> m_supportedFileTypes;
    ulvo::refptr<Property> m_collections;
};
