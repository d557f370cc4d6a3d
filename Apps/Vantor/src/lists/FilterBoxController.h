#pragma once
// The library browser's five filter boxes beside the track list (genre,
// artist, album, BPM, key): a state node "FilterBoxController" under the
// librarian node, shared by reference count. It owns one criteria model and
// selection model per box, turns the boxes' selections into the track list's
// column filters, has the track list search again when they change, and
// refills the boxes after the changed one when the filtered collection is
// complete. It follows the BPM tolerance, key compatibility and key display
// mode preferences.
//
// Everything belongs to the main thread; a collection's completion reported
// on another thread is posted there.

#include "lists/FilterCriteriaModel.h"

#include "library/libraryaccess/librarianpointers.h"
#include "library/librarycontrol/collectionfiltersource.h"

#include "librarian/facade/filtervalues.h"
#include "librarian/facade/trackcollectionobserverforwarder.h"
#include "librarian/tracks/trackcolumn.h"

#include "state/statemap.h"
#include "state/statenode.h"

#include "ulvo/coalescedreport.h"

#include <QAbstractItemModel>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QObject>
#include <QQmlContext>
#include <QQmlListProperty>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace librarian
{
class Librarian;
class TrackCollection;
} // namespace librarian
class LibrarianCollectionController;

class FilterBoxController : public QObject, public StateNode, public CollectionFilterSource
{
    Q_OBJECT
    Q_PROPERTY(
        QQmlListProperty<QAbstractItemModel> filterBoxModels READ filterBoxModelsPtr NOTIFY filterBoxModelsChanged)
    Q_PROPERTY(QQmlListProperty<QItemSelectionModel> filterBoxSelectionModels READ filterBoxSelectionModelsPtr NOTIFY
            filterBoxSelectionModelsChanged)
    Q_PROPERTY(bool ignoreSelectionChange READ ignoreSelectionChange WRITE setIgnoreSelectionChange NOTIFY
            ignoreSelectionChangeChanged)
    Q_PROPERTY(int currentFilterModelIndex READ currentFilterModelIndex NOTIFY currentFilterModelIndexChanged)
    Q_PROPERTY(bool isWaitingForFilterResult READ isWaitingForFilterResult NOTIFY isWaitingForFilterResultChanged)

public:
    // The box index that names no filter box.
    static constexpr int kInvalidModelIndex = -1;
    // The boxes' columns, in the order of the boxes.
    static constexpr std::array<librarian::ETrackColumn, 5> kFilterColumns { librarian::TrackColumnGenre,
        librarian::TrackColumnArtist, librarian::TrackColumnAlbum, librarian::TrackColumnBpmAnalyzed,
        librarian::TrackColumnKey };

    // Without a track-list controller (or its model) there are no boxes.
    FilterBoxController(StateNode* parentNode, StateMap* map, std::shared_ptr<librarian::Librarian> librarian,
        LibrarianCollectionController* collectionController, QObject* parent = nullptr);
    ~FilterBoxController() override;

    // "FilterBoxInvalidModelIndex" for the interface.
    static void registerContextProperties(QQmlContext* context);

    // The displayed collection (null: none); its completion refills the boxes.
    Q_INVOKABLE void setCollection(LibrarianTrackCollectionPointer collection);
    // The column filters in force.
    librarian::FilterValues filters() const override { return m_filterValues; }

    bool isWaitingForFilterResult() const { return m_isWaitingForFilterResult; }
    void setIsWaitingForFilterResult(bool waiting);
    bool ignoreSelectionChange() const { return m_ignoreSelectionChange; }
    void setIgnoreSelectionChange(bool ignore);
    int currentFilterModelIndex() const { return m_currentFilterModelIndex; }

    QQmlListProperty<QAbstractItemModel> filterBoxModelsPtr();
    QQmlListProperty<QItemSelectionModel> filterBoxSelectionModelsPtr();
    const std::vector<FilterCriteriaModel*>& models() const { return m_filterBoxModels; }
    const std::vector<QItemSelectionModel*>& selectionModels() const { return m_filterBoxSelectionModels; }
    // The box of a column, or null.
    FilterCriteriaModel* modelFor(librarian::ETrackColumn column) const;
    QItemSelectionModel* selectionModelFor(librarian::ETrackColumn column) const;
    // The BPM tolerance in force (tolerance 0, warned once, for an index
    // outside the table).
    int bpmTolerance();

