#include "library/librarycontrol/librariancollectionmodel.h"

#include "library/librarycontrol/librariancontroller.h"

LibrarianCollectionModel::LibrarianCollectionModel(const ulvo::weakptr<LibrarianController>& librarianController)
    : AbstractCollectionModel(nullptr)
    , m_librarianController(librarianController)
{
}

void LibrarianCollectionModel::dataChangedForRole(int role)
{
    const int rows = rowCount();
    if (rows > 0)
        emit dataChanged(index(0, 0), index(rows - 1, 0), { role });
}

int LibrarianCollectionModel::rowCount(const QModelIndex& parent) const
{
    Q_UNUSED(parent)
    return 0;
}

QVariant LibrarianCollectionModel::data(const QModelIndex& index, int role) const
{
    Q_UNUSED(role)
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    return QString();
}
