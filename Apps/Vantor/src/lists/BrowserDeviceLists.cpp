#include "lists/BrowserDeviceLists.h"

#include "devices/FileBrowserController.h"
#include "lists/ListsController.h"
#include "lists/PreparelistController.h"

#include "library/librarycontrol/librariancontroller.h"
#include "library/libraryaccess/listsmodel.h"

BrowserDeviceLists::BrowserDeviceLists(LibrarianController& librarian)
    : m_librarian(&librarian)
{
}

ListsController* BrowserDeviceLists::lists(Tree tree) const
{
    if (!m_librarian)
        return nullptr;
    QObject* object = nullptr;
    switch (tree) {
    case Tree::Crates:
        object = m_librarian->cratesControllerPtr();
        break;
    case Tree::Playlists:
        object = m_librarian->playlistsControllerPtr();
        break;
    case Tree::Historylists:
        object = m_librarian->historylistsControllerPtr();
        break;
    case Tree::SeratoCrates:
        object = m_librarian->seratoCratesControllerPtr();
        break;
    case Tree::TraktorNml:
        object = m_librarian->traktorNmlControllerPtr();
        break;
    case Tree::RekordBoxXml:
        object = m_librarian->rekordBoxXmlControllerPtr();
        break;
    }
    return qobject_cast<ListsController*>(object);
}

ulvo::refptr<ListsModel> BrowserDeviceLists::model(Tree tree) const
{
    const ListsController* controller = lists(tree);
    return controller ? controller->listsModelPtr() : ulvo::refptr<ListsModel>();
}

bool BrowserDeviceLists::select(Tree tree, const QVariant& index, int sourceViewIndex)
{
    ListsController* controller = lists(tree);
    if (!controller)
        return false;
    controller->select(index, sourceViewIndex);
    return true;
}

bool BrowserDeviceLists::isIndexDeviceRootList(Tree tree, const QVariant& index) const
{
    const ListsController* controller = lists(tree);
    return controller && controller->isIndexDeviceRootList(index);
}

bool BrowserDeviceLists::isEjectable(Tree tree, const QVariant& index) const
{
    const ListsController* controller = lists(tree);
    return controller && controller->isEjectable(index);
}

QAbstractItemModel* BrowserDeviceLists::filesModel() const
{
    auto* files = m_librarian ? qobject_cast<FileBrowserController*>(m_librarian->fileBrowserControllerPtr()) : nullptr;
    return files ? files->model() : nullptr;
}

QModelIndex BrowserDeviceLists::setFilesRoot(const QString& path)
{
    auto* files = m_librarian ? qobject_cast<FileBrowserController*>(m_librarian->fileBrowserControllerPtr()) : nullptr;
    if (!files)
        return {};
    if (path.isEmpty()) {
        files->resetRootPath();
        return {};
    }
    return files->setRootPath(path);
}

void BrowserDeviceLists::reReadStructure(Tree tree)
{
    if (ListsController* controller = lists(tree))
        controller->reReadStructure();
}

void BrowserDeviceLists::preparelistDeviceChanged(const QString& devicePath)
{
    if (auto* preparelist
        = m_librarian ? qobject_cast<PreparelistController*>(m_librarian->preparelistController()) : nullptr)
        preparelist->selectedDeviceChanged(devicePath);
}
