#pragma once
// The --deck decks of enginetool render: each a real track deck in its mixer
// channel's slot 0 with the sub-mix of its stems ("/Engine/Deck%1/Track/
// SubMix"), a member of sync group 0 when the script syncs it, and a reader
// thread draining its "/Private/Deck%1/SamplePosition" records, as the
// program's waveform views do. What --json reports of each comes from here.

#include "renderscript.h"

#include "playback/deck/trackdeck.h"
#include "engine/deck/trackdecksubmixcontrol.h"

#include "state/statemap.h"

#include "ulvo/lockfreeringbuffer.h"
#include "ulvo/thread.h"
#include "trackdata/beatgrid/beatgrid.h"

#include <QJsonObject>
#include <QString>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>

class LoopRollControl;
class MixerChannel;
class PlayCueControl;
class SlicerControl;
class RefcountedStateNode;
class VantorTimer;
class ulvoFileFormats;
namespace ulvo
{
class SyncUpdater;
}

namespace enginetool
{

// Drains a deck's 72-byte position records on its own thread: how many,
// whether the play position only moved forward, how many jumps (a record
// whose previous position is its current one), and whether every other
// record starts where the one before ended.
class PositionRecordReader : public ulvo::Thread
{
public:
    PositionRecordReader(ulvo::refptr<LockFreeRingBuffer> ring, unsigned int deck);
    ~PositionRecordReader() override;
    PositionRecordReader(const PositionRecordReader&) = delete;
    PositionRecordReader& operator=(const PositionRecordReader&) = delete;

    // Stops the thread after a last drain; then the figures hold.
    void stop();
    // Main thread, between blocks: waits (bounded) until the ring is at most
    // half full. Offline the render outruns a reader thread the machine
    // does not schedule, which a real-time deck's period would leave time.
    // False when the limit passed first: the reader fell behind.
    [[nodiscard]] bool waitForRoom() const;
    // {count, bytes (each record's), monotonic, jumps, chained, dropped (by the writer)}.
    QJsonObject json() const;

protected:
    void run() override;

private:
    void drain();

    const ulvo::refptr<LockFreeRingBuffer> m_ring;
    const std::string m_name;
    long m_count = 0;
    bool m_monotonic = true;
    long m_jumps = 0;
    bool m_chained = true;
    double m_last = 0.0;
};

// One track deck of the render.
class RenderTrackDeck
{
public:
    struct Setup {
        unsigned int index = 0;
        unsigned int decks = 1;
        ulvo::refptr<StateMap> map;
        VantorTimer* timer = nullptr;
        RefcountedStateNode* deckNode = nullptr; // "/Engine/Deck%1"
        MixerChannel* channel = nullptr;
        double rate = 44100.0;
        int maxFrames = 1024;
        // Whether a reader of the deck's own drains its position records
        // (not when a waveform view reads them instead).
        bool readPositions = true;
        // Whether the deck's 10 Hz DC filter runs (as in the program).
        bool dcFilter = true;
    };
    explicit RenderTrackDeck(const Setup& setup);
    ~RenderTrackDeck();
    RenderTrackDeck(const RenderTrackDeck&) = delete;
    RenderTrackDeck& operator=(const RenderTrackDeck&) = delete;

