#pragma once
// The controller behind one of the library browser's track tables (the
// track browser, the prepare list, the zone player's list): the state node
// the librarian controller makes as "Collection" (its properties under
// "/Client/Librarian/Collection"). It owns the table's model (owned by the
// program, not by QML) and the cache of built collections, publishes the
// table's actions and follows the decks' add-and-load properties, the key
// display mode and the visibility of its view.
//
// It shows a collection: a request (CollectionJobSettings) is answered from
// the cache of built collections or by a collection job ("Updating Track
// List", one at a time for every controller) that fills it in the
// background; the model swaps it in when it is complete. It follows the
// shown collection's reports (completion, invalidation from library
// threads, coalesced into one restart 25 ms later) and queues the file check
// of a complete collection.
//
// Made without a node (the default constructor) it only knows the kind of
// collection shown and whether it is empty (tools and jobs that need no
// browser).

#include "library/libraryaccess/listinformation.h"
#include "library/librarycontrol/collectionjobsettings.h"
#include "library/librarycontrol/librariancollectionmodel.h"
#include "library/librarycontrol/trackcollectioncache.h"
#include "library/models/abstractcollectioncontroller.h"

#include "ulvo/refcounted.h"

#include <QItemSelection>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QStringList>
#include <QUrl>
#include <QVector>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace librarian
{
class Librarian;
}
namespace ThreadWeaver
{
class JobInterface;
}
namespace ulvo
{
class TimeService;
}
class AnalysisController;
class BrowserJobs;
class JobController;
class JobEndBeacon;
class LibrarianController;
class ulvoMimeData;

class LibrarianCollectionController : public AbstractCollectionController
{
    Q_OBJECT
    Q_PROPERTY(bool isInserting READ isInserting NOTIFY isInsertingChanged)
    Q_PROPERTY(bool isRenumberingTrackOrder READ isRenumberingTrackOrder NOTIFY isRenumberingTrackOrderChanged)
    Q_PROPERTY(bool isShowingSearchResult READ isShowingSearchResult NOTIFY isShowingSearchResultChanged)

public:
    // State changes of a controller input above this are not acted upon.
    static constexpr int kHighestHandledChangeType = 4;
    static constexpr int kKeyRole = 261;

    explicit LibrarianCollectionController(QObject* parent = nullptr);
    LibrarianCollectionController(StateNode* parentNode, const std::string& nodeName, StateMap* map,
        const std::string& viewVisibilityPath, ulvo::TimeService* timer, AnalysisController* analysisController,
        std::shared_ptr<librarian::Librarian> librarian, LibrarianController* librarianController,
        const ulvo::weakptr<JobController>& jobController);
    // Removes its database-change callback and stores the column sorting.
    ~LibrarianCollectionController() override;

    // Shows an empty collection of the kind (librarian::ETrackCollectionType
    // bits). Callable from any thread: the change is made on the
    // controller's own thread and a caller elsewhere waits for it (at most
    // kEmptyCollectionWaitMs, not at all while the tree closes).
    Q_INVOKABLE void setEmptyCollection(int collectionType);
    int currentCollectionType() const { return m_collectionType.load(); }
    static constexpr int kEmptyCollectionWaitMs = 5000;
    static constexpr int kInvalidationDelayMs = 25;

    // Shows what the settings describe: from the cache when it holds them,
    // else through a collection job (which may narrow a cached result).
    // Invalid settings are refused with a warning.
    void startNewCollectionJob(CollectionJobSettings settings);
    // The last request again, with the current search text and filters.
    Q_INVOKABLE void restartLastCollectionJob();
    const CollectionJobSettings& lastCollectionSettings() const { return m_lastSettings; }
    bool hasCollectionJob() const { return !m_collectionJob.isNull(); }
    bool hasFileExistsJob() const { return !m_fileExistsJob.isNull(); }
    // Makes the collection current and shown (never null).
    void setCollection(const std::shared_ptr<librarian::TrackCollection>& collection);
    std::shared_ptr<librarian::TrackCollection> currentCollection() const { return m_currentCollection; }
    std::shared_ptr<librarian::TrackCollection> getDisplayedCollection() const;
    // The selected rows (top, bottom) and current row when the collection
    // last changed: row numbers, which the model's later changes leave alone.
    const std::vector<RowRange>& previousSelection() const { return m_previousSelection; }
    int previousCurrentRow() const { return m_previousCurrentRow; }
    // The shown collection's reports (any thread).
    void onTrackCollectionTracksInserted(
        const std::shared_ptr<librarian::TrackCollection>& collection, int index, int count);
    void onTrackCollectionInvalidated(const std::shared_ptr<librarian::TrackCollection>& collection);
    void onTrackCollectionComplete(const std::shared_ptr<librarian::TrackCollection>& collection);
    // Starts (or keeps) the file check of the displayed collection.
    Q_INVOKABLE void startFileExistsJobForCurrentCollection();
    // Checks the displayed collection's files again from the start (a drive
    // came or went: its files are there or gone now).
    Q_INVOKABLE void checkFilesOfShownCollectionAgain();

