#pragma once
// The devices controller's view of the browser's list trees, file browser and
// prepare list, looked up on the librarian controller at each call (a tree
// made or dropped later is seen).

#include "library/librarycontrol/devicelists.h"

#include <QPointer>

class LibrarianController;
class ListsController;

class BrowserDeviceLists : public DeviceLists
{
public:
    explicit BrowserDeviceLists(LibrarianController& librarian);

    ulvo::refptr<ListsModel> model(Tree tree) const override;
    bool select(Tree tree, const QVariant& index, int sourceViewIndex) override;
    bool isIndexDeviceRootList(Tree tree, const QVariant& index) const override;
    bool isEjectable(Tree tree, const QVariant& index) const override;
    QAbstractItemModel* filesModel() const override;
    QModelIndex setFilesRoot(const QString& path) override;
    void reReadStructure(Tree tree) override;
    void preparelistDeviceChanged(const QString& devicePath) override;

private:
    ListsController* lists(Tree tree) const;

    QPointer<LibrarianController> m_librarian;
};