    // The one place a track reaches the deck: the file with a grid at `bpm`
    // (first downbeat `offsetSeconds` in) instead of an analysis, loaded,
    // taken over before the first block and streamed at its start. False
    // (with a message) when the file gives no track.
    [[nodiscard]] bool load(
        const std::shared_ptr<ulvoFileFormats>& formats, const QString& path, double bpm, double offsetSeconds);
    // The same with a track data of its own (an analysed library track, its
    // grid at `bpm` given or analysed).
    [[nodiscard]] bool load(const ulvo::refptr<ITrackData>& track, double bpm);
    // Main thread, between blocks: waits (bounded) until the track around
    // the play position is streamed, as real-time play would leave it.
    void waitForStreamedPlayHead();
    // The same around `beat`: where a jump of the script lands, streamed
    // before the block that jumps, as a cue a DJ jumps to is pre-buffered.
    void waitForStreamedAround(double beat);
    // Main thread: a transport, loop, jump, key or stem event of the script;
    // false with `why` set when the deck does not take it or refused it.
    [[nodiscard]] bool apply(const ScriptAction& a, QString& why);
    // Main thread: tells the deck whether another synced deck plays (only
    // a change is sent); false when the event was not queued.
    [[nodiscard]] bool tellAnyOtherSyncedDeckPlaying(bool playing);
    // Idle pass: the sub-mix meters.
    void idle();
    // Render thread, after each call of the engine (a device block is
    // rendered in chunks): the sync's speed factor.
    void afterEngineBlock() noexcept;
    // After the render: the deck's figures.
    QJsonObject json();
    // Whether the track was not streamed in time somewhere, so the render
    // played a gap, or the position records' reader fell behind, so records
    // were dropped: the run has failed.
    bool streamGaveUp() const noexcept { return m_streamGaveUp || m_recordsGaveUp; }
    // Reads of the track's audio before it was streamed (they played
    // silent), reported with the deck: an offline render that waits for its
    // audio where it plays has none.
    long unstreamedReads() const;

    TrackDeck& deck() noexcept { return *m_deck; }
    const TrackDeck& deck() const noexcept { return *m_deck; }
    // The deck's transport: play, pause, cue and its state text.
    PlayCueControl& playCue() noexcept { return *m_playCue; }

private:
    const unsigned int m_index;
    const ulvo::refptr<TrackDeck> m_deck;
    MixerChannel* const m_channel;
    ulvo::refptr<RefcountedStateNode> m_trackNode;
    ulvo::refptr<TrackDeckSubMixControl> m_subMix;
    ulvo::refptr<PlayCueControl> m_playCue;
    // The deck's loop-roll buttons and slicer pads ("/Engine/Deck%1/Track/
    // Loop/QuickLoop%2", ".../Slicer/..."), sending to this deck.
    ulvo::refptr<LoopRollControl> m_loopRoll;
    ulvo::refptr<SlicerControl> m_slicer;
    std::unique_ptr<PositionRecordReader> m_records;
    // Render thread only; read after the render.
    double m_factorMin = 1.0;
    double m_factorMax = 1.0;
    // The grid the tool gave the track and the file's length (its frames),
    // for the streaming wait.
    ulvo::refptr<BeatGrid> m_grid;
    double m_lengthInSamples = 0.0;
    bool m_streamGaveUp = false;
    // After one time-out the records are no longer waited for.
    bool m_recordsGaveUp = false;
    std::optional<bool> m_toldOtherPlaying;
};

// The track decks by channel, and their sync group (group 0): a deck joins
// as a follower in a mode, leaves, or leads it (the deck that led before
// then follows). Each synced deck is told whether another synced deck
// plays, as its sync control would.
class RenderTrackDecks
{
public:
    explicit RenderTrackDecks(ulvo::SyncUpdater* sync);
    ~RenderTrackDecks();
    RenderTrackDecks(const RenderTrackDecks&) = delete;
    RenderTrackDecks& operator=(const RenderTrackDecks&) = delete;

    RenderTrackDeck* add(const RenderTrackDeck::Setup& setup);
    RenderTrackDeck* find(unsigned int index) const;
    bool empty() const noexcept { return m_decks.empty(); }
    const std::map<unsigned int, std::unique_ptr<RenderTrackDeck>>& decks() const noexcept { return m_decks; }

    // A script event for deck `index`; false with `why` set when refused.
    [[nodiscard]] bool apply(unsigned int index, const ScriptAction& a, QString& why);
    void idle();
    void waitForStreamedPlayHeads();
    // Leaves the sync group; before the decks go.
    void leaveSync();

private:
    [[nodiscard]] bool applySync(RenderTrackDeck& deck, const ScriptAction& a, QString& why);
    // Tells every deck whether another synced deck plays; false when an event was not queued.
    [[nodiscard]] bool tellSyncedDecksWhoPlays();

    ulvo::SyncUpdater* const m_sync;
    std::map<unsigned int, std::unique_ptr<RenderTrackDeck>> m_decks;
    std::map<unsigned int, bool> m_synced; // index -> in the group
    static constexpr unsigned int kNoMaster = ~0u;
    unsigned int m_master = kNoMaster;
};

} // namespace enginetool