    void stateChanged(Property* property) override;
    // The librarian's database-change callback: the cache is dropped.
    void onDatabaseChange();
    Q_INVOKABLE void clearTrackCollectionCache();
    // Sets (from the interface) the filter box this list follows.
    void setFilterBoxController(QObject* filterBox) { m_filterBox = filterBox; }
    // The list trees and file browser it hands tracks to.
    void setCratesController(QObject* crates) { m_crates = crates; }
    void setFileBrowserController(QObject* fileBrowser) { m_fileBrowser = fileBrowser; }
    void setITunesController(QObject* controller) { m_iTunes = controller; }
    void setSeratoController(QObject* controller) { m_serato = controller; }
    void setTraktorController(QObject* controller) { m_traktor = controller; }
    void setRekordBoxController(QObject* controller) { m_rekordBox = controller; }

    const TrackCollectionCache& cache() const { return m_cache; }
    const std::shared_ptr<LibrarianCollectionModel>& collectionModel() const { return m_model; }
    const std::vector<ulvo::refptr<Property>>& deckContentProperties() const { return m_deckContent; }
    int deferredInvalidations() const { return m_deferredInvalidations.load(); }
    // Counts an invalidation held back while the view is hidden.
    void deferInvalidation();
    bool isInserting() const { return m_insertingJobs > 0; }
    // Tracks are being added to the shown collection (an add or import job
    // runs), until endInserting; overlapping jobs are counted, so the state
    // ends with the last of them, which announces insertingFinished unless
    // the user scrolled the list or moved its current row since the first
    // start.
    void startInserting();
    Q_INVOKABLE void endInserting();
    // The user scrolled the list while it was inserting.
    Q_INVOKABLE void viewMovedWhileInserting() { m_viewMovedWhileInserting = true; }

    // --- drops, inserting, moving and removing ---
    // A drop on the list: dragged browser rows (their ids, or a move when
    // they come from this list), else files, else nothing.
    Q_INVOKABLE void addTracksFromMimeData(ulvoMimeData* mimeData, int insertIndex);
    // Files: into the library and the shown playlist (at the index) or
    // crate; anywhere else into the library only.
    Q_INVOKABLE virtual void addTracksFromFileSystem(const QList<QUrl>& urls, int insertIndex);
    // Into the shown playlist at the index, or the shown crate; any thread.
    virtual void insertTracks(const QVector<int64_t>& universalIds, int insertIndex);
    // The selected rows, or one row, leave the shown playlist or crate; any thread.
    Q_INVOKABLE void removeTracks();
    Q_INVOKABLE void removeTrackAt(int index);
    // The selected tracks leave the library, except those loaded on decks.
    Q_INVOKABLE void removeTracksFromDatabase();
    Q_INVOKABLE virtual void clearDisplayedPlaylist();
    // A list's track order was renumbered: built collections are stale.
    void databaseChanged() { clearTrackCollectionCache(); }
    // Asks the playlists controller whether the shown list is being renumbered.
    void updateIsRenumberingTrackOrder();

    // --- track actions ---
    // Adds the dropped file and loads the first file added onto the deck
    // (from 1), one import at a time beside the others. False when no job
    // was queued (no librarian controller, library or job controller).
    bool addTrackToDatabaseAndLoadToTrackDeck(const QUrl& url, int deck);
    void analyzeSelectedTracks();
    void reAnalyzeSelectedTracks();
    void reReadMetadataOfSelectedTracks();
    // Fills in album art missing from the library, then reads the shown list again.
    Q_INVOKABLE void UpdateMissingAlbumArt();
    bool isRenumberingTrackOrder() const { return m_isRenumberingTrackOrder; }

