#pragma once
// Instant doubling of one deck, the node "/Engine/Deck<n>/InstantDouble":
// copies onto the deck what another deck plays, a deck of this program or
// of a player on the network, and matches the deck's key to another's.
//
// "Sync" finds the source (or asks the interface's deck picker), loads its
// track (a remote one over its "net://" path) through the deck's task
// queue, copies key lock, tempo and loop, starts the deck and arms the
// audio step, which jumps the deck to the source's position at the start of
// the next block. "KeySync" tunes the deck to the source's key. The hosts
// that offer the state mirror and the file service are asked, 5000 ms after
// they appear, to mirror the deck state the two read.
//
// Threads: the host reports come from the network exchange thread; every
// other slot runs on the main thread; audio() and performKeySync() on the
// audio thread, which takes no lock, allocates nothing and reads the peers'
// beat information through their lock-free records.

#include "engine/sync/beatinfointerface.h"

#include "playback/deck/events/deckevents.h"
#include "playback/deck/events/timestretchingevents.h"

#include "state/statenode.h"

#include "ulvo/atomicrefptr.h"
#include "ulvo/refcounted.h"

#include <QJsonValue>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QVector>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class BeatGrid;
class BeatInfoSenderControl;
class EnginePreferences;
class TrackDeckControl;
class ulvoDeviceManager;
namespace NetworkService
{
class BeatInfoHost;
class NetworkTimeController;
} // namespace NetworkService
namespace ulvoNetworkExchange
{
class AbstractNetwork;
class Host;
class HostEnumerator;
} // namespace ulvoNetworkExchange

class InstantDoubleControl : public QObject, public RefcountedStateNode
{
    Q_OBJECT

public:
    // The host ids whose deck state this program asked to mirror: one list
    // for the controls of all decks (main thread only).
    using RegisteredHosts = QVector<QString>;

    // What the engine's build-up hands every deck's control; all may be null.
    struct Services {
        // Out of line: the services' types are only declared here.
        Services();
        ~Services();
        Services(const Services&);
        Services& operator=(const Services&);
        ulvo::refptr<ulvoNetworkExchange::AbstractNetwork> network;
        ulvoDeviceManager* devices = nullptr;
        ulvo::refptr<BeatInfoSenderControl> beatInfo;
        ulvo::refptr<NetworkService::NetworkTimeController> time;
        std::shared_ptr<RegisteredHosts> registered;
    };

    static constexpr int kRegistrationDelayMs = 5000;
    static constexpr int kLocalPositionDelayMs = 200;
    static constexpr int kRemotePositionDelayMs = 1000;
    static constexpr int kRetryMs = 500;
    // A load still running or a peer's position still at 0 after this many tries (a minute) ends the step.
    static constexpr int kMaxRetries = 120;
    static constexpr int kPreBufferPurpose = 47;
    static constexpr int kDefaultRemoteDecks = 4;

    // The node "InstantDouble" under `parent` (the deck's node) for deck
    // `deck` (from 0), following `trackDeck` (may be null: a deck without a
    // track deck doubles nothing); it follows the sync mode, automatic
    // pre-listening and platter mode of `preferences`.
    InstantDoubleControl(ulvo::INode* parent, StateMap* map, const EnginePreferences& preferences, int deck,
        ulvo::refptr<TrackDeckControl> trackDeck, Services services);
    ~InstantDoubleControl() override;

    void stateChanged(Property* property) override;

    // Main thread: the candidate sources (host id, deck number from 1):
    // decks of this program, then of the registered hosts, that play an
    // analysed track from the source the library browser shows.
    QVector<QPair<QString, int>> decksPlayingOurSource(bool includeOwnDeck) const;
    // Main thread: doubles deck `sourceDeck` (from 1) of host `sourceUuid`
    // (this program's own id for a local deck) onto this deck, as a picked
    // deck is; false when the load was refused at once.
    [[nodiscard]] bool doubleDeck(const QString& sourceUuid, int sourceDeck);
    // Audio thread (the deck's event manager): the tune that matches the
    // event's key, handed to the main thread through a preallocated slot.
    void performKeySync(TimeStretchingEvents::KeySync* event);
    // Main thread, on the engine's idle tick: applies a tune the audio side computed.
    void idle();
    // How many tunes key sync has applied (main thread).
    int tunesApplied() const noexcept { return m_tunesApplied; }

    // The tempo the source suggests (BPM) until the deck is positioned; 0 while none.
    double suggestedBpm() const noexcept { return m_suggestedBpm.load(std::memory_order_acquire); }
    // Main thread, in the build-up: the beat-info sources of this program's decks, in deck order.
    void registerBeatInfoSenders(const std::vector<ulvo::refptr<NetworkService::BeatInfoInterface>>& senders);
    // Main thread, before the audio device stops: disarms the audio step, then drops the sources.
    void prepareExit();
    // Audio thread, once per block before the deck's events, with the host time of the block's start.
    void audio(long long renderStartNs) noexcept;
    // Main thread: the source's active loop onto this deck (or this deck's loop deleted).
    void copyActiveLoops();
    // The deck count a remote host mirrors; 4 when it mirrors none or 0.
    int deckCountOfRemote(const QString& hostId) const;

