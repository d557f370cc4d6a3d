#include "drivemodel.h"

#include "network/nfs/ulvonfsrootdirectory.h"
#include "network/player/filetransfercontroller.h"

#include <QDir>
#include <QFileInfo>

namespace netpeer
{

FolderDriveModel::FolderDriveModel(const QString& root)
{
    const QFileInfoList folders
        = QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& folder : folders) {
        const QString path = folder.absoluteFilePath();
        m_drives.append(
            { folder.fileName(), path, QFileInfo(QDir(path).filePath(QLatin1String(kLibraryFolder))).isDir(),
                ulvoNfsRootDirectory::volumeFileSizeLimit(path) });
    }
}

int FolderDriveModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_drives.size();
}

QVariant FolderDriveModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_drives.size())
        return {};
    const Drive& drive = m_drives.at(index.row());
    switch (role) {
    case FileTransferController::kShortNameRole:
        return drive.name;
    case FileTransferController::kPathRole:
        return drive.path;
    case FileTransferController::kIsMigratedRole:
        return drive.migrated;
    case FileTransferController::kFileSizeLimitRole:
        return qlonglong(drive.fileSizeLimit);
    default:
        return {};
    }
}

} // namespace netpeer