    // Every column's filter set emptied, the waiting state left.
    Q_INVOKABLE void resetFilters();
    Q_INVOKABLE void onTrackCollectionComplete(LibrarianTrackCollectionPointer trackCollection);
    // Selects row `filterIndex` of the column's box (clear and select).
    Q_INVOKABLE void selectFilter(librarian::ETrackColumn column, int filterIndex);

    // New tracks in the collection: the boxes showing it take its grown
    // distinct values (posted to the main thread, one report at a time and at
    // most one a frame while a job appends).
    Q_INVOKABLE void onTrackCollectionTracksInserted(
        const LibrarianTrackCollectionPointer& trackCollection, int first = 0, int count = 0);
    void onTrackCollectionInvalidated(const LibrarianTrackCollectionPointer&) { }

    void stateChanged(Property* property) override;

signals:
    void filterBoxModelsChanged();
    void filterBoxSelectionModelsChanged();
    void ignoreSelectionChangeChanged();
    void currentFilterModelIndexChanged();
    void isWaitingForFilterResultChanged();

private slots:
    void onFilterSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);

private:
    using Forwarder = librarian::TrackCollectionObserverForwarder<FilterBoxController>;

    void createBoxes(bool embedded);
    // The box's selection taken as its picked values.
    void applySelection(int position);
    // The picked values turned into the column's filter (widened by the BPM
    // tolerance or key compatibility); a change of the filters searches again.
    void applyPickedValues(int position);
    void addFilterValuesOf(int position, const librarian::ColumnValue& picked, librarian::FilterValues& filters);
    int currentIndexOf(const ulvo::refptr<Property>& property) const;
    void selectAllRow(int position);
    // The boxes showing the observed collection take its grown values;
    // false when no batch was reported since they were filled.
    [[nodiscard]] bool refillGrownBoxes(const LibrarianTrackCollectionPointer& trackCollection);
    // Selects the box's picked values ("All" when none of them is a row).
    void reselectValues(int position);

    ulvo::weakptr<LibrarianCollectionController> m_collectionController;
    std::shared_ptr<librarian::Librarian> m_librarian;
    std::shared_ptr<librarian::TrackCollection> m_collection;
    std::vector<FilterCriteriaModel*> m_filterBoxModels;
    std::vector<QItemSelectionModel*> m_filterBoxSelectionModels;
    librarian::FilterValues m_filterValues;
    // Per box: the values picked in it, before tolerance or key compatibility
    // widened them (empty: "All").
    std::vector<std::vector<librarian::ColumnValue>> m_pickedValues;
    ulvo::refptr<Property> m_bpmToleranceProperty;
    ulvo::refptr<Property> m_keyCompatibilityProperty;
    ulvo::refptr<Property> m_currentIndexProperty;
    ulvo::refptr<Property> m_openOrCloseCurrentIndexProperty;
    ulvo::refptr<Property> m_keyDisplayModeProperty;
    int m_keyDisplayMode = 0;
    bool m_ignoreSelectionChange = false;
    int m_currentFilterModelIndex = kInvalidModelIndex;
    bool m_isWaitingForFilterResult = false;
    bool m_warnedBpmTolerance = false;
    std::shared_ptr<Forwarder> m_observerForwarder;
    // The batches reported complete (any thread), the collection the boxes
    // were last filled from and the count then.
    std::atomic<std::uint64_t> m_insertionReports { 0 };
    std::weak_ptr<librarian::TrackCollection> m_filledCollection;
    std::uint64_t m_filledReports = 0;
    // Other threads' appends, followed a frame at a time.
    ulvo::CoalescedReport m_insertionReport { *this,
        [this] { return refillGrownBoxes(m_observerForwarder->collection()); } };
};