    // AbstractCollectionController
    // Restarts the last collection job with the current search text.
    void search() override { restartLastCollectionJob(); }
    Q_INVOKABLE void retriggerSearch() { restartLastCollectionJob(); }
    Q_INVOKABLE bool isSearching() const;
    // The new ordering replaces the last one, or (append) turns that
    // column's criterion in place or is added behind it.
    void sortColumn(QString role, Qt::SortOrder sortOrder, bool append) override;
    std::shared_ptr<AbstractCollectionModel> model() const override { return m_model; }
    bool isCurrentCollectionReorderable() const override;
    bool canCurrentCollectionAddTracks() const override;
    bool isCurrentCollectionPlaylistBased() const override;
    bool isCurrentCollectionFileSystemBased() const override;
    bool isCurrentCollectionCrateBased() const override;
    bool isCurrentCollectionITunesBased() const override;
    bool isCurrentCollectionRekordBoxBased() const override;
    bool isCurrentCollectionSeratoBased() const override;
    bool isCurrentCollectionTraktorBased() const override;
    bool isCurrentCollectionWholeDatabaseBased() const override;
    bool isCurrentCollectionWholeDeviceBased() const override;
    bool isCurrentCollectionHistorylistBased() const override;
    bool isCurrentCollectionFolder() const override;
    bool isCurrentCollectionComplete() const override;
    bool isCurrentCollectionEmpty() const override { return m_empty.load(); }
    bool isShowingSearchResult() const override { return m_isShowingSearchResult; }
    bool isMetaDataEditable() const override;
    bool isCurrentCollectionResortingPrevious() const override { return m_isResortingPrevious; }
    QString totalDuration() const override;
    QString totalFileBytes() const override;
    QString durationOfSelectedTracks() const override;
    QString fileBytesOfSelectedTracks() const override;
    // The stored path of a network peer's file ("/net:/..."), else the
    // absolute path; empty without a track at the row.
    Q_INVOKABLE QString getItemPath(int row) override;
    // Whether the file check found the row's file away (gone, or on a drive
    // the library let go).
    Q_INVOKABLE bool isItemMissing(int row) const;
    QAbstractItemModel* collectionModelPtr() const override { return m_model.get(); }
    // The sums over a selection of two or more tracks (fewer keep the last).
    void setDurationOfSelectedTracks() override;
    void setFileBytesOfSelectedTracks() override;
    // Aborts the running job when it reads the library of the drive at the path.
    void abortCollectionJob(QString devicePath) override;
    bool isClearing() const override { return m_isClearing; }
    void setClearing(bool clearing) override;
    void storeColumnSorting() override;
    void updateDurationOfSelectedTracks() override;

    // --- current row and selection ---
    // The row the state tree holds (the current-index property).
    int getCurrentIndex() const;
    std::shared_ptr<librarian::Track> getCurrentTrack() const { return getTrackAtIndex(getCurrentIndex()); }
    // The track at the row of the displayed collection (the track an
    // external track refers to); null outside the rows.
    std::shared_ptr<librarian::Track> getTrackAtIndex(int row) const;
    Q_INVOKABLE qint64 getTrackId(int row) const;
    Q_INVOKABLE int getTrackIndex(qint64 universalId) const;
    Q_INVOKABLE QStringList getSelectedItemPaths();
    // The file of the library's track, when it exists.
    Q_INVOKABLE QUrl getUrlUniversalTrackId(qint64 universalId) const;
    // Selects rows first to last (limited to the rows) with the flags.
    Q_INVOKABLE void selectTracks(int first, int last, int flags);
    // The universal ids of the selected rows in row order; rows without one
    // are left out with a warning.
    std::vector<long long> getUniversalIdsOfSelection() const;
    // The selection as "12;7;300", and as file URLs joined by line feeds.
    Q_INVOKABLE QString getSelectedTrackIds() const;
    Q_INVOKABLE QString getSelectedTrackUris() const;
    Q_INVOKABLE bool allSelectedTracksAreOnDecks() const;
    Q_INVOKABLE bool isOneOfSelectedTracksAnalyzed() const;
    Q_INVOKABLE bool isOneOfSelectedTracksNotAnalyzed() const;
    // The ids without the tracks loaded on decks (and the tracks that refer
    // to them), order kept; none when the referring tracks cannot be found.
    std::vector<long long> removeLoadedTracks(const std::vector<long long>& universalIds) const;
    // Adds one range per run of the ascending, distinct rows.
    static void selectionFromSet(
        QItemSelection& selection, const std::vector<int>& rows, const QAbstractItemModel& model);
    // The rows of `to` that hold the entries (play-order ids in a playlist,
    // track ids elsewhere) of the rows selected in `from`, as a selection of
    // the model (which shows `to`); `currentRow` gets the row of the
    // previous current row's entry, or -1. One pass over each collection.
    static QItemSelection carrySelection(const librarian::TrackCollection& from, const librarian::TrackCollection& to,
        const std::vector<RowRange>& previous, int previousCurrentRow, int& currentRow,
        const QAbstractItemModel& model);

