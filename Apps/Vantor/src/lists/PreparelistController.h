#pragma once
// The prepare list's controller: the tracks the DJ lines up to play next.
// A collection controller of its own node "Preparelist", shown while
// "/GUI/ShowPrepareArea" is on. It shows the prepare list of the drive chosen
// in the devices view (the computer's at first), takes added tracks and
// files into that list, and takes a track out once a deck it was loaded
// onto from here reports the load complete.

#include "library/librarycontrol/librariancollectioncontroller.h"

#include <QJsonObject>
#include <QString>
#include <QVector>

#include <cstdint>
#include <memory>
#include <vector>

namespace librarian
{
class Device;
} // namespace librarian

class PreparelistController : public LibrarianCollectionController
{
    Q_OBJECT

public:
    static constexpr const char* kViewVisibilityPath = "/GUI/ShowPrepareArea";
    // The drive chosen in the devices view (a path; observed).
    static constexpr const char* kCurrentDevicePath = "/Client/Librarian/DevicesController/CurrentDevice";

    PreparelistController(StateNode* parentNode, StateMap* map, ulvo::TimeService* timer,
        AnalysisController* analysisController, std::shared_ptr<librarian::Librarian> librarian,
        LibrarianController* librarianController, const ulvo::weakptr<JobController>& jobController);
    ~PreparelistController() override;

    // Records that the track at the row is being loaded onto deck 1 to N;
    // any thread (applied on the controller's).
    Q_INVOKABLE void setIndexForLoadingDeck(int rowIndex, int deck);
    // The row recorded for the deck, -1 when none.
    int indexForLoadingDeck(int deck) const;
    void invalidateLoadingIndex(int position);
    void invalidateLoadingIndexes();

    // Into the shown prepare list at the row (-1: at the end); any thread.
    Q_INVOKABLE void insertTracks(const QVector<int64_t>& universalIds, int insertIndex) override;
    // Files into the library and the shown prepare list at the row.
    Q_INVOKABLE void addTracksFromFileSystem(const QList<QUrl>& urls, int insertIndex) override;

    // Shows the drive's prepare list (made when it has none).
    void startPreparelistCollectionJob(const std::shared_ptr<librarian::Device>& device);
    void startPreparelistCollectionJob();
    void selectedDeviceChanged(const QString& devicePath);
    QString selectedDevicePath() const { return m_selectedDevicePath; }
    // Another computer reports a change of a prepare list ("databaseUuid",
    // "preparelistId" in decimal): the shown list is read again when it is
    // that one.
    void onPreparelistChangedRemotely(const QJsonObject& message);

    // The settings that show a prepare list, without its id and drive.
    CollectionJobSettings intializeJobSettings() const;

    void stateChanged(Property* property) override;

signals:
    void trackAddedToPrepareList();

public slots:
    void onAddTracksByUniversalIdToPlaylistByUniquePlaylistIdFinished(PlaylistInformation information) override;
    void onClearDisplayedPlaylistFinished(bool success) override;

private:
    // A row being loaded and the track it held then: rows move when tracks
    // are inserted or removed above them while the deck loads.
    struct LoadingRow {
        int row = -1;
        long long track = -1;
    };
    void initializeMainPrepareList();
    // A deck's load of the given kind was reported (its trigger went on).
    void onLoadResult(std::size_t position, bool complete);
    void deleteTrackForDeck(std::size_t position);

    std::weak_ptr<librarian::Librarian> m_preparelistLibrarian;
    ulvo::weakptr<LibrarianController> m_librarianControllerOfPreparelist;
    QString m_selectedDevicePath;
    std::vector<LoadingRow> m_loadingRows;
    std::vector<ulvo::refptr<Property>> m_loadComplete;
    std::vector<ulvo::refptr<Property>> m_loadFailed;
    ulvo::refptr<Property> m_currentDevice;
};
