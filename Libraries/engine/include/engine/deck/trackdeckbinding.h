#pragma once
// The track deck as the engine binds it: its position records go to the
// rings of "/Private/Deck%1/SamplePosition" and ".../MidiSamplePosition" in
// the state tree, stamped with the engine timer's time; its settings take the
// configuration's application; and its file loads come from the library's
// tracks.

#include "playback/deck/trackdeck.h"

#include "ulvo/refcounted.h"

class ITrackData;
class StateMap;
class VantorTimer;

// Idle: a deck bound to `map` (without one its records go nowhere) and
// `timer` (none: its records carry time 0).
ulvo::refptr<TrackDeck> makeTrackDeck(EDeck deck, TrackDeckControlInjection* injection, ulvo::refptr<StateMap> map,
    VantorTimer* timer, unsigned int numberOfDecks, TrackDeckSettings settings = {});

// Load worker: opens the track's file and loads it streamed, with the
// track's grid, cues and sync flag read here (where its owner may change
// them, not on the audio thread); the deck then gives the track back as
// loadedTrack. An empty track throws std::runtime_error("There is a
// dedicated Function for this by now"). False, with a warning, when the file
// gives no audio; false when the load could not be queued.
bool loadTrackFile(TrackDeck& deck, ulvo::refptr<ITrackData> track);
