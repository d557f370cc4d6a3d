#pragma once
// The track deck's load and unload events, which travel through its stack:
// the track deck fills them, its audio side swaps the old track's reader,
// source and track into them, and the transport and the deck's controls
// listen on the idle side. The track is whatever the load handed the deck as
// the audio's owner (a library track), kept and given back, never looked into.

#include "playback/deck/events/deckevents.h"
#include "playback/deck/events/event.h"
#include "playback/deck/position/beataudioreader.h"

#include "trackdata/beatgrid/beatgrid.h"
#include "trackdata/cues/cuedata.h"

#include "ulvo/refcounted.h"

#include <memory>

class ElastiqueSampleProvider;

namespace TrackDeckEvents
{
// A track takes over the deck. The deck's load fills the new side; the audio side
// swaps the deck's old reader, source and track into the event, so that they
// are released with it on the idle thread.
class Load : public Event
{
public:
    std::shared_ptr<BeatAudioReaderBase> oldReader;
    std::shared_ptr<BeatAudioReaderBase> newReader;
    std::shared_ptr<ElastiqueSampleProvider> oldSource;
    std::shared_ptr<ElastiqueSampleProvider> newSource;
    ulvo::refptr<ulvo::refcounted> oldTrackData;
    ulvo::refptr<ulvo::refcounted> newTrackData;
    ulvo::refptr<BeatGrid> beatGrid;
    // The track's cues, for the idle side only.
    ulvo::refptr<CueData> cues;
    // Taken from the track off the audio thread.
    bool canBeSynchronized = false;
    // The stack's start, run in place; what the stack gave up stays here.
    StackEvents::Start start;
};
// The deck is emptied: the new reader is an empty-deck reader.
class UnLoad : public Event
{
public:
    std::shared_ptr<BeatAudioReaderBase> oldReader;
    std::shared_ptr<BeatAudioReaderBase> newReader;
    std::shared_ptr<ElastiqueSampleProvider> oldSource;
    std::shared_ptr<ElastiqueSampleProvider> newSource;
    ulvo::refptr<ulvo::refcounted> oldTrackData;
    ulvo::refptr<ulvo::refcounted> newTrackData;
    // The grid the stack gave up.
    ulvo::refptr<BeatGrid> oldBeatGrid;
};
} // namespace TrackDeckEvents
