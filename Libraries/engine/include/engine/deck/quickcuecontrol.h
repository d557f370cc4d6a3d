#pragma once
// The eight hot cues of a track deck, "QuickCue1" to "QuickCue8" and their
// sister properties under the track node ("/Engine/Deck%1/Track/").
//
// A press on an empty hot cue asks the deck's audio thread for the quantised
// play position (CueEvents::RequestQuickCue) and creates the hot cue when the
// answer comes back; a press on a set one and its release go to the play/cue
// control, which decides what the transport does. Deletes, moves and resets
// come in on their triggers. The properties and the loaded track's cue data
// are kept in step in both directions.
//
// Control logic runs on the main (idle) thread: a change made on another
// thread (a controller mapping) is posted there with the button state it had.

#include "library/track/itrackdata.h"
#include "state/property.h"

#include "ulvo/refcounted.h"

#include <QMetaObject>
#include <QObject>

#include <array>
#include <cstdint>

class DeckSyncControl;
class DeckTypeChecker;
class RefcountedStateNode;
class StateMap;
class TrackDeck;
class TrackDeckControl;
class BeatGrid;
class CueData;
namespace CueEvents
{
class RequestQuickCue;
}

class QuickCueControl : public ulvo::refcounted, public Property::Observer
{
public:
    static constexpr int kQuickCueCount = 8;
    // Pre-buffer purposes of hot cues 1 to 8: index + 4.
    static constexpr int kPreBufferPurposeBase = 4;

    // Properties sit in `node` (the track deck's node, "/Engine/Deck%1/Track").
    QuickCueControl(RefcountedStateNode* node, StateMap* map, unsigned int deckIndex, ulvo::refptr<TrackDeck> deck);
    ~QuickCueControl() override;
    QuickCueControl(const QuickCueControl&) = delete;
    QuickCueControl& operator=(const QuickCueControl&) = delete;

    // Property::Observer, on the thread that changed the property.
    void stateChanged(Property* property) override;

    // Idle thread, from the track deck control.
    void fileLoaded(const ulvo::refptr<ITrackData>& track);
    void fileUnloaded();
    void setAllButtonsEnabled(bool enabled);
    void setDeckSyncControl(const ulvo::refptr<DeckSyncControl>& control);

    // Operations, 0-based indices (idle thread).
    void setOrJumpToQuickCue(int index);
    void jumpToQuickCue(int index);
    void releaseQuickCue(int index);
    void setQuickCue(int index);
    void removeQuickCueWithIndex(int index);
    void removeQuickCue(int index);
    // Refused (nothing changes) for an index outside 0 to 7, an empty source
    // or a source that is its destination.
    void moveQuickCue(int source, int destination);
    void resetAllQuickCues();
    void disconnectTrackData(const ulvo::refptr<ITrackData>& track);

    // Idle side of the deck's event manager.
    void onRequestedQuickCue(CueEvents::RequestQuickCue* event);

    // The cue data to the properties.
    void onCueDataChanged();
    void onCueDataNameChanged();
    void onCueDataColorChanged();

    bool buttonsEnabled() const noexcept { return m_buttonsEnabled; }
    ulvo::refptr<ITrackData> trackData() const { return m_track; }
    // The index last jumped to, -1 when none is held.
    int heldQuickCue() const noexcept { return m_heldQuickCue; }

private:
    // The properties of one hot cue.
    struct Slot {
        ulvo::refptr<Property> press; // "QuickCue%1"
        ulvo::refptr<Property> remove; // "DeleteQuickCue%1"
        ulvo::refptr<Property> exists; // "QuickCue%1Exists"
        ulvo::refptr<Property> position; // "QuickCue%1Position"
        ulvo::refptr<Property> setPosition; // "QuickCue%1SetPosition"
        ulvo::refptr<Property> name; // "QuickCue%1Name"
        ulvo::refptr<Property> color; // "QuickCue%1Color"
        ulvo::refptr<Property> icon; // "QuickCue%1Icon"
    };

    void registerProperties();
    void handleChange(Property* property, bool on);
    void mirrorExistence(int index, bool exists);
    bool slotExists(int index) const;
    ulvo::refptr<CueData> cueData() const;
    ulvo::refptr<BeatGrid> beatGrid() const;
    double beatsOfSamples(double samples) const;
    void requestQuickCue(int index);
    void setPositionProperty(int index, double samples);

    RefcountedStateNode* const m_node;
    StateMap* const m_map;
    TrackDeckControl* const m_trackDeckControl;
    const unsigned int m_deckIndex;
    const ulvo::refptr<TrackDeck> m_deck;
    std::array<Slot, kQuickCueCount> m_slots;
    ulvo::refptr<Property> m_moveSource;
    ulvo::refptr<Property> m_moveDestination;
    ulvo::refptr<Property> m_move;
    ulvo::refptr<Property> m_reset;
    ulvo::refptr<DeckTypeChecker> m_deckTypeChecker;
    ulvo::weakptr<DeckSyncControl> m_deckSync;
    ulvo::refptr<ITrackData> m_track;
    // Receives the cue data's signals and the posted changes on the main thread.
    QObject m_signalContext;
    std::array<QMetaObject::Connection, 6> m_cueConnections;
    std::uint64_t m_trackLength = 0;
    int m_heldQuickCue = -1;
    bool m_trackLoaded = false;
    bool m_paletteColour = true;
    bool m_buttonsEnabled = false;
};
