#pragma once
// What a deck's transport asks of its track deck: the queue of events to
// its audio side, where its play state code goes, and the loaded track's
// reader for the pre-buffers of jumps. The track deck implements it. Main
// thread.

#include "ulvo/refcounted.h"

#include <memory>

class BeatAudioReaderBase;
class EventManager;

class TransportTrackDeck : public virtual ulvo::Irefcounted
{
public:
    // The queue of events to the deck's audio side.
    virtual EventManager* eventManager() const noexcept = 0;
    // The transport's play-state code (0 stopped, 1 stopped at once, 2
    // paused in slip mode, 3 cueing, 4 playing); any thread.
    virtual void setPlayStateCode(int code) noexcept = 0;
    // The loaded track's reader (null while none is loaded).
    virtual std::shared_ptr<BeatAudioReaderBase> beatAudioReader() const = 0;

protected:
    ~TransportTrackDeck() override = default;
};
