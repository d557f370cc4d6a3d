#pragma once
// The track collection model of the library browser: the table the track
// list shows. One row per position of the displayed collection, one column,
// the 35 track roles formatted for display (keys in the chosen notation,
// dates in the librarian's order, sizes, album-art addresses). It takes over
// a newly built collection, shows the previous one until the new one is
// complete (unless the previous one is empty), then swaps them with row
// signals; edits become library and tag updates through the root controller.
//
// Rows and signals belong to the model's thread: reports from library and
// job threads (tracks appended, completion, changed tracks) are queued there
// first, and every row is announced to the views once, so that they always
// count rowCount() rows. Owned by the program, never by the QML engine.

#include "library/libraryaccess/librarianpointers.h"
#include "library/models/abstractcollectionmodel.h"

#include "librarian/facade/trackcollection.h"
#include "librarian/facade/trackcollectionobserverforwarder.h"
#include "librarian/tracks/trackcolumn.h"

#include "ulvo/coalescedreport.h"
#include "ulvo/refcounted.h"

#include <QHash>
#include <QMap>
#include <QMetaMethod>
#include <QRecursiveMutex>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace librarian
{
class Librarian;
class Track;
} // namespace librarian
class CollectionModelTrackChangeObserver;
class LibrarianController;
class QQmlContext;

class LibrarianCollectionModel : public AbstractCollectionModel
{
    Q_OBJECT

public:
    static const QString kTrackTypeRoleTrackAsString;
    static const QString kTrackTypeRoleUndefinedAsString;
    // The texts the file-type column shows for deck sets (also stored as
    // their tracks' file type).
    static constexpr char kTrackTypeRoleClipSetAsString[] = "Clip Set";
    static constexpr char kTrackTypeRoleDrumSetAsString[] = "Drum Set";
    static constexpr int kInvalidRowIndex = -1;
    // Role to tag field (MetaData::MetaDataField); 0 for the roles no tag holds.
    static const QHash<int, int> kMapRoleToMetaDataRole;

    using LibrarianSorting = librarian::TrackOrdering;

    explicit LibrarianCollectionModel(
        const ulvo::weakptr<LibrarianController>& librarianController, QObject* parent = nullptr);
    ~LibrarianCollectionModel() override;

    // The four track-type texts as context properties.
    static void registerTrackTypes(QQmlContext* context);

    void setAppStartTime(std::int64_t secondsSinceEpoch) { m_appStartTime = secondsSinceEpoch; }
    std::int64_t appStartTime() const { return m_appStartTime; }
    // Registers the track-change observer and builds the date format.
    void setLibrarian(const std::shared_ptr<librarian::Librarian>& librarian);
    void initializeDateFormatString();
    QString dateFormat() const { return m_dateFormat; }

    // The current collection, or the pending one while the current one is
    // empty; null before the first collection.
    std::shared_ptr<librarian::TrackCollection> displayCollection() const;
    std::shared_ptr<librarian::TrackCollection> currentCollection() const;
    std::shared_ptr<librarian::TrackCollection> pendingCollection() const;

    // Indexes only of the rows the views were told of; no children.
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant getDataForRole(const librarian::Track& track, int role, int row) const;
    QString formatKey(int keyIndex) const;
    // The record's value, then (once stored) the file's tag of the role.
    void updateMetaData(long long universalId, const std::shared_ptr<librarian::Track>& track, int role,
        const QVariant& value, const QVariant& tagValue);
    QModelIndex getRootModelIndex() const { return index(0, 0); }

    // Sorting: the fixed map between roles and the library's columns.
    static LibrarianSorting convertToLibrarianSorting(const ColumnSorting& sorting);
    static ColumnSorting convertFromLibrarianSorting(const LibrarianSorting& sorting, bool playlistBased);
    static librarian::ETrackColumn convertToLibrarianColumn(Roles role);
    static librarian::EOrder convertToLibrarianOrder(Qt::SortOrder order);
    ColumnSorting sorting() const override;
    // Announces columnSortingChanged; the pairs are the caller's to apply.
    void setSorting(const ColumnSorting& sorting) override;

