#pragma once
// The zone player: a second, independent player that plays tracks from the
// library to its own output (QML "ZoneOutController"). Made by the librarian
// controller it is the node "ZoneOut" under the librarian node, shared by
// reference count.

#include "engine/deck/trackdeckcontrolloadworker.h"
#include "library/librarycontrol/zoneplayerinterface.h"
#include "playback/mixer/blocks/zoneplayer.h"

#include "jobs/framework/jobcontroller.h"
#include "state/statemap.h"
#include "state/statenode.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class AnalysisController;
class DirectAccessSource;
class LibrarianCollectionController;
class LibrarianController;
class ulvoFileFormats;
namespace librarian
{
class Librarian;
class TrackCollection;
} // namespace librarian
namespace ulvo
{
class TimeService;
}

// What the zone player's own track list is built with: the library's
// services, as the browser's list has them (each may be missing in a test).
struct ZonePlayerCollectionServices {
    ulvo::TimeService* timer = nullptr;
    AnalysisController* analysisController = nullptr;
    std::shared_ptr<librarian::Librarian> librarian;
    LibrarianController* librarianController = nullptr;
    ulvo::weakptr<JobController> jobController;
};

// What a load of the zone player gave: whether a track was loaded, its path
// and its decoded audio, and the generation of the list it was asked for (a
// result of an earlier list is dropped).
struct ZonePlayerControllerLoadResult {
    bool loaded = false;
    QString path;
    std::shared_ptr<DirectAccessSource> source;
    std::uint64_t generation = 0;
};

class ZonePlayerController : public ZonePlayerInterface, public StateNode
{
    Q_OBJECT

public:
    explicit ZonePlayerController(QObject* parent = nullptr);
    // The node under the definition's parent (normally "ZoneOut" under the
    // librarian node) with the player's properties; `fileFormats` opens the tracks.
    explicit ZonePlayerController(const StateNodeDefinition& definition,
        std::shared_ptr<ulvoFileFormats> fileFormats = {}, ZonePlayerCollectionServices services = {},
        QObject* parent = nullptr);
    ~ZonePlayerController() override;
    ZonePlayerController(const ZonePlayerController&) = delete;
    ZonePlayerController& operator=(const ZonePlayerController&) = delete;

    // The size of a network file, as the peer serves it; none when it cannot
    // be opened.
    using NetworkFileSize = TrackDeckControlLoadWorker::NetworkFileSize;

    // Opens the track for the zone player, on a pool thread: a network file
    // above the deck's network size limit (exactly that size passes) or one
    // whose size is unknown is refused; a file no reader opens loads as an
    // empty source. Every failure gives a result that is not loaded.
    static ZonePlayerControllerLoadResult loadTrackAsynchonously(const QString& path,
        const std::shared_ptr<ulvoFileFormats>& fileFormats, std::uint64_t generation = 0,
        const NetworkFileSize& networkFileSize = {});

    Q_INVOKABLE void stateChanged(Property* property) override;

    // The list the player steps through (main thread): a copy of the
    // collection, whose first row loads when the output is active. A null
    // collection only stops the actions.
    void setTrackCollection(const std::shared_ptr<librarian::TrackCollection>& collection);
    // The child node "Collection": the list and its current row ("CurrentIndex").
    const ulvo::refptr<LibrarianCollectionController>& collectionController() const { return m_collection; }
    // The current row of the list (-1 when there is none) and the number of rows.
    int currentRow() const;
    int rowCount() const;
    // Whether a background load is in flight.
    bool isLoading() const { return m_loading; }
    // The generation the next load result must carry to be applied.
    std::uint64_t generation() const { return m_generation; }
    // Network sizes for the background loads (tests serve a folder).
    void setNetworkFileSize(NetworkFileSize size) { m_networkFileSize = std::move(size); }

    // Engine idle tick: the player's idle delivery, then the times.
    void idle();
    bool isActive() const;
    static constexpr int kEmptyCollectionWaitMs = 5000;
    const ulvo::refptr<ZonePlayer>& zonePlayer() const { return m_player; }

public slots:
    // A drive went: a track playing from it stops.
    void deviceRemoved(const QString& path);

    // The file path of the track most recently asked for (empty when none). Any thread.
    QString currentTrackPath() const override;
    // Empties the list, so the player plays nothing from the previous one.
    // Any thread: another thread's call is carried out on the controller's
    // thread and waited for.
    void setEmptyCollection() override;

signals:
    void collectionEmptied();

private:
    void onLoadTrackFinished(ZonePlayerControllerLoadResult result);
    void registerProperties();
    void subscribeEvents();
    void updatedEditableStates(bool editable);
    void initializeHelpers();
    void loadTrack();
    void unloadTrack();
    void onTrackSkip(const ulvo::refptr<Property>& trigger, void (ZonePlayerController::*select)());
    void selectPrevious();
    void selectNext();
    void selectRow(int row);
    void onPlay();
    void onActiveChanged();
    void updateLoadedTrackLength();
    void prepareLoadTrackAsynchronously(const QString& path);
    void takeCareOfBrokenTrack(const QString& path);
    void updatePlayingTime();
    void emptyHere();
    void setCurrentTrackPathLocked(const QString& path);
    void schedule(std::unique_ptr<Event> event);

    void onDeactivateIdleCallback(ZonePlayerEvents::Deactivate* e);
    void onTrackEndedIdleCallback(ZonePlayerEvents::TrackEnded* e);
    void onPlayPauseIdleCallback(ZonePlayerEvents::PlayPause* e);
    void onLoadIdleCallback(ZonePlayerEvents::Load* e);
    void onPrepareLoadTrackIdleCallback(ZonePlayerEvents::PrepareLoad* e);

    ulvo::refptr<LibrarianCollectionController> m_collection;
    std::shared_ptr<ulvoFileFormats> m_fileFormats;
    NetworkFileSize m_networkFileSize;
    ulvo::refptr<Property> m_mixerZoneActive;
    ulvo::refptr<Property> m_active;
    ulvo::refptr<Property> m_deck4Unload;
    ulvo::refptr<Property> m_previousTrack;
    ulvo::refptr<Property> m_nextTrack;
    ulvo::refptr<Property> m_play;
    ulvo::refptr<Property> m_playState;
    ulvo::refptr<Property> m_deck4PreviousTrack;
    ulvo::refptr<Property> m_deck4NextTrack;
    ulvo::refptr<Property> m_currentTime;
    ulvo::refptr<Property> m_timeViewMode;
    ulvo::refptr<Property> m_remainingTime;
    ulvo::refptr<Property> m_trackLength;
    std::shared_ptr<EventManager> m_events;
    ulvo::refptr<ZonePlayer> m_player;

    int m_skipCount = 0;
    bool m_loading = false;
    std::uint64_t m_generation = 0;

    mutable std::mutex m_mutex;
    QString m_currentTrackPath;
};

Q_DECLARE_METATYPE(ZonePlayerControllerLoadResult)
