#pragma once
// The Qt file system model of the file browser's drive and favourites trees.
// It differs from Qt's model in its display texts only: a drive's root (a
// folder directly below a device root) shows the drive's name as the
// librarian controller knows it, and on a FAT32 or exFAT drive the
// private-use characters that stand for what those file systems cannot hold
// show as the characters they stand for. Everything else is Qt's.

#include <QFileSystemModel>

class LibrarianController;

class FileSystemModel : public QFileSystemModel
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