    // Takes over a new collection: shown at once when complete, else when it
    // completes. True when it only reorders the current one (same device,
    // list, search texts and columns).
    bool setCollectionAndReportReordering(const std::shared_ptr<librarian::TrackCollection>& collection);
    // The forwarder's reports (any thread; moved to the model's thread).
    Q_INVOKABLE void onTrackCollectionComplete(LibrarianTrackCollectionPointer collection);
    Q_INVOKABLE void onTrackCollectionTracksInserted(LibrarianTrackCollectionPointer collection, int index, int count);
    void onTrackCollectionInvalidated(const LibrarianTrackCollectionPointer&) { }

    void internalOnTrackChanged(int row) { dataChangedForRow(row); }
    void dataChangedForRow(int row);
    void dataChangedForRows(int first, int last);
    void dataChangedForRole(const QModelIndex& from, const QModelIndex& to, int role);
    // Every row's value of `role` (nothing without rows).
    void dataChangedForRole(int role);

public slots:
    void updateColumnSortings();
    // All 35 role values of the row (one track fetch; the one-row cache is
    // left alone); empty without a track.
    QMap<int, QVariant> itemData(const QModelIndex& index) const override;

signals:
    void resetColumnSorting();
    void columnSortingChangedFor(QString role, Qt::SortOrder sortOrder, int sortIndex);
    void columnSortingChanged(LibrarianTrackCollectionPointer trackCollection);
    void trackCollectionChanged(LibrarianTrackCollectionPointer from, LibrarianTrackCollectionPointer to);

protected slots:
    void onTrackChanged(LibrarianTrackCollectionPointer trackCollection, int index, int numberOfItems);

private:
    using Forwarder = librarian::TrackCollectionObserverForwarder<LibrarianCollectionModel>;

    std::shared_ptr<librarian::TrackCollection> displayCollectionLocked() const;
    const librarian::TrackCollection* displayCollectionPointerLocked() const;
    // A role's value of the track at the row of the collection shown.
    QVariant valueForRole(
        const librarian::Track& track, int role, int row, const librarian::TrackCollection* collection) const;
    bool indicatesPlayed() const;
    QString driveName(const QString& drive) const;
    bool isModelThread() const;
    void onRowsOfTrackChanged(long long universalId);
    // The rows showing any of the tracks, told in one range from the first
    // to the last of them (the views redraw what they show of it).
    void onRowsOfTracksChanged(const std::vector<long long>& universalIds);
    void completeLocked(const std::shared_ptr<librarian::TrackCollection>& collection);
    // The displayed collection's rows not announced yet (the model's thread);
    // false when there were none.
    bool announceHeldRows();
    bool announceRowsUpTo(int last);
    std::shared_ptr<librarian::Track> trackAt(
        const std::shared_ptr<librarian::TrackCollection>& collection, int row) const;

    QMetaMethod m_trackChangedMethod;
    mutable QRecursiveMutex m_lock;
    std::shared_ptr<librarian::TrackCollection> m_currentCollection;
    std::shared_ptr<librarian::TrackCollection> m_pendingCollection;
    std::weak_ptr<librarian::Librarian> m_librarian;
    std::shared_ptr<Forwarder> m_forwarder;
    // The one-row cache of data(); the views' thread only.
    mutable std::shared_ptr<librarian::Track> m_cachedTrack;
    mutable int m_cachedRow = kInvalidRowIndex;
    mutable std::shared_ptr<librarian::TrackCollection> m_cachedCollection;
    // "/Configuration/IndicatePlayed" as read for the collection shown (-1:
    // not yet).
    mutable int m_indicatePlayed = -1;
    // The last drive's display name (the views' thread).
    mutable QString m_lastDrive;
    mutable QString m_lastDriveName;
    // The last library folder and its text (the views' thread).
    mutable std::string m_lastDatabaseFolder;
    mutable QString m_lastDatabaseFolderText;
    QString m_dateFormat;
    std::int64_t m_appStartTime = 0;
    ulvo::weakptr<LibrarianController> m_librarianController;
    std::shared_ptr<CollectionModelTrackChangeObserver> m_trackChangeObserver;
    // The rows the views were told of (the model's thread).
    int m_rowCount = 0;
    // Other threads' appends, announced a frame at a time.
    ulvo::CoalescedReport m_insertionReport { *this, [this] { return announceHeldRows(); } };
};