    // The host time of the last block step (0 before the first).
    long long lastRenderStart() const noexcept { return m_lastRenderStart.load(std::memory_order_relaxed); }
    // 0 idle; 1 following a remote host's beat information; 2 a local deck's.
    int followMode() const noexcept { return m_followMode.load(std::memory_order_acquire); }
    QString sourceUuid() const { return m_sourceUuid; }
    int sourceDeck() const noexcept { return m_sourceDeck.load(std::memory_order_acquire); }
    // Audio thread: the deck's current grid, taken without locks; null
    // without a grid or a track deck.
    ulvo::refptr<BeatGrid> currentBeatGrid() const noexcept;
    // Audio thread: a source position in samples as a beat of the deck's
    // current grid; NaN without a grid or for a position that is not finite.
    double beatAtSourcePosition(double samples) const noexcept;
    // Main thread: arms the audio step to follow this program's deck
    // `sourceDeck` (from 1) without a loop, as the position step does for a
    // local source once the track is loaded (benchmarks, tools).
    void followLocalDeck(int sourceDeck);
    // Tests: the delay between a host's appearance and its registration.
    void setRegistrationDelayMs(int ms) noexcept { m_registrationDelayMs = ms; }

public slots:
    void hostAdded(ulvo::refptr<ulvoNetworkExchange::Host> host);
    void hostRemoved(ulvo::refptr<ulvoNetworkExchange::Host> host);
    // Main thread: the reported hosts registered with and unregistered from their mirrors.
    void doRegistration();
    void doLoad();
    void doKeySync(const QString& sourceDeckUUID, int sourceDeckIndex, int targetDeckIndex);
    void setTuneTarget(int targetDeck, float value);
    void doPositionSync();

public:
    // The host bookkeeping of the two slots above, by host id (brace form).
    void noteHostAdded(const QString& uuid);
    void noteHostRemoved(const QString& uuid);

private:
    // The beat-info sources of the local decks, replaced whole.
    struct Senders : ulvo::refcounted {
        std::vector<ulvo::refptr<NetworkService::BeatInfoInterface>> list;
    };

    ulvo::refptr<Property> property(const QString& path) const;
    QString ownNetworkId() const;
    // A host's mirrored property's member `key`; nothing while it is missing or not JSON.
    std::optional<QJsonValue> remoteValue(const QString& uuid, const QString& path, const char* key) const;
    void onSync();
    void onKeySync();
    void onPickerAnswer();
    // Whether the deck (from 1) of this program plays tracks (not clips or drums).
    bool isTrackDeck(int deckNumber) const;
    // doLoad's steps; false when it ended without scheduling the position step.
    [[nodiscard]] bool load();
    // The load task: the track name set as instant doubling does.
    void runLoadTask(const ulvo::refptr<Property>& trackName, const QString& path);
    void armRegistration();
    void schedulePositionSync(int ms);
    void positionSync(int generation, int attempt = 0);
    // Whether `path` (local, or of this computer's own drive) lies on the device the browser shows.
    bool onCurrentDevice(const QString& localPath, const QString& networkPath) const;

    std::unique_ptr<ulvoNetworkExchange::HostEnumerator> m_hostEnumerator;
    const ulvo::refptr<TrackDeckControl> m_trackDeckControl;
    ulvoDeviceManager* const m_deviceManager;
    const ulvo::refptr<BeatInfoSenderControl> m_beatInfoSenderControl;
    const ulvo::refptr<NetworkService::NetworkTimeController> m_time;
    const std::shared_ptr<RegisteredHosts> m_registered;
    ulvo::AtomicRefptr<NetworkService::BeatInfoHost> m_sourceBeatInfoHost;
    ulvo::AtomicRefptr<Senders> m_beatInfoSenders;
    ulvo::refptr<Property> m_remoteDeckPickerInformation;
    const ulvo::refptr<Property> m_syncModePreference;
    const ulvo::refptr<Property> m_autoPflPreference;
    const ulvo::refptr<Property> m_platterModePreference;
    ulvo::refptr<Property> m_sync;
    ulvo::refptr<Property> m_keySync;
    const int m_deck;
    std::atomic<double> m_suggestedBpm { 0.0 };
    QString m_sourceUuid;
    // Written on the main thread before the audio step is armed, read there.
    std::atomic<int> m_sourceDeck { 0 };
    bool m_copySync = false;
    std::atomic<int> m_followMode { 0 };
    std::atomic<long long> m_timeOffset { 0 };
    std::atomic<double> m_loopIn { 0.0 };
    std::atomic<double> m_loopOut { 0.0 };
    double m_jumpMargin = 512.0;
    // Counts the loads: a position step of an earlier load does nothing.
    int m_loadGeneration = 0;
    std::atomic<long long> m_lastRenderStart { 0 };
    int m_registrationDelayMs = kRegistrationDelayMs;
    // The audio side's key-sync result, drained on the main thread.
    std::atomic<bool> m_tunePending { false };
    std::atomic<int> m_tuneDeck { 0 };
    std::atomic<float> m_tuneValue { 0.0f };
    int m_tunesApplied = 0;
    QSet<QString> m_uuidsToRegister;
    QSet<QString> m_uuidsToUnregister;
    // The hosts reported and not withdrawn since: a registration is retried while its host is here.
    QSet<QString> m_uuidsPresent;
    std::mutex m_uuidsMutex; // guards the three sets above
};
