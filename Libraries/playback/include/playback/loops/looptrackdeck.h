#pragma once
// What a deck's saved loops ask of its track deck: the reader of the
// loaded track, for the pre-buffers of the saved loops' points. The track
// deck implements it. Any thread but the audio thread.

#include "ulvo/refcounted.h"

#include <memory>

class BeatAudioReaderBase;

class LoopTrackDeck : public virtual ulvo::Irefcounted
{
public:
    // The loaded track's reader (null while none is loaded).
    virtual std::shared_ptr<BeatAudioReaderBase> beatAudioReader() const = 0;

protected:
    ~LoopTrackDeck() override = default;
};
