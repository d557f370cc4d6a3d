#pragma once
// Base of the controllers behind the interface's track tables (collection,
// playlists and crates, prepare list, foreign libraries): it owns the
// table's selection, publishes the current row, scroll offset and search
// state under its node, and keeps the user's column sorting in the settings
// store between runs. The derived controller supplies the model, the kind of
// collection shown, the sums over the selection and its state reactions.
// Main thread only.

#include "library/models/abstractcollectionmodel.h"

#include "state/statemap.h"
#include "state/statenode.h"

#include <QItemSelectionModel>
#include <QObject>
#include <QVariantList>
#include <QString>
#include <QVariant>

#include <memory>
#include <utility>
#include <vector>

class AbstractCollectionController : public QObject, public StateNode
{
    Q_OBJECT
    Q_PROPERTY(QAbstractItemModel* collectionModel READ collectionModelPtr NOTIFY collectionModelChanged)
    Q_PROPERTY(QItemSelectionModel* collectionSelectionModel READ collectionSelectionModelPtr NOTIFY
            collectionSelectionModelChanged)
    Q_PROPERTY(int selectedTrackCount READ selectedTrackCount NOTIFY selectedTrackCountChanged)
    Q_PROPERTY(QString durationOfSelectedTracks READ durationOfSelectedTracks NOTIFY durationOfSelectedTracksChanged)
    Q_PROPERTY(QString totalDuration READ totalDuration NOTIFY totalDurationChanged)
    Q_PROPERTY(QString fileBytesOfSelectedTracks READ fileBytesOfSelectedTracks NOTIFY selectedTrackCountChanged)
    Q_PROPERTY(QString totalFileBytes READ totalFileBytes NOTIFY currentCollectionTypeChanged)
    Q_PROPERTY(
        bool canCurrentCollectionAddTracks READ canCurrentCollectionAddTracks NOTIFY currentCollectionTypeChanged)
    Q_PROPERTY(
        bool isCurrentCollectionReorderable READ isCurrentCollectionReorderable NOTIFY currentCollectionTypeChanged)
    Q_PROPERTY(
        bool isCurrentCollectionPlaylist READ isCurrentCollectionPlaylistBased NOTIFY currentCollectionTypeChanged)
    Q_PROPERTY(
        bool isCurrentCollectionFileSystem READ isCurrentCollectionFileSystemBased NOTIFY currentCollectionTypeChanged)
    Q_PROPERTY(bool isCurrentCollectionCrate READ isCurrentCollectionCrateBased NOTIFY currentCollectionTypeChanged)
    Q_PROPERTY(bool isCurrentCollectionITunes READ isCurrentCollectionITunesBased NOTIFY currentCollectionTypeChanged)
    Q_PROPERTY(bool isCurrentCollectionSerato READ isCurrentCollectionSeratoBased NOTIFY currentCollectionTypeChanged)
    Q_PROPERTY(bool isCurrentCollectionTraktor READ isCurrentCollectionTraktorBased NOTIFY currentCollectionTypeChanged)
    Q_PROPERTY(bool isCurrentCollectionHistorylist READ isCurrentCollectionHistorylistBased NOTIFY
            currentCollectionTypeChanged)
    Q_PROPERTY(bool isCurrentCollectionWholeDatabase READ isCurrentCollectionWholeDatabaseBased NOTIFY
            currentCollectionTypeChanged)
    Q_PROPERTY(bool isCurrentCollectionWholeDevice READ isCurrentCollectionWholeDeviceBased NOTIFY
            currentCollectionTypeChanged)
    Q_PROPERTY(bool isCurrentCollectionFolder READ isCurrentCollectionFolder NOTIFY currentCollectionTypeChanged)
    Q_PROPERTY(bool isCurrentCollectionComplete READ isCurrentCollectionComplete NOTIFY currentCollectionTypeChanged)
    Q_PROPERTY(bool isCurrentCollectionEmpty READ isCurrentCollectionEmpty NOTIFY currentCollectionTypeChanged)
    Q_PROPERTY(
        bool isCurrentCollectionRekordBox READ isCurrentCollectionRekordBoxBased NOTIFY currentCollectionTypeChanged)
    Q_PROPERTY(bool isCurrentCollectionResortingPrevious READ isCurrentCollectionResortingPrevious NOTIFY
            isCurrentCollectionResortingPreviousChanged)
    Q_PROPERTY(bool isMetaDataEditable READ isMetaDataEditable NOTIFY currentCollectionTypeChanged)
    Q_PROPERTY(QVariantList shownSorting READ shownSorting NOTIFY currentCollectionTypeChanged)

public:
    using ColumnSorting = AbstractCollectionModel::ColumnSorting;
    using RowRange = std::pair<int, int>; // top row, bottom row

    // The settings key of a controller's column sorting is this text
    // followed by its node id.
    static const char* const kColumnSortingSettingsKeyPrefix;

    AbstractCollectionController(ulvo::INode* parent, const std::string& id, StateMap* map);
    ~AbstractCollectionController() override;

    Q_INVOKABLE QString who() const;
    QItemSelectionModel* collectionSelectionModelPtr() const { return m_selectionModel; }
    int selectedTrackCount() const { return m_selectedTrackCount; }

