#pragma once
// A list of folders for the interface's folder pickers; the interface makes
// its own instances. No rows yet: the file browser does not fill it so far.

#include <QAbstractListModel>

class FolderModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit FolderModel(QObject* parent = nullptr)
        : QAbstractListModel(parent)
    {
    }

    int rowCount(const QModelIndex& = QModelIndex()) const override { return 0; }
    QVariant data(const QModelIndex&, int) const override { return {}; }
};