    // --- moving rows of a playlist ---
    // The entries are row numbers; entries that are no number are skipped.
    Q_INVOKABLE void moveTracksByIndex(int destination, const QStringList& rows);
    // Moves the rows (on screen) of the displayed playlist to the row; refused
    // with a warning while a search or filter narrows the playlist.
    void handleTracksMoved(int destination, const std::vector<RowRange>& ranges);

    // --- the interface's questions ---
    Q_INVOKABLE bool isFileBrowserViewActive() const;
    // 1 + the selected key notation (1 when the preference is missing).
    Q_INVOKABLE int keyDisplayMode() const;
    // The key notation's index for the model and the librarian (0 without
    // it). Any thread.
    int keyNotation() const;
    Q_INVOKABLE void setCurrentCollectionToCollectionModel();
    void setIsRenumberingTrackOrder(bool renumbering);

public slots:
    void notifyModelAboutChangedKeyDisplayMode();
    virtual void onAddTracksByUniversalIdToPlaylistByUniquePlaylistIdFinished(PlaylistInformation information);
    void onAddTracksByUniversalIdToCrateByListPathFinished(bool success);
    virtual void onClearDisplayedPlaylistFinished(bool success);
    void onAlbumArtUpdateFinished();

protected slots:
    void internalRemoveTracks(const std::vector<int>& indexes);

signals:
    void trackCollectionComplete();
    void isInsertingChanged();
    void isRenumberingTrackOrderChanged();
    void isShowingSearchResultChanged();
    void isClearingChanged(bool isClearing);
    void trackCollectionChanged(bool isEmpty, bool selectionTransformed);
    void insertingFinished();
    void tracksRemoved();
    // Asks the file browser to select its folder again.
    void reScanSelectedFolder();

private slots:
    void internalInsertTracks(QVector<int64_t> universalIds, int insertIndex);
    void onTracksRemovedFromDatabase(bool success);
    void loadTrackToDeck(const QString& path, int deck);

private:
    // The lists controller of a shown list of a drive (none for any other
    // collection), the drive's path and the list's path there.
    struct ListOfDrive {
        QObject* lists = nullptr;
        QString devicePath;
        QStringList path;
    };
    ListOfDrive listOfDrive(const librarian::TrackCollection& displayed) const;
    // Hands the tracks to the lists controller of the shown crate or drive's
    // playlist, for the list's own library; false when it is not such a list.
    bool insertIntoListOfItsLibrary(const librarian::TrackCollection& displayed, const QVector<int64_t>& universalIds);
    // Hands tracks of which some are of another library to the import into
    // the shown playlist of the computer's library, at `position`; false
    // when all are the playlist's library's own.
    bool importIntoOwnPlaylist(const librarian::List& list, const QVector<int64_t>& universalIds, int position);
    using Observer = librarian::TrackCollectionObserverForwarder<LibrarianCollectionController>;

    // The displayed collection's kind; the shown kind when the controller
    // has no library (its detached form).
    bool hasType(int bits) const;
    bool isDetached() const { return m_librarian.expired(); }
    ulvo::refptr<Property> deckFileProperty(std::size_t index) const;
    void onViewVisibilityChanged(Property* property);
    void internalSetEmptyCollection(int collectionType);
    void resetSearchIfNewBaseCollection(const CollectionJobSettings& settings);
    void prepareDatabaseJob(bool& startJob, CollectionJobSettings& settings);
    void prepareFilesystemJob(bool& startJob, CollectionJobSettings& settings);
    void onCollectionJobFinished(JobEndBeacon* beacon);
    void onFileExistsJobFinished(JobEndBeacon* beacon);
    void internalSetTrackCollection(const std::shared_ptr<librarian::TrackCollection>& collection);
    void onModelChangedTrackCollection(
        const LibrarianTrackCollectionPointer& from, const LibrarianTrackCollectionPointer& to);
    void handleInvalidation(const std::shared_ptr<librarian::TrackCollection>& collection);
    void setIsShowingSearchResult(bool showing);
    void propagateSorting();
    bool transformSelection(const LibrarianTrackCollectionPointer& from, const LibrarianTrackCollectionPointer& to);
    void setStateFlag(const ulvo::refptr<Property>& property, bool on);
    QString searchText() const;
    librarian::FilterValues currentFilters() const;
    bool isEmbedded() const;
    bool isOnOwnThread() const;
    void insertOrMoveTracks(ulvoMimeData& mimeData, int insertIndex);
    void enterInserting();
    // Enqueues the job and calls `end` on this thread once it has left the
    // queue, run or taken out unrun; without a handle (no queue here) `end`
    // is called at once. False when nothing was queued.
    bool enqueueWithEnd(std::unique_ptr<ThreadWeaver::JobInterface> job, const QString& title, const char* icon,
        std::function<void()> end);
    // Queues a list-removal job; `kind` names the list in its title.
    void enqueueListRemoval(std::function<bool(librarian::Librarian&)> work, const char* kind);
    // The library's track at the path: as spelled first, then its other spellings.
    std::shared_ptr<librarian::Track> findTrackAtPath(librarian::Librarian& librarian, const QString& path) const;
    std::shared_ptr<BrowserJobs> browserJobs() const;