    // The selection model's current row (-1 when there is none), and its path.
    int getCurrentIndex() const;
    QString getCurrentItemPath();
    // Makes `row` (limited to the model's rows, at least 0) the published and
    // the selected current row. An empty model publishes 0 and selects nothing.
    // Invocable by name.
    Q_INVOKABLE void setCurrentIndex(int row);
    void setSelectedTrackCount(int count);
    // The rows of all selected indexes, range after range (once per column).
    std::vector<int> getSelectedRowIndexes() const;
    // One (top, bottom) pair per selection range, in row order.
    std::vector<RowRange> getSelectedRowRanges() const;

    QString sortingKey() const { return m_sortingKey; }
    // The order of the shown rows, most significant first, for the table's
    // header: one map per criterion with the role's name ("role") and the
    // Qt sort order ("order"). Empty without a model.
    QVariantList shownSorting() const;
    // Under this controller's own key.
    void storeColumnSorting(const ColumnSorting& sorting);
    // An empty sorting is not written; the stored one stays.
    static void storeColumnSorting(const ColumnSorting& sorting, const QString& key);
    // The sorting stored under `key`; the default when nothing is stored, an
    // empty sorting when the stored value is malformed; pairs of unknown
    // roles or orders are dropped.
    static ColumnSorting columnSorting(bool embedded, const QString& key);
    // Players and consoles (`embedded`) sort by tempo, the desktop by artist,
    // album and track number; in the stored form.
    static const QVariant& defaultColumnSorting(bool embedded);
    static QVariant toStoredForm(const ColumnSorting& sorting);

    // --- what the derived controller supplies ---
    Q_INVOKABLE virtual void search() = 0;
    Q_INVOKABLE virtual void sortColumn(QString role, Qt::SortOrder sortOrder, bool append) = 0;
    virtual std::shared_ptr<AbstractCollectionModel> model() const = 0;
    virtual bool isCurrentCollectionReorderable() const = 0;
    virtual bool canCurrentCollectionAddTracks() const = 0;
    virtual bool isCurrentCollectionPlaylistBased() const = 0;
    virtual bool isCurrentCollectionFileSystemBased() const = 0;
    virtual bool isCurrentCollectionCrateBased() const = 0;
    virtual bool isCurrentCollectionITunesBased() const = 0;
    virtual bool isCurrentCollectionRekordBoxBased() const = 0;
    virtual bool isCurrentCollectionSeratoBased() const = 0;
    virtual bool isCurrentCollectionTraktorBased() const = 0;
    virtual bool isCurrentCollectionWholeDatabaseBased() const = 0;
    virtual bool isCurrentCollectionWholeDeviceBased() const = 0;
    virtual bool isCurrentCollectionHistorylistBased() const = 0;
    virtual bool isCurrentCollectionFolder() const = 0;
    virtual bool isCurrentCollectionComplete() const = 0;
    virtual bool isCurrentCollectionEmpty() const = 0;
    virtual bool isShowingSearchResult() const = 0;
    virtual bool isMetaDataEditable() const = 0;
    virtual bool isCurrentCollectionResortingPrevious() const = 0;
    virtual QString totalDuration() const = 0;
    virtual QString totalFileBytes() const = 0;
    virtual QString durationOfSelectedTracks() const = 0;
    virtual QString fileBytesOfSelectedTracks() const = 0;
    virtual QString getItemPath(int row) = 0;
    virtual void updateMaximumSelectionIndex();
    virtual QAbstractItemModel* collectionModelPtr() const = 0;
    virtual void setDurationOfSelectedTracks() = 0;
    virtual void setFileBytesOfSelectedTracks() = 0;
    virtual void abortCollectionJob(QString jobName) = 0;
    virtual bool isClearing() const = 0;
    virtual void setClearing(bool clearing) = 0;
    virtual void storeColumnSorting() = 0;
    virtual void updateDurationOfSelectedTracks() = 0;

public slots:
    void clearSearch();

signals:
    void collectionModelChanged();
    void collectionSelectionModelChanged();
    void selectedTrackCountChanged(int selectedTrackCount);
    void durationOfSelectedTracksChanged(QString durationOfSelectedTracks);
    void totalDurationChanged();
    void currentCollectionTypeChanged();
    void isCurrentCollectionResortingPreviousChanged();

protected:
    void onSelectionChanged();
    // True only while the controller itself moves the current index or its
    // maximum, so state reactions can tell those from the user's changes.
    bool isUpdatingIndex() const { return m_updatingIndex; }

    const ulvo::refptr<Property>& currentItemIndexProperty() const { return m_currentItemIndex; }
    const ulvo::refptr<Property>& currentIndexProperty() const { return m_currentIndex; }
    const ulvo::refptr<Property>& currentContentOffsetProperty() const { return m_currentContentOffset; }
    const ulvo::refptr<Property>& contentOffsetProperty() const { return m_contentOffset; }
    const ulvo::refptr<Property>& searchProperty() const { return m_search; }
    const ulvo::refptr<Property>& searchingProperty() const { return m_searching; }
    const ulvo::refptr<Property>& updatingProperty() const { return m_updating; }

private:
    // Sets the flag for the life of the guard.
    class IndexUpdate;

    QItemSelectionModel* m_selectionModel; // a child of this object
    int m_selectedTrackCount = 0;
    bool m_updatingIndex = false;
    ulvo::refptr<Property> m_currentItemIndex;
    ulvo::refptr<Property> m_currentIndex;
    ulvo::refptr<Property> m_currentContentOffset;
    ulvo::refptr<Property> m_contentOffset;
    ulvo::refptr<Property> m_search;
    ulvo::refptr<Property> m_searching;
    ulvo::refptr<Property> m_updating;
    QString m_sortingKey;
};
