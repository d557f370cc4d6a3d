#pragma once
// netpeer's drives ("--drive-model DIR"): every folder directly below DIR
// stands for a local drive, listed as the devices controller's drive model
// lists one (role 0 the short name, the folder's name; 1 its path; 9 whether
// it is migrated, that is holds a "Korvel Library"; 11 the file size limit of
// its file system). Read once, in name order.

#include <QAbstractListModel>
#include <QString>
#include <QVector>

#include <cstdint>

namespace netpeer
{

class FolderDriveModel : public QAbstractListModel
{
public:
    static constexpr char kLibraryFolder[] = "Korvel Library";

    explicit FolderDriveModel(const QString& root);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    struct Drive {
        QString name;
        QString path;
        bool migrated = false;
        std::int64_t fileSizeLimit = 0;
    };
    QVector<Drive> m_drives;
};

} // namespace netpeer