    ulvo::weakptr<LibrarianController> m_librarianController;
    QPointer<QObject> m_crates;
    std::weak_ptr<librarian::Librarian> m_librarian;
    std::shared_ptr<LibrarianCollectionModel> m_model;
    ulvo::TimeService* m_timer = nullptr;
    ulvo::refptr<Property> m_analyzeSelectedTracks;
    ulvo::refptr<Property> m_reAnalyzeSelectedTracks;
    ulvo::refptr<Property> m_reReadMetadata;
    ulvo::refptr<Property> m_isReordering;
    ulvo::refptr<Property> m_analysisQueue;
    ulvo::refptr<Property> m_collections;
    ulvo::refptr<Property> m_keyDisplayMode;
    ulvo::refptr<Property> m_viewVisibility;
    std::vector<ulvo::refptr<Property>> m_addAndLoad;
    std::vector<ulvo::refptr<Property>> m_loadToDeck;
    std::vector<ulvo::refptr<Property>> m_deckContent;
    std::vector<ulvo::refptr<Property>> m_patternFiles;
    std::vector<ulvo::refptr<Property>> m_samplerFiles;
    QPointer<QObject> m_filterBox;
    ulvo::weakptr<AnalysisController> m_analysisController;
    QPointer<QObject> m_iTunes;
    QPointer<QObject> m_serato;
    QPointer<QObject> m_traktor;
    QPointer<QObject> m_rekordBox;
    QPointer<QObject> m_fileBrowser;
    ulvo::weakptr<JobController> m_jobController;
    int m_insertingJobs = 0;
    bool m_insertStarted = false;
    bool m_viewMovedWhileInserting = false;
    unsigned m_numberOfDecks = 0;
    TrackCollectionCache m_cache;
    bool m_isRenumberingTrackOrder = false;
    bool m_isShowingSearchResult = false;
    std::atomic<int> m_deferredInvalidations { 0 };
    std::atomic<bool> m_invalidatedWhileHidden { false };
    bool m_isClearing = false;
    // The librarian's token for this controller's database-change callback.
    std::uint64_t m_databaseChangeToken = 0;
    std::atomic<int> m_collectionType { 0 };
    std::atomic<bool> m_empty { true };
    std::atomic<bool> m_complete { true };

    std::shared_ptr<librarian::TrackCollection> m_currentCollection;
    std::shared_ptr<Observer> m_collectionObserver;
    CollectionJobSettings m_lastSettings;
    QSharedPointer<JobEndBeacon> m_collectionJob;
    QSharedPointer<JobEndBeacon> m_fileExistsJob;
    // Handles of queued removals until their end is told (enqueueWithEnd).
    std::vector<QSharedPointer<JobEndBeacon>> m_endingJobs;
    std::shared_ptr<librarian::TrackCollection> m_fileExistsCollection;
    // A complete collection whose file check waits until the model shows it.
    std::weak_ptr<librarian::TrackCollection> m_fileCheckDue;
    // Calls of startNewCollectionJob on the stack (this controller's).
    int m_startNesting = 0;
    std::vector<RowRange> m_previousSelection;
    int m_previousCurrentRow = -1;
    bool m_isResortingPrevious = false;
    StateMap* m_map = nullptr;
    // The sums over the last selection of two or more tracks.
    long long m_durationOfSelection = 0;
    long long m_fileBytesOfSelection = 0;
};
