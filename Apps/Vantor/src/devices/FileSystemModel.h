#pragma once
// The folder tree of the file browser's drive and favourites trees. It
// differs from the plain folder tree in its display texts only: a drive's
// root (a folder directly below a device root) shows the drive's name as the
// librarian controller knows it, and on a FAT32 or exFAT drive the
// private-use characters that stand for what those file systems cannot hold
// show as the characters they stand for. It watches the folders it lists.

#include "devices/FolderTreeModel.h"

class LibrarianController;

class FileSystemModel : public FolderTreeModel
{
    Q_OBJECT

public:
    // `librarianController` may be null: then every folder shows its own
    // name.
    explicit FileSystemModel(LibrarianController* librarianController, QObject* parent = nullptr);
    ~FileSystemModel() override;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    LibrarianController* const m_librarianController;
};
