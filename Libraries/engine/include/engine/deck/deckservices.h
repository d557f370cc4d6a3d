#pragma once
// The deck-wide controls the engine builds beside the decks. Each holds what
// the build-up hands it; their behaviour joins them with the deck host.
//  - AutoPlayControl (autoplaycontrol.h): loads the next track of a list.
//  - DeckDoubleControl: doubles one deck onto another.
//  - LegacyControl: redirects legacy property paths.
//  - InstantDoubleControl (instantdoublecontrol.h, one a deck): doubles a
//    deck of this program or of a networked player onto its deck.

#include "engine/deck/autoplaycontrol.h"
#include "engine/deck/instantdoublecontrol.h"

#include "state/statenode.h"

#include "ulvo/refcounted.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class BeatGrid;
class BeatGridControl;
class DeckControl;
class EnginePreferences;
class LibrarianController;
class PlayCueControl;
class TrackDeckControl;
class StateMap;
class SyncControl;
namespace ulvo
{
class INode;
}

// The node "DeckDouble": one trigger "CopyDeckFrom%1To%2" per ordered pair
// of decks (numbered from 1). A trigger emits doubleDeck, which copies deck
// s's playing situation onto deck d: track name, loop, slip mode, key lock,
// speed, sync and the transport's state. A destination without the source's
// track loads it first; the rest is copied once it has loaded. A refused
// copy flashes the refused deck's "RejectedContentFlash". The copy runs on
// the control's thread (the main thread): doubleDeck emitted elsewhere
// reaches doubleDeckSlot through its event loop.
class DeckDoubleControl : public QObject, public RefcountedStateNode
{
    Q_OBJECT

public:
    // Follows the preference LockPlayingDeck of `preferences`.
    DeckDoubleControl(ulvo::INode* parent, StateMap* map, const EnginePreferences& preferences,
        ulvo::refptr<SyncControl> sync, std::vector<ulvo::refptr<DeckControl>> decks);
    ~DeckDoubleControl() override;

    void stateChanged(Property* property) override;

signals:
    // Asks for deck `from` to be copied onto deck `to` (indexes from 0).
    void doubleDeck(unsigned int from, unsigned int to);

public slots:
    // Main thread: copies deck `from` onto deck `to` (indexes from 0). An
    // index out of range or `from` == `to` is refused with a warning; a
    // deck that cannot be copied flashes (the source), as does a playing
    // destination while playing decks are locked.
    void doubleDeckSlot(unsigned int from, unsigned int to);

public:
    // Track deck, can be synchronised, slip mode not active.
    bool deckCanBeDoubled(unsigned int i) const;
    // The preference "LockPlayingDeck" reads "On".
    bool isPlayingDeckLocked() const;
    void showDeckDoublingRejected(unsigned int i) const;

    // The triggers in registration order (1→2, 1→3, …, 2→1, …).
    const std::vector<ulvo::refptr<Property>>& copyTriggers() const noexcept { return m_copyTriggers; }

    // Main thread: the target deck's transport takes the source's state
    // (its lights and audio follow); false, the target unchanged, when the
    // state could not be copied.
    [[nodiscard]] static bool copyPlayState(const PlayCueControl& source, PlayCueControl& target);
    [[nodiscard]] static bool copyPlayState(
        const ulvo::refptr<TrackDeckControl>& source, const ulvo::refptr<TrackDeckControl>& target);

    // The steps of a track deck copy, in their order.
    static void copyLoopState(const TrackDeckControl& source, TrackDeckControl& target);
    static void copySlipModeState(const TrackDeckControl& source, TrackDeckControl& target);
    static void copyKeyLockState(const TrackDeckControl& source, TrackDeckControl& target);
    static void copySpeed(const TrackDeckControl& source, TrackDeckControl& target);
    static void copySyncState(const TrackDeckControl& source, TrackDeckControl& target);

private:
    // True when the deck's type had to change.
    bool switchDeckType(unsigned int i, int type) const;
    // `sourceChecked`: the source was found fit to copy just now, with
    // nothing written since.
    void doubleTrackDeck(unsigned int from, unsigned int to, bool sourceChecked);
    // The copy after the destination holds the source's track.
    void copyLoadedTrackDeck(unsigned int from, unsigned int to);
    // The same with the decks' controls and the source's track name at hand.
    void copyLoadedTrackDeck(const TrackDeckControl& source, TrackDeckControl& target, const QString& sourceName,
        unsigned int from, unsigned int to, bool sourceChecked);

    const ulvo::refptr<SyncControl> m_sync;
    const std::vector<ulvo::refptr<DeckControl>> m_decks;
    // Source and destination index (from 0) of each trigger.
    struct Pair {
        unsigned int from;
        unsigned int to;
    };
    std::vector<ulvo::refptr<Property>> m_copyTriggers;
    std::vector<Pair> m_pairs;
    std::vector<ulvo::refptr<Property>> m_rejectFlashes;
    ulvo::refptr<Property> m_lockPlayingDeck;
    // Triggers a real-time thread set while there was no main thread to copy
    // on; reported by the next copy.
    std::atomic<int> m_droppedTriggers { 0 };
};

// Keeps each configured deck's old tempo path "/Engine/Deck%1/Track/
// CurrentBPM" working: a redirect to "/Engine/Deck%1/CurrentBPM". A state
// node without a name of its own under its parent, so the redirects lie
// beneath it; it registers no properties. The redirects live in the state
// map; the targets may be registered later.
class LegacyControl : public RefcountedStateNode
{
public:
    LegacyControl(ulvo::INode* parent, StateMap* map);
    ~LegacyControl() override;

    // Nothing: the node observes nothing of its own.
    void stateChanged(Property* property) override;
    // Points the redirect at `legacyPath` (made when missing) at `currentPath`.
    void addRedirectedProperty(const std::string& legacyPath, const std::string& currentPath);
};
