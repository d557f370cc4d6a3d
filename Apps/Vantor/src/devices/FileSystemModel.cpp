#include "devices/FileSystemModel.h"

#include "devices/drives/driveclassification.h"
#include "devices/ulvodevicehotplugger.h"
#include "library/librarycontrol/librariancontroller.h"

#include "ulvo/pathutils.h"

FileSystemModel::FileSystemModel(LibrarianController* librarianController, QObject* parent)
    : FolderTreeModel(true, parent)
    , m_librarianController(librarianController)
{
}

FileSystemModel::~FileSystemModel() = default;

QVariant FileSystemModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !m_librarianController)
        return FolderTreeModel::data(index, role);
    QString name = FolderTreeModel::data(index, role).toString();
    const QString path = FolderTreeModel::data(index, FilePathRole).toString();
    // The drive the path lies on ("/" for the computer's own disks, whose
    // names are shown as they are).
    const QString root = ulvoUtils::path::getRootFromPath(path);
    if (root == QLatin1String("/"))
        return name;
    if (root == path)
        name = m_librarianController->deviceName(path);
    const std::shared_ptr<ulvoDeviceHotPlugger> plugger = m_librarianController->hotPlugger();
    return ulvoDrives::displayName(name, plugger ? plugger->fileSystemType(root) : 0u);
}
