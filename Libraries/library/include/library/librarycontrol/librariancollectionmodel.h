#pragma once
// The track collection model of the library browser: the table the track
// list shows. So far it holds what its controller's construction gives it
// (the librarian, the program's start time, the sorting) and has no rows.
// Owned by the program, never by the QML engine.

#include "library/models/abstractcollectionmodel.h"

#include "ulvo/refcounted.h"

#include <cstdint>
#include <memory>

namespace librarian
{
class Librarian;
}
class LibrarianController;

class LibrarianCollectionModel : public AbstractCollectionModel
{
    Q_OBJECT

public:
    // The texts the file-type column shows for deck sets (also stored as
    // their tracks' file type).
    static constexpr char kTrackTypeRoleClipSetAsString[] = "Clip Set";
    static constexpr char kTrackTypeRoleDrumSetAsString[] = "Drum Set";

    explicit LibrarianCollectionModel(const ulvo::weakptr<LibrarianController>& librarianController);

    void setAppStartTime(std::int64_t secondsSinceEpoch) { m_appStartTime = secondsSinceEpoch; }
    std::int64_t appStartTime() const { return m_appStartTime; }
    void setLibrarian(const std::shared_ptr<librarian::Librarian>& librarian) { m_librarian = librarian; }
    // Tells the views that every row's value of `role` changed.
    void dataChangedForRole(int role);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    ColumnSorting sorting() const override { return m_sorting; }
    void setSorting(const ColumnSorting& sorting) override { m_sorting = sorting; }

private:
    ulvo::weakptr<LibrarianController> m_librarianController;
    std::weak_ptr<librarian::Librarian> m_librarian;
    std::int64_t m_appStartTime = 0;
    ColumnSorting m_sorting;
};
